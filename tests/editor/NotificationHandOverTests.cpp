/*
 * Tests a fixed-size queue that carries notifications, each a kind, an index and a text, from a
 * pushing thread to a draining one. Each push reports whether the notification was taken; drain
 * passes every queued notification to a callback in the order pushed and leaves the queue empty.
 * The tests check the fields and order on one thread, that a full queue refuses pushes and takes
 * them again after a drain, and that a pusher racing a drainer gets every accepted notification
 * through exactly once.
 */
#include "webbridge/NotificationHandOver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace kestrune;

using Kind = NotificationHandOver::Kind;

TEST (NotificationHandOver, DeliversInOrderAndReleasesTheTexts)
{
    NotificationHandOver handOver;
    juce::String chord ("Cmaj7");
    const juce::String node ("node-2");

    EXPECT_TRUE (handOver.push (Kind::nextChordTriggered, 0, chord));
    EXPECT_TRUE (handOver.push (Kind::scaleChosen, 0, "d_diatonic"));
    EXPECT_TRUE (handOver.push (Kind::sketchpadNodeChosen, 2, node));

    std::vector<NotificationHandOver::Notification> delivered;
    handOver.drain ([&] (const auto& n) { delivered.push_back (n); });

    ASSERT_EQ (delivered.size(), 3u);
    EXPECT_EQ (delivered[0].kind, Kind::nextChordTriggered);
    EXPECT_EQ (delivered[0].text, "Cmaj7");
    EXPECT_EQ (delivered[1].kind, Kind::scaleChosen);
    EXPECT_EQ (delivered[1].text, "d_diatonic");
    EXPECT_EQ (delivered[2].kind, Kind::sketchpadNodeChosen);
    EXPECT_EQ (delivered[2].index, 2);
    EXPECT_EQ (delivered[2].text, "node-2");

    // A second drain straight after the first finds nothing, so drain empties the queue.
    int more = 0;
    handOver.drain ([&] (const auto&) { ++more; });
    EXPECT_EQ (more, 0);
}

TEST (NotificationHandOver, DropsWhenFullAndRecoversAfterDrain)
{
    NotificationHandOver handOver;
    int accepted = 0;
    for (int i = 0; i < NotificationHandOver::capacity + 10; ++i)
        accepted += handOver.push (Kind::scaleChosen, i, "x") ? 1 : 0;
    // Of capacity + 10 pushes only capacity - 1 are taken; every push after that is refused while
    // nothing drains.
    EXPECT_EQ (accepted, NotificationHandOver::capacity - 1);

    int delivered = 0;
    // Indices arrive as 0, 1, 2 and so on, so the kept notifications are the first ones pushed,
    // not later ones written over older.
    handOver.drain ([&] (const auto& n) { EXPECT_EQ (n.index, delivered++); });
    EXPECT_EQ (delivered, accepted);
    // After the drain the freed slots take pushes again.
    EXPECT_TRUE (handOver.push (Kind::scaleChosen, 0, "x"));
}

// A pushing thread against a draining one: every accepted notification arrives once, in order.
TEST (NotificationHandOver, AudioThreadPushesWhileMessageThreadDrains)
{
    NotificationHandOver handOver;
    constexpr int total = 20000;
    // Atomics because the audio thread writes them while this thread reads them.
    std::atomic<int> accepted { 0 };
    std::atomic<bool> finished { false };

    std::thread audio ([&]
    {
        const juce::String text ("chord");
        for (int i = 0; i < total; ++i)
            if (handOver.push (Kind::nextChordTriggered, i, text))
                ++accepted;
        finished = true;
    });

    int last = -1, delivered = 0;
    const auto drainOnce = [&]
    {
        handOver.drain ([&] (const auto& n)
        {
            // Strictly rising indices rule out a duplicate or a reordering; gaps are allowed where
            // a push was refused.
            EXPECT_GT (n.index, last);
            EXPECT_EQ (n.text, "chord");
            last = n.index;
            ++delivered;
        });
    };

    while (! finished.load())
    {
        drainOnce();
        std::this_thread::yield();
    }
    audio.join();
    // The drain after join picks up whatever was pushed between the last loop drain and finished
    // turning true.
    drainOnce();

    EXPECT_GT (delivered, 0);
    EXPECT_EQ (delivered, accepted.load());
}
