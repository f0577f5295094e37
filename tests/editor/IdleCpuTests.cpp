// CPU share of an idle editor window (its page synchronised, the web view's pump and the
// browser's own processes included) next to the same window showing a plain black component.
#include "GuiTestSupport.h"
#include "processor/RecordingMidiDevices.h"
#include "support/TestEnvironment.h"

#include <filesystem>
#include <unistd.h>

namespace juce
{
// JUCE's own blocking message dispatch, the one its real message loop runs.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

using namespace kestrune;
using namespace gui_test;

namespace
{
const auto* const guiEnvironment = ::testing::AddGlobalTestEnvironment (new GuiEnvironment());

// CPU seconds used so far by a process (all its threads).
double cpuSecondsOf (int pid)
{
    const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
    // Fields after the command name, which is in parentheses and may hold spaces.
    const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", "");
    if (fields.size() < 13)
        return 0.0;
    const double ticks = (double) (fields[11].getLargeIntValue() + fields[12].getLargeIntValue()); // utime, stime
    return ticks / (double) sysconf (_SC_CLK_TCK);
}

int parentOf (int pid)
{
    const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
    const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", "");
    return fields.size() > 1 ? fields[1].getIntValue() : 0;
}

// This process and every process it started (the browser engine runs in child processes).
juce::Array<int> thisProcessTree()
{
    juce::Array<int> tree { (int) getpid() };
    for (bool grew = true; grew;)
    {
        grew = false;
        for (const auto& entry : std::filesystem::directory_iterator ("/proc"))
        {
            const int pid = juce::String (entry.path().filename().string()).getIntValue();
            if (pid > 0 && ! tree.contains (pid) && tree.contains (parentOf (pid)))
            {
                tree.add (pid);
                grew = true;
            }
        }
    }
    return tree;
}

struct CpuShare
{
    double ownProcess = 0.0; // percent of one core
    double wholeTree = 0.0;
};

// Runs the message loop for the interval and reports the CPU used meanwhile.
CpuShare measureWhileIdle (int milliseconds)
{
    const auto tree = thisProcessTree();
    juce::Array<double> before;
    for (int pid : tree)
        before.add (cpuSecondsOf (pid));

    // The message loop as a program runs it: sleeping until the next event. (The tests'
    // pump polls, which would cost more than the editor itself.)
    const auto start = juce::Time::getMillisecondCounterHiRes();
    while (juce::Time::getMillisecondCounterHiRes() - start < milliseconds)
        juce::dispatchNextMessageOnSystemQueue (false);
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;

    CpuShare share;
    for (int i = 0; i < tree.size(); ++i)
    {
        const auto used = (cpuSecondsOf (tree[i]) - before[i]) / seconds * 100.0;
        share.wholeTree += used;
        if (i == 0)
            share.ownProcess = used;
    }
    return share;
}

class BlackContent : public juce::Component
{
public:
    BlackContent() { setSize (1296, 810); setOpaque (true); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
};

constexpr int measureMs = 5000;
} // namespace

TEST (IdleCpu, EditorWithItsPageNextToAPlainWindow)
{
    testing_support::processScratchFolder();
    auto midi = std::make_shared<RecordingMidi>();
    OrvelleProcessor processor (midi->makeDevices());

    CpuShare plain;
    {
        juce::DocumentWindow window ("plain", juce::Colours::darkgrey, 0);
        window.setUsingNativeTitleBar (false);
        window.setContentOwned (new BlackContent(), true);
        window.setVisible (true);
        pump (500);
        plain = measureWhileIdle (measureMs);
    }

    EditorWindow window (processor);
    ASSERT_TRUE (runUntil ([&] { return (int) evaluateInPage (window.editor(), "window.fixtureState().portLists.length") == 1; },
                           20000));
    pump (1000);
    const auto editor = measureWhileIdle (measureMs);

    std::cout << "[ measure ] idle CPU, percent of one core: plain window " << plain.ownProcess
              << " (process tree " << plain.wholeTree << "), editor with its page " << editor.ownProcess
              << " (process tree with the browser's processes " << editor.wholeTree << ")" << std::endl;

    // An idle editor polls its page 30 times a second; it must not keep a core busy.
    EXPECT_LT (editor.wholeTree, 25.0);
}
