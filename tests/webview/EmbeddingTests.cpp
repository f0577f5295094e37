#include "WindowTestSupport.h"
#include "support/Screenshot.h"

#include <optional>

using namespace kestrune;
using namespace kestrune::webview_test;

namespace
{
const auto* juceEnvironment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment());

const juce::Colour pageColour (0xff12ab34);

bool isPageColour (juce::Colour c)
{
    return std::abs (c.getRed() - pageColour.getRed()) <= 2 && std::abs (c.getGreen() - pageColour.getGreen()) <= 2
        && std::abs (c.getBlue() - pageColour.getBlue()) <= 2;
}

// Shows the page in the editor window and waits until it has loaded.
void showLoaded (WebView& view, EditorWindow& editor)
{
    editor.attach (view);
    ASSERT_EQ (waitForValue (view, "document.readyState === 'complete' ? 1 : undefined").toString(), "1");
}

// A page of the local origin, loaded in a view in the editor window.
struct LoadedPage
{
    explicit LoadedPage (const std::string& html)
    {
        site.pages["/index.html"] = html;
        view = makeReadyView (site);
        editor.emplace();
        showLoaded (*view, *editor);
    }

    Site site;
    std::unique_ptr<WebView> view;
    std::optional<EditorWindow> editor;
};

TEST (WebViewEmbedding, PageFillsTheEditorArea)
{
    LoadedPage page ("<html style='margin:0;background:#12ab34'><body style='margin:0'></body></html>");
    auto& view = page.view;
    const auto windowBounds = page.editor->window.getPeer()->getBounds();

    // Drawing runs in the web process; wait until the page's colour shows.
    juce::Image screen;
    runUntil ([&]
    {
        runFor (200);
        screen = testing_support::takeScreenshot();
        return screen.isValid() && isPageColour (screen.getPixelAt (windowBounds.getCentreX(), windowBounds.getCentreY()));
    }, 15000);
    ASSERT_TRUE (screen.isValid());

    juce::Rectangle<int> covered;
    for (int y = 0; y < screen.getHeight(); ++y)
        for (int x = 0; x < screen.getWidth(); ++x)
            if (isPageColour (screen.getPixelAt (x, y)))
                covered = covered.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : covered.getUnion ({ x, y, 1, 1 });

    EXPECT_EQ (covered, juce::Rectangle<int> (windowBounds.getX(), windowBounds.getY(), 1296, 810));

    int pagePixels = 0;
    for (int y = covered.getY(); y < covered.getBottom(); ++y)
        for (int x = covered.getX(); x < covered.getRight(); ++x)
            pagePixels += isPageColour (screen.getPixelAt (x, y)) ? 1 : 0;

    EXPECT_EQ (pagePixels, 1296 * 810);

    // The page's viewport is the window's inside, not clipped by it.
    EXPECT_EQ (evaluate (*view, "[innerWidth * devicePixelRatio, innerHeight * devicePixelRatio]").result,
               juce::var (juce::Array<juce::var> { juce::var ((juce::int64) 1296), juce::var ((juce::int64) 810) }));
}

// The editor's window may go first (a host closing it); destroying the view afterwards is safe.
TEST (WebViewEmbedding, ViewOutlivingItsParentWindow)
{
    Site site;
    site.pages["/index.html"] = "<html></html>";
    auto view = makeReadyView (site);

    {
        EditorWindow editor;
        editor.attach (*view);
        runFor (200);
    }

    runFor (300);
    view.reset();
    runFor (100);

    auto another = makeReadyView (site);
    EXPECT_EQ ((int) evaluate (*another, "2 + 3").result, 5);
}
} // namespace

namespace
{
// Keys typed into a text field of the page arrive there: the view takes the keyboard focus
// inside the window it is embedded in.
TEST (WebViewEmbedding, TypingReachesAPageTextField)
{
    LoadedPage page ("<html><body style='margin:0'><input id='field' style='position:absolute;left:0;top:0;width:400px;height:60px'></body></html>");
    auto& view = page.view;
    const auto origin = page.editor->window.getPeer()->getBounds().getPosition();

    // xdotool, to its end; the message loop runs meanwhile, as the window needs it.
    const auto runXdotool = [] (const juce::StringArray& arguments)
    {
        juce::ChildProcess xdotool;
        juce::StringArray command { "xdotool" };
        command.addArray (arguments);
        return xdotool.start (command) && runUntil ([&] { return ! xdotool.isRunning(); }, 60000);
    };

    // A click before the page's window is mapped and drawn goes elsewhere: click until the
    // field has the focus, in a page that has the keyboard.
    const auto fieldHasFocus = [&]
    {
        return (bool) evaluate (*view, "document.hasFocus() && document.activeElement.id === 'field'").result;
    };
    ASSERT_TRUE (runUntil ([&]
    {
        runXdotool ({ "mousemove", juce::String (origin.x + 100), juce::String (origin.y + 30), "click", "1" });
        return runUntil (fieldHasFocus, 1000);
    }, 20000)) << "the field never took the focus";

    ASSERT_TRUE (runXdotool ({ "type", "--delay", "50", "kestrune" }));

    juce::var value;
    EXPECT_TRUE (runUntil ([&]
    {
        value = evaluate (*view, "document.getElementById('field').value").result;
        return value.toString() == "kestrune";
    }, 10000)) << value.toString();
}
} // namespace
