// The editor's view as hosts drive it: sizes it cannot take, and a removal that comes after
// the host has ended the processor. The tests with "Attached" in their name embed the view
// in an X window and serve the view's run loop as a host does; without a display they are
// skipped.
#include "SdkHost.h"

#include <pluginterfaces/gui/iplugview.h>

// After gtest: Xlib's macros (None, Bool, ...) would break its templates.
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <poll.h>

using namespace sdk_host;

namespace
{
class RunLoop final : public Linux::IRunLoop
{
public:
    SDK_HOST_OBJECT (Linux::IRunLoop)

    tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        handlers.push_back ({ handler, fd });
        return kResultOk;
    }

    tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override
    {
        handlers.erase (std::remove_if (handlers.begin(), handlers.end(), [handler] (const auto& e) { return e.first == handler; }), handlers.end());
        return kResultOk;
    }

    tresult PLUGIN_API registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval) override
    {
        timers.push_back (handler);
        return kResultOk;
    }

    tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* handler) override
    {
        timers.erase (std::remove (timers.begin(), timers.end(), handler), timers.end());
        return kResultOk;
    }

    // Serves what is ready, round by round, until a round finds nothing.
    void serveWhatIsReady()
    {
        for (int round = 0; round < 1000; ++round)
        {
            const auto entries = handlers;
            std::vector<pollfd> descriptors;
            for (const auto& entry : entries)
                descriptors.push_back ({ entry.second, POLLIN, 0 });
            if (poll (descriptors.data(), descriptors.size(), 0) <= 0)
                return;
            for (size_t i = 0; i < descriptors.size(); ++i)
                if (descriptors[i].revents != 0)
                    entries[i].first->onFDIsSet (entries[i].second);
        }
    }

    // Serves the loop for a while and returns the longest time one call into the plug-in took.
    std::chrono::duration<double, std::milli> serveFor (std::chrono::milliseconds span)
    {
        std::chrono::duration<double, std::milli> longest { 0 };
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end)
        {
            const auto entries = handlers;
            std::vector<pollfd> descriptors;
            for (const auto& entry : entries)
                descriptors.push_back ({ entry.second, POLLIN, 0 });
            if (poll (descriptors.data(), descriptors.size(), 10) <= 0)
                continue;
            for (size_t i = 0; i < descriptors.size(); ++i)
            {
                if (descriptors[i].revents == 0)
                    continue;
                const auto start = std::chrono::steady_clock::now();
                entries[i].first->onFDIsSet (entries[i].second);
                longest = std::max (longest, std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start));
            }
        }
        return longest;
    }

private:
    std::vector<std::pair<Linux::IEventHandler*, int>> handlers;
    std::vector<Linux::ITimerHandler*> timers;
};

class Frame final : public IPlugFrame
{
public:
    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
    {
        if (sameIid (iid, IPlugFrame::iid) || sameIid (iid, FUnknown::iid))
            *object = this;
        else if (sameIid (iid, Linux::IRunLoop::iid))
            *object = &loop;
        else
            *object = nullptr;
        return *object != nullptr ? kResultOk : kNoInterface;
    }

    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* size) override
    {
        return view->onSize (size);
    }

    RunLoop loop;
};

// One connection to the test's display for the whole program.
Display* testDisplay()
{
    static Display* const display = []
    {
        // As a GTK host does, X errors are reported, not fatal (Xlib's own handler ends the
        // process, whichever of its connections the error came on).
        XSetErrorHandler (+[] (Display*, XErrorEvent* error)
        {
            std::fprintf (stderr, "X error %d of request %d\n", (int) error->error_code, (int) error->request_code);
            return 0;
        });
        return XOpenDisplay (nullptr);
    }();
    return display;
}

// A host window for the view on the test's display.
struct HostWindow
{
    HostWindow() : display (testDisplay())
    {
        if (display != nullptr)
        {
            window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1296, 810, 0, 0, 0);
            XMapWindow (display, window);
            XSync (display, False);
        }
    }

    ~HostWindow()
    {
        if (display != nullptr)
        {
            XDestroyWindow (display, window);
            XSync (display, False);
        }
    }

    // The size of the plug-in's window inside the host's.
    std::pair<int, int> childSize() const
    {
        ::Window root, parent, *children = nullptr;
        unsigned count = 0;
        std::pair<int, int> size { 0, 0 };
        XSync (display, False);
        if (XQueryTree (display, window, &root, &parent, &children, &count) != 0 && count > 0)
        {
            XWindowAttributes attributes;
            XGetWindowAttributes (display, children[0], &attributes);
            size = { attributes.width, attributes.height };
        }
        if (children != nullptr)
            XFree (children);
        return size;
    }

    Display* display = nullptr;
    ::Window window = 0;
};

bool haveDisplay()
{
    const char* name = std::getenv ("DISPLAY");
    return name != nullptr && *name != 0;
}

IPlugView* createEditorView (Instance& instance)
{
    auto* view = instance.controller->createView (Vst::ViewType::kEditor);
    EXPECT_NE (view, nullptr);
    return view;
}

// The editor's view in the host's window, attached as a host does; null when that fails.
IPlugView* createAttachedEditorView (Instance& instance, Frame& frame, const HostWindow& host)
{
    auto* view = createEditorView (instance);
    if (view == nullptr)
        return nullptr;

    view->setFrame (&frame);
    const auto attached = view->attached (reinterpret_cast<void*> (host.window), kPlatformTypeX11EmbedWindowID);
    EXPECT_EQ (attached, kResultTrue);
    if (attached != kResultTrue)
    {
        view->setFrame (nullptr);
        view->release();
        return nullptr;
    }

    frame.loop.serveWhatIsReady();
    return view;
}

std::pair<int32, int32> sizeOf (IPlugView& view)
{
    ViewRect rect;
    EXPECT_EQ (view.getSize (&rect), kResultTrue);
    return { rect.getWidth(), rect.getHeight() };
}

// The view takes no size but its own: another is refused and changes nothing, and asked
// about a size it answers with its own.
void expectOnlyItsOwnSize (IPlugView& view)
{
    const auto own = sizeOf (view);
    ASSERT_GT (own.first, 0);
    EXPECT_EQ (view.canResize(), kResultFalse);

    for (const auto& [width, height] : { std::pair { 20000, 20000 }, std::pair { own.first + 1, own.second }, std::pair { 10, 10 } })
    {
        ViewRect wanted (0, 0, width, height);
        EXPECT_EQ (view.onSize (&wanted), kResultFalse) << width << "x" << height;
        EXPECT_EQ (sizeOf (view), own) << width << "x" << height;

        ViewRect asked (5, 5, 5 + width, 5 + height);
        EXPECT_EQ (view.checkSizeConstraint (&asked), kResultTrue);
        EXPECT_EQ (asked.left, 5);
        EXPECT_EQ (std::pair (asked.getWidth(), asked.getHeight()), own) << width << "x" << height;
    }

    ViewRect same (0, 0, own.first, own.second);
    EXPECT_EQ (view.onSize (&same), kResultTrue);
    EXPECT_EQ (sizeOf (view), own);
}

TEST (EditorView, TakesOnlyItsOwnSize)
{
    Instance instance;
    auto* view = createEditorView (instance);
    ASSERT_NE (view, nullptr);
    expectOnlyItsOwnSize (*view);
    view->release();
}

TEST (EditorView, AttachedTakesOnlyItsOwnSize)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs a display";

    HostWindow host;
    ASSERT_NE (host.display, nullptr);
    Instance instance;
    Frame frame;
    auto* view = createAttachedEditorView (instance, frame, host);
    ASSERT_NE (view, nullptr);
    const auto own = sizeOf (*view);
    EXPECT_EQ (host.childSize(), own);

    // The plug-in's window keeps its size, so there is nothing big to paint.
    ViewRect huge (0, 0, 20000, 20000);
    EXPECT_EQ (view->onSize (&huge), kResultFalse);
    frame.loop.serveWhatIsReady();
    EXPECT_EQ (host.childSize(), own);

    expectOnlyItsOwnSize (*view);
    frame.loop.serveWhatIsReady();
    EXPECT_EQ (host.childSize(), own);

    EXPECT_EQ (view->removed(), kResultOk);
    view->setFrame (nullptr);
    view->release();
}

// Some hosts end the processor (controller terminated and released, component released)
// before they remove the view.
TEST (EditorView, RemovedAfterTheProcessorEnded)
{
    Instance instance;
    auto* view = createEditorView (instance);
    ASSERT_NE (view, nullptr);
    instance.start (512);
    instance.end();

    EXPECT_EQ (view->removed(), kResultOk);
    view->release();
}

TEST (EditorView, AttachedRemovedAfterTheProcessorEnded)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs a display";

    HostWindow host;
    ASSERT_NE (host.display, nullptr);
    Instance instance;
    Frame frame;
    auto* view = createAttachedEditorView (instance, frame, host);
    ASSERT_NE (view, nullptr);
    instance.start (512);
    instance.end();
    frame.loop.serveWhatIsReady();

    EXPECT_EQ (view->removed(), kResultOk);
    view->setFrame (nullptr);
    view->release();
    frame.loop.serveWhatIsReady();
}

// A measurement, not a check: how long onSize (20000x20000) takes with the view attached,
// and the longest call into the plug-in while the host serves its run loop for 2 s after.
//   kestrune_sdk_host_tests <bundle> --gtest_also_run_disabled_tests --gtest_filter='*DISABLED_Stall*'
TEST (EditorView, DISABLED_StallOfAHugeOnSize)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs a display";

    HostWindow host;
    Instance instance;
    Frame frame;
    auto* view = createEditorView (instance);
    view->setFrame (&frame);
    view->attached (reinterpret_cast<void*> (host.window), kPlatformTypeX11EmbedWindowID);
    frame.loop.serveWhatIsReady();

    ViewRect huge (0, 0, 20000, 20000);
    const auto start = std::chrono::steady_clock::now();
    const auto result = view->onSize (&huge);
    const std::chrono::duration<double, std::milli> inOnSize = std::chrono::steady_clock::now() - start;
    const auto longestAfter = frame.loop.serveFor (std::chrono::seconds (2));
    std::printf ("onSize (20000x20000): result %d, %.1f ms in onSize, then at most %.1f ms in one call from the run loop\n",
                 (int) result, inOnSize.count(), longestAfter.count());

    view->removed();
    view->setFrame (nullptr);
    view->release();
}
} // namespace
