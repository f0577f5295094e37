// Process calls that hosts make differently: blocks longer than the size processing was set
// up for, blocks of no samples, and blocks with very many events.
#include "SdkHost.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <tuple>

using namespace sdk_host;

namespace
{
constexpr int preparedSize = 512;

// The notes of the test's own, told apart from the plug-in's scale notes (channels 0 and 1).
constexpr int16 testChannel = 4;

using PassedNote = std::tuple<int32, int16, int16>; // sample offset, channel, pitch

std::vector<PassedNote> notesOn (const EventList& list, bool testChannelsOnly = true)
{
    std::vector<PassedNote> notes;
    for (const auto& e : list.events)
        if (e.type == Vst::Event::kNoteOnEvent && (! testChannelsOnly || e.noteOn.channel >= testChannel))
            notes.emplace_back (e.sampleOffset, e.noteOn.channel, e.noteOn.pitch);
    return notes;
}

// Notes spread over the block: the first and last sample, and around each multiple of the
// prepared size.
std::vector<PassedNote> notesFor (int numSamples)
{
    std::vector<int32> offsets { 0, numSamples - 1 };
    for (int32 edge = preparedSize; edge <= numSamples; edge += preparedSize)
        for (int32 offset : { edge - 1, edge, edge + 1 })
            offsets.push_back (offset);
    std::sort (offsets.begin(), offsets.end());
    offsets.erase (std::unique (offsets.begin(), offsets.end()), offsets.end());

    std::vector<PassedNote> notes;
    for (const auto offset : offsets)
        if (offset >= 0 && offset < numSamples)
            notes.emplace_back (offset, (int16) (testChannel + notes.size() % 8), (int16) (notes.size() % 128));
    return notes;
}

struct BlockSizes : testing::TestWithParam<int>
{
};

TEST_P (BlockSizes, ABlockLongerThanPreparedPassesAudioAndMidiThrough)
{
    Instance instance;
    instance.start (preparedSize);
    {
        Block warmUp (preparedSize);
        ASSERT_EQ (instance.process (warmUp), kResultOk);
    }

    const int numSamples = GetParam();
    Block block (numSamples);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numSamples; ++i)
            block.input[(size_t) ch][(size_t) i] = (float) (ch * 100000 + i) / 1.0e6f;
    const auto sent = notesFor (numSamples);
    for (const auto& [offset, channel, pitch] : sent)
        block.inputEvents.addNoteOn (offset, channel, pitch);

    ASSERT_EQ (instance.process (block), kResultOk);
    EXPECT_EQ (block.output, block.input);
    EXPECT_EQ (notesOn (block.outputEvents), sent);

    // Blocks of the prepared size go on as before.
    Block next (preparedSize);
    next.inputEvents.addNoteOn (7, testChannel, 60);
    ASSERT_EQ (instance.process (next), kResultOk);
    EXPECT_EQ (next.output, next.input);
    EXPECT_EQ (notesOn (next.outputEvents), (std::vector<PassedNote> { { 7, testChannel, 60 } }));
}

INSTANTIATE_TEST_SUITE_P (TimesThePreparedSize, BlockSizes,
                          testing::Values (preparedSize, 2 * preparedSize, 32 * preparedSize, preparedSize + 1));

TEST (ZeroSampleBlock, ScaleNotesWaitForTheNextBlockWithRoom)
{
    Instance instance;
    instance.start (preparedSize);
    const auto scaleRoot = instance.parameterId (u"Scale Root");
    {
        Block warmUp (preparedSize);
        ASSERT_EQ (instance.process (warmUp), kResultOk);
    }

    // The scale changes in a block; its notes are written at the start of the next one.
    Block change (preparedSize);
    int32 index = 0;
    change.inputChanges.addParameterData (scaleRoot, index)->addPoint (0, 4.0 / 11.0, index);
    ASSERT_EQ (instance.process (change), kResultOk);

    // A block of no samples, with its buses, has no sample to put them at; incoming MIDI
    // still passes.
    Block empty (0);
    empty.inputEvents.addNoteOn (0, testChannel, 61);
    ASSERT_EQ (instance.process (empty), kResultOk);
    EXPECT_EQ (notesOn (empty.outputEvents), (std::vector<PassedNote> { { 0, testChannel, 61 } }));

    Block next (preparedSize);
    ASSERT_EQ (instance.process (next), kResultOk);
    const auto notes = notesOn (next.outputEvents, false);
    ASSERT_EQ (notes.size(), 2u);
    EXPECT_EQ (notes[0], (PassedNote { 0, 0, 4 })); // the root on the first channel
    EXPECT_EQ (std::get<1> (notes[1]), 1);          // the class code on the second
}

// Events spread evenly over a block of the prepared size, on the test's channels.
void addSpreadNotes (EventList& list, int count)
{
    for (int i = 0; i < count; ++i)
        list.addNoteOn ((int32) ((long long) i * preparedSize / count), (int16) (testChannel + (i / 128) % 8), (int16) (i % 128));
}

TEST (ManyEvents, EveryEventOfABlockPassesInOrderUpToTheStatedLimit)
{
    Instance instance;
    instance.start (preparedSize);

    for (const int count : { 10000, 16384 })
    {
        Block block (preparedSize);
        addSpreadNotes (block.inputEvents, count);
        ASSERT_EQ (instance.process (block), kResultOk);
        const auto passed = notesOn (block.outputEvents);
        EXPECT_EQ (passed.size(), (size_t) count);
        EXPECT_TRUE (passed == notesOn (block.inputEvents)) << count << " events";
    }

    // Past the limit the block still runs; the first events in time pass.
    Block over (preparedSize);
    addSpreadNotes (over.inputEvents, 17000);
    ASSERT_EQ (instance.process (over), kResultOk);
    const auto sent = notesOn (over.inputEvents);
    const auto passed = notesOn (over.outputEvents);
    EXPECT_EQ (passed.size(), 16384u);
    EXPECT_TRUE (passed == std::vector<PassedNote> (sent.begin(), sent.begin() + 16384));
    EXPECT_EQ (over.output, over.input);
}

TEST (ManyEvents, EventsOutOfOrderComeOutSortedByTime)
{
    Instance instance;
    instance.start (preparedSize);

    Block block (preparedSize);
    block.inputEvents.addNoteOn (300, testChannel, 1);
    block.inputEvents.addNoteOn (10, testChannel, 2);
    block.inputEvents.addNoteOn (300, testChannel, 3);
    block.inputEvents.addNoteOn (0, testChannel, 4);
    ASSERT_EQ (instance.process (block), kResultOk);
    EXPECT_EQ (notesOn (block.outputEvents),
               (std::vector<PassedNote> { { 0, testChannel, 4 }, { 10, testChannel, 2 }, { 300, testChannel, 1 }, { 300, testChannel, 3 } }));
}

// A measurement, not a check: the cost of one block of 10,000 events (median of 21 blocks).
//   kestrune_sdk_host_tests <bundle> --gtest_also_run_disabled_tests --gtest_filter='*DISABLED_Cost*'
TEST (ManyEvents, DISABLED_CostOfABlockOfTenThousandEvents)
{
    Instance instance;
    instance.start (preparedSize);

    std::vector<double> milliseconds;
    for (int run = 0; run < 21; ++run)
    {
        Block block (preparedSize);
        addSpreadNotes (block.inputEvents, 10000);
        const auto start = std::chrono::steady_clock::now();
        instance.process (block);
        milliseconds.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
    }
    std::sort (milliseconds.begin(), milliseconds.end());
    std::printf ("10,000 events in one 512-sample block: min %.3f ms, median %.3f ms, max %.3f ms\n",
                 milliseconds.front(), milliseconds[milliseconds.size() / 2], milliseconds.back());
}
} // namespace
