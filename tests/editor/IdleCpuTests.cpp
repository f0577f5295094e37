// CPU share of an idle editor window (its page synchronised, the web view's pump and the
// browser's own processes included) next to the same window showing a plain black component.
#include "GuiTestSupport.h"
#include "processor/RecordingMidiDevices.h"
#include "support/IdleCpu.h"
#include "support/TestEnvironment.h"

using namespace kestrune;
using namespace kestrune::gui_test;

namespace
{
const auto* const guiEnvironment = ::testing::AddGlobalTestEnvironment (new GuiEnvironment());

class BlackContent : public juce::Component
{
public:
    BlackContent() { setSize (1296, 810); setOpaque (true); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
};

constexpr int measureMs = 5000;
constexpr int windowMs = 2000;
} // namespace

TEST (IdleCpu, EditorWithItsPageNextToAPlainWindow)
{
    testing_support::processScratchFolder();
    auto midi = std::make_shared<RecordingMidi>();
    OrvelleProcessor processor (midi->makeDevices(), createOrvelleEditor);

    testing_support::IdleCpuShare plain;
    {
        juce::DocumentWindow window ("plain", juce::Colours::darkgrey, 0);
        window.setUsingNativeTitleBar (false);
        window.setContentOwned (new BlackContent(), true);
        window.setVisible (true);
        runFor (500);
        plain = testing_support::measureIdleCpu (measureMs);
    }

    EditorWindow window (processor);
    ASSERT_TRUE (runUntil ([&] { return (int) evaluateInPage (window.editor(), "window.fixtureState().portLists.length") == 1; },
                           60000));
    runFor (1000);

    // The quietest of five windows: other work on a shared machine makes each wake-up cost
    // more now and then, but a pump or page that spins is busy in every window.
    testing_support::IdleCpuShare editor;
    editor.wholeTreePercent = 1.0e9;
    for (int i = 0; i < 5; ++i)
    {
        const auto share = testing_support::measureIdleCpu (windowMs);
        if (share.wholeTreePercent < editor.wholeTreePercent)
            editor = share;
    }

    std::cout << "[ measure ] idle CPU, percent of one core: plain window " << plain.ownPercent
              << " (process tree " << plain.wholeTreePercent << "), editor with its page " << editor.ownPercent
              << " (process tree with the browser's processes " << editor.wholeTreePercent << ")" << std::endl;

    // An idle editor polls its page 30 times a second: 10 to 20 percent of one core for the
    // whole tree, on an idle or a loaded machine. One that keeps a core busy shows 100.
    EXPECT_LT (editor.wholeTreePercent, 50.0);
}
