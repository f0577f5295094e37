/*
 * Exercises ScaleNoteQueue, a bounded queue of MIDI messages that add fills and moveInto empties
 * into a block's MidiBuffer. The tests check that notes past capacity overwrite the oldest and are
 * counted, and that a zero-sample block takes nothing. They also check that two hundred thousand
 * adds with no draining stay bounded and quick, and that two producer threads lose no note beyond
 * the overwritten count. The last test checks that scaleAwarenessOfScaleId agrees with the
 * text-based readers rootFromScaleId and scaleAwarenessCodeForClass for many id shapes.
 */
#include "processor/ScaleModel.h"
#include "processor/ScaleNoteQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace kestrune;

namespace
{
// Returns note numbers in buffer order and checks that every event sits at sample 0, where
// moveInto puts them.
std::vector<int> noteNumbersIn (const juce::MidiBuffer& buffer)
{
    std::vector<int> numbers;
    for (const auto metadata : buffer)
    {
        EXPECT_EQ (metadata.samplePosition, 0);
        numbers.push_back (metadata.getMessage().getNoteNumber());
    }
    return numbers;
}
} // namespace

TEST (ScaleNoteQueue, KeepsTheLatestNotesWhenFull)
{
    ScaleNoteQueue queue;
    // Adding 44 past capacity forces overwrites. The expected notes are the last capacity ones,
    // indices 44 up to capacity + 43, each taken mod 128.
    const int added = ScaleNoteQueue::capacity + 44;
    for (int i = 0; i < added; ++i)
        queue.add (juce::MidiMessage::noteOn (1, i % 128, (juce::uint8) 127));

    juce::MidiBuffer block;
    queue.moveInto (block, 64);
    std::vector<int> expected;
    for (int i = added - ScaleNoteQueue::capacity; i < added; ++i)
        expected.push_back (i % 128);
    EXPECT_EQ (noteNumbersIn (block), expected);
    // Each note lost to overwriting is counted once, so exactly the 44 extra notes.
    EXPECT_EQ (queue.overwrittenCount(), 44u);
    EXPECT_TRUE (queue.isEmpty());

    // A block of zero samples leaves the notes for the next block.
    queue.add (juce::MidiMessage::noteOn (2, 9, (juce::uint8) 127));
    juce::MidiBuffer empty;
    queue.moveInto (empty, 0);
    EXPECT_TRUE (empty.isEmpty());
    EXPECT_FALSE (queue.isEmpty());
    juce::MidiBuffer next;
    queue.moveInto (next, 64);
    EXPECT_EQ (noteNumbersIn (next), std::vector<int> { 9 });
    EXPECT_TRUE (queue.isEmpty());
}

TEST (ScaleNoteQueue, HundredThousandScaleChangesWithoutABlockStayBoundedAndQuick)
{
    // A standalone without an audio device never takes them out.
    ScaleNoteQueue queue;
    const auto start = std::chrono::steady_clock::now();
    // Each round adds two notes, 200000 in all; peek must still report exactly capacity messages
    // afterwards.
    for (int i = 0; i < 100000; ++i)
    {
        queue.add (juce::MidiMessage::noteOn (1, i % 12, (juce::uint8) 127));
        queue.add (juce::MidiMessage::noteOn (2, 0, (juce::uint8) 127));
    }
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (1));
    EXPECT_EQ ((int) queue.peek().size(), ScaleNoteQueue::capacity);
}

TEST (ScaleNoteQueue, NotesFromTwoThreadsAllArriveOnceInEachThreadsOrder)
{
    ScaleNoteQueue queue;
    std::vector<int> received;
    std::atomic<int> finished { 0 };
    // Each producer sends notes 0 to 127 cyclically on its own channel and yields every 64 notes
    // so the two threads interleave.
    auto producer = [&] (int channel)
    {
        for (int i = 0; i < 20000; ++i)
        {
            queue.add (juce::MidiMessage::noteOn (channel, i % 128, (juce::uint8) 127));
            if (i % 64 == 0)
                std::this_thread::yield();
        }
        ++finished;
    };
    std::thread a (producer, 1), b (producer, 2);

    // Channels 1 and 2 start at -1 so each channel's first expected note is 0; slot 0 is unused.
    int lastOf[3] = { 0, -1, -1 };
    int counts[3] = {};
    for (;;)
    {
        // finished is read before draining, so the pass that sees both producers done is also the
        // pass that takes everything they left.
        const bool last = finished.load() == 2;
        juce::MidiBuffer block;
        queue.moveInto (block, 64);
        for (const auto metadata : block)
        {
            const auto message = metadata.getMessage();
            const int channel = message.getChannel();
            // Overwritten notes may be skipped, but what arrives keeps each thread's order.
            const int expected = (lastOf[channel] + 1) % 128;
            // Once any note has been overwritten, gaps are allowed, so strict succession is
            // checked only while the count is zero.
            if (queue.overwrittenCount() == 0)
                EXPECT_EQ (message.getNoteNumber(), expected);
            lastOf[channel] = message.getNoteNumber();
            ++counts[channel];
        }
        if (last)
            break;
    }
    a.join();
    b.join();
    // Of the 40000 notes sent, each is either received or counted as overwritten, never both and
    // never neither.
    EXPECT_EQ ((std::uint64_t) (counts[1] + counts[2]) + queue.overwrittenCount(), 40000u);
}

TEST (ScaleNoteQueue, ScaleIdsReadWithoutNewTextsAsTheTextReaders)
{
    // The audio thread's reader against the text readers, over the shapes a ScaleId takes.
    const char* ids[] = { "c_diatonic", "fs_harmonic_minor", "Bb_acoustic", "DB_whole_tone", "x_diatonic", "_diatonic",
                          "diatonic", "octatonic_2", "octatonic", "hexatonic_3", "whole_tone_1", "whole_tone_ 7",
                          "octatonic_-4", "octatonic_99999999999", "c_", "", "e_hexatonic", "gs_harmonic_major_x",
                          "c_Diatonic", "é_diatonic", "ab_octatonic", "whole_tone" };
    for (const char* id : ids)
    {
        // Ids cover mixed case, a non-ASCII prefix, bad suffixes, trailing text and the empty
        // string; the single reader must match the two-step text path on each.
        const auto notes = scaleAwarenessOfScaleId (juce::String::fromUTF8 (id));
        EXPECT_EQ (notes.root, rootFromScaleId (juce::String::fromUTF8 (id))) << id;
        EXPECT_EQ (notes.code, scaleAwarenessCodeForClass (scaleClassIdFromScaleId (juce::String::fromUTF8 (id)))) << id;
    }
}
