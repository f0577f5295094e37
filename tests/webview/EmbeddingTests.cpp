#include "WindowTestSupport.h"
#include "support/Screenshot.h"
#include "support/WindowPlacement.h"
#include "webview/EmbeddedViewArea.h"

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

// The editor under a title bar that JUCE draws: its area is first sized at the window's
// origin, then moved down without a change of size. The view's window must follow; nothing
// else (such as the view program resizing its window later) may be needed for that.
TEST (WebViewEmbedding, ViewWindowFollowsItsAreaMovedWithoutResizing)
{
    juce::Component window;
    window.setOpaque (true);
    window.setBounds (60, 40, 400, 300);
    window.addToDesktop (0);
    window.setVisible (true);
    ASSERT_TRUE (runUntil ([&] { return window.getPeer() != nullptr && window.isShowing(); }));

    web::EmbeddedViewArea area;
    area.placeInto (window);
    area.setBounds (0, 0, 200, 100);
    area.setBounds (10, 30, 200, 100);

    const auto scale = window.getPeer()->getPlatformScaleFactor();
    const auto expected = (juce::Rectangle<int> (10, 30, 200, 100).toDouble() * scale).toNearestInt();
    std::optional<juce::Rectangle<int>> placed;
    runUntil ([&]
    {
        placed = testing_support::placementInParent (area.windowId());
        return placed == expected;
    }, 10000);
    ASSERT_TRUE (placed.has_value());
    EXPECT_EQ (*placed, expected);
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

namespace
{
// xdotool, to its end; the message loop runs meanwhile, as the window needs it.
bool runXdotool (const juce::StringArray& arguments)
{
    juce::ChildProcess xdotool;
    juce::StringArray command { "xdotool" };
    command.addArray (arguments);
    return xdotool.start (command) && runUntil ([&] { return ! xdotool.isRunning(); }, 60000);
}

// Gives a window the keyboard, as a window manager does when it activates the window.
bool activate (juce::Component& window)
{
    const auto id = (juce::uint64) reinterpret_cast<std::uintptr_t> (window.getPeer()->getNativeHandle());
    return runXdotool ({ "windowfocus", "--sync", juce::String (id) });
}

// Whether a caret (a dark upright line) shows inside the empty field, whose inside is white.
bool caretShows (juce::Rectangle<int> fieldInside)
{
    const auto screen = testing_support::takeScreenshot();
    if (! screen.isValid())
        return false;
    for (int x = fieldInside.getX(); x < fieldInside.getRight(); ++x)
    {
        int dark = 0;
        for (int y = fieldInside.getY(); y < fieldInside.getBottom(); ++y)
            dark += screen.getPixelAt (x, y).getBrightness() < 0.4f ? 1 : 0;
        if (dark >= 8)
            return true;
    }
    return false;
}

// The page counts as focused and draws its caret while the editor's window is the active one
// and the view has the keyboard, and as unfocused once another window is active. A window
// manager gives the keyboard to one window explicitly (here xdotool does), never to the
// window under the pointer, as the X server does while no window has it.
TEST (WebViewEmbedding, PageIsFocusedWhileItsWindowIsActive)
{
    juce::DocumentWindow other ("Other", juce::Colours::grey, 0);
    other.setUsingNativeTitleBar (true);
    other.setBounds (1400, 860, 160, 120);
    other.setVisible (true);
    ASSERT_TRUE (runUntil ([&] { return other.getPeer() != nullptr && other.isShowing(); }));
    ASSERT_TRUE (activate (other));

    // Placed into the editor's window straight away, as the editor does (not moved there from
    // another window, which JUCE's socket announces as an activation).
    Site site;
    site.pages["/index.html"] = "<html><body style='margin:0'>"
                                "<input id='field' style='position:absolute;left:0;top:0;width:400px;height:60px;font-size:32px;"
                                "border:2px solid #ccc;background:#fff;outline:none;padding:0 0 0 20px'>"
                                "<script>window.focusEvents = [];"
                                "addEventListener('focus', function (e) { focusEvents.push('focus ' + (e.target.id || 'window')); }, true);"
                                "addEventListener('blur', function (e) { focusEvents.push('blur ' + (e.target.id || 'window')); }, true);</script>"
                                "</body></html>";
    WebView::Options options;
    options.fetchResource = site.fetcher();
    options.log = pluginLog;
    bool ready = false;
    options.webviewIsReady = [&ready] (WebView&) { ready = true; };
    WebView view (std::move (options));
    EditorWindow editor;
    editor.attach (view);
    ASSERT_TRUE (runUntil ([&] { return ready; }));
    ASSERT_EQ (waitForValue (view, "document.readyState === 'complete' ? 1 : undefined").toString(), "1");
    auto& editorWindow = editor.window;
    const auto origin = editorWindow.getPeer()->getBounds().getPosition();

    // The user brings the editor's window up and clicks into the field.
    ASSERT_TRUE (activate (editorWindow));
    const auto fieldIsActive = [&] { return (bool) evaluate (view, "document.activeElement.id === 'field'").result; };
    ASSERT_TRUE (runUntil ([&]
    {
        runXdotool ({ "mousemove", juce::String (origin.x + 200), juce::String (origin.y + 30), "click", "1" });
        return runUntil (fieldIsActive, 1000);
    }, 20000)) << "the field never became the active element";

    const auto hasFocus = [&] { return evaluate (view, "document.hasFocus()").result; };
    EXPECT_TRUE (runUntil ([&] { return (bool) hasFocus(); }, 10000)) << "document.hasFocus() after the click";
    EXPECT_TRUE (runUntil ([&] { return caretShows ({ origin.x + 4, origin.y + 6, 380, 48 }); }, 10000)) << "no caret drawn";

    ASSERT_TRUE (activate (other));
    EXPECT_TRUE (runUntil ([&] { return ! (bool) hasFocus(); }, 10000)) << "document.hasFocus() with another window active";

    // Back in the editor's window, a click into the page brings the keyboard back to it.
    ASSERT_TRUE (activate (editorWindow));
    EXPECT_TRUE (runUntil ([&]
    {
        runXdotool ({ "mousemove", juce::String (origin.x + 200), juce::String (origin.y + 30), "click", "1" });
        return runUntil ([&] { return (bool) hasFocus(); }, 1000);
    }, 20000)) << "document.hasFocus() after a click into the page of the active window again";

    // The page heard its field gain and lose the focus.
    const auto events = evaluate (view, "focusEvents.join(',')").result.toString();
    EXPECT_TRUE (events.startsWith ("focus field,blur field,")) << events;
}
} // namespace

namespace
{
// The page lays out in the editor's size, in JUCE's units, whatever GTK's scale variables
// (GDK_SCALE, GDK_DPI_SCALE) say: the program runs again under each of them (CMakeLists.txt).
TEST (WebViewEmbedding, PageLaysOutInTheEditorsSize)
{
    LoadedPage page ("<html style='margin:0'><body style='margin:0'></body></html>");
    juce::String size;
    runUntil ([&]
    {
        size = juce::JSON::toString (evaluate (*page.view, "[innerWidth, innerHeight]").result, true);
        return size == "[1296, 810]";
    }, 10000);
    EXPECT_EQ (size, "[1296, 810]")
        << "GDK_SCALE=" << juce::SystemStats::getEnvironmentVariable ("GDK_SCALE", "(unset)")
        << " GDK_DPI_SCALE=" << juce::SystemStats::getEnvironmentVariable ("GDK_DPI_SCALE", "(unset)");
}
} // namespace

namespace
{
// JUCE draws the window at a scale of its own (here its global scale; on a desktop the
// display's, or a host's content scale): the page still lays out in the editor's units,
// with whole multiples of the scale as its devicePixelRatio.
TEST (WebViewEmbedding, PageLaysOutInTheEditorsUnitsAtTheWindowsScale)
{
    struct Case { float scale; const char* expected; };
    for (const auto& c : { Case { 2.0f, "[600, 400, 2]" }, Case { 1.5f, "[600, 400, 1]" } })
    {
        juce::Desktop::getInstance().setGlobalScaleFactor (c.scale);
        {
            Site site;
            site.pages["/index.html"] = "<html style='margin:0'><body style='margin:0'></body></html>";
            auto view = makeReadyView (site);

            juce::Component content;
            content.setSize (600, 400);
            juce::DocumentWindow window ("Scaled", juce::Colours::black, 0);
            window.setUsingNativeTitleBar (true);
            window.setContentNonOwned (&content, true);
            window.setTopLeftPosition (20, 20);
            window.setVisible (true);
            ASSERT_TRUE (runUntil ([&] { return window.getPeer() != nullptr && window.isShowing(); }));
            testing_support::attachAsTheEditorDoes (*view, window.getPeer()->getNativeHandle(), 600, 400);

            juce::String size;
            runUntil ([&]
            {
                size = juce::JSON::toString (evaluate (*view, "[innerWidth, innerHeight, devicePixelRatio]").result, true);
                return size == c.expected;
            }, 10000);
            EXPECT_EQ (size, c.expected) << "at the scale " << c.scale;
        }
        juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
    }
}
} // namespace
