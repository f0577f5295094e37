// A VST3 host with a run loop of its own (neither the SDK's nor JUCE's) that records every
// call the plug-in makes on it. Hosts differ in how they cope with descriptors and timers
// that come and go while a view is open (some poll a handler after it was freed), so the
// open editor must make none: from the view's attach until its removal the run loop hears
// nothing, and the removal itself registers nothing.
//
//   kestrune_run_loop_host_tests <bundle> <page folder>
//
// The bundle is copied into a temporary folder with the page where the editor looks for it;
// the plug-in's logs go there too.
#define INIT_CLASS_IID
#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool, ...) would break its templates.
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <poll.h>
#include <sstream>
#include <string>
#include <vector>

using namespace Steinberg;
namespace fs = std::filesystem;

namespace
{
// Filled by main with canonical, absolute paths before any test runs, so the copies ScratchInstall
// makes do not depend on the working directory.
fs::path bundleArgument, pageArgument;

// Compares the two interface ids byte for byte over the whole TUID, so each queryInterface below
// answers only an exact match.
bool sameIid (const TUID a, const TUID b)
{
    return std::memcmp (a, b, sizeof (TUID)) == 0;
}

// Host objects live as long as the test: their reference counts are not kept.
#define HOST_OBJECT_REFCOUNT                          \
    uint32 PLUGIN_API addRef() override { return 1; } \
    uint32 PLUGIN_API release() override { return 1; }

// One call the plug-in made on the run loop, stamped with the phase the test had set at that
// moment, so the test can later sort calls into those made while attaching, while open and while
// removing.
struct RunLoopCall
{
    std::string phase;
    std::string what;
};

// Answers queryInterface only for IRunLoop and FUnknown. Each register and unregister is recorded
// before the lists change, so a call is logged even if its handler never fires. Handlers run only
// when the test calls runOnce or runUntil on its own thread.
class RecordingRunLoop final : public Linux::IRunLoop
{
public:
    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
    {
        if (sameIid (iid, Linux::IRunLoop_iid) || sameIid (iid, FUnknown_iid))
        {
            *object = this;
            return kResultOk;
        }

        *object = nullptr;
        return kNoInterface;
    }

    HOST_OBJECT_REFCOUNT

    tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        // The record is what the test checks; the list is what runOnce polls.
        record ("registerEventHandler fd " + std::to_string (fd));
        handlers.push_back ({ handler, fd });
        return kResultOk;
    }

    tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override
    {
        record ("unregisterEventHandler");
        // The interface names only the handler, so every entry of that handler is removed,
        // whatever descriptor it was registered with.
        handlers.erase (std::remove_if (handlers.begin(), handlers.end(), [handler] (const auto& entry) { return entry.handler == handler; }),
                        handlers.end());
        return kResultOk;
    }

    tresult PLUGIN_API registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override
    {
        record ("registerTimer " + std::to_string (milliseconds) + " ms");
        // The first firing is due one interval after registration. fireTimer moves the time on by
        // one interval each time the timer fires.
        timers.push_back ({ handler, milliseconds, now() + (long long) milliseconds });
        return kResultOk;
    }

    tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* handler) override
    {
        record ("unregisterTimer");
        timers.erase (std::remove_if (timers.begin(), timers.end(), [handler] (const auto& entry) { return entry.handler == handler; }),
                      timers.end());
        return kResultOk;
    }

    // One round: waits up to 10 ms for a descriptor or timer and serves what is due. The
    // lists are copied first, as a careful host does: a handler may change them.
    void runOnce()
    {
        // The copy is taken before poll, so a handler that registers or unregisters inside
        // onFDIsSet cannot invalidate this loop. descriptors[i] and fdEntries[i] stay aligned by
        // index.
        const auto fdEntries = handlers;
        std::vector<pollfd> descriptors;

        for (const auto& entry : fdEntries)
            descriptors.push_back ({ entry.fd, POLLIN, 0 });

        // The 10 ms timeout bounds each round. With no descriptors, poll simply sleeps, which
        // keeps runUntil from spinning.
        poll (descriptors.data(), descriptors.size(), 10);

        // POLLHUP and POLLERR are passed on like POLLIN, so a handler also hears of a closed
        // descriptor. isRegistered skips entries that an earlier handler in this round
        // unregistered.
        for (std::size_t i = 0; i < descriptors.size(); ++i)
            if ((descriptors[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && isRegistered (fdEntries[i]))
                fdEntries[i].handler->onFDIsSet (fdEntries[i].fd);

        // This copy is taken after the descriptors are served, so a timer that an fd handler
        // registered in this round is already considered here.
        const auto dueTimers = timers;

        // Each check reads the clock again, so a slow handler can make later timers due within the
        // same round.
        for (const auto& timer : dueTimers)
            if (timer.due <= now())
                fireTimer (timer.handler);
    }

    // The condition is checked before each round, so a condition that already holds runs no round.
    // Otherwise rounds of about 10 ms plus handler time go on until it holds or timeoutMs has
    // passed, and the last round can overshoot the deadline. A condition that is always false just
    // serves the loop for a fixed time.
    void runUntil (const std::function<bool()>& condition, int timeoutMs)
    {
        const auto deadline = now() + timeoutMs;

        while (! condition() && now() < deadline)
            runOnce();
    }

    // The test sets this around attach and removal. Anything before the view is attached is
    // stamped "loading".
    std::string phase = "loading";
    std::vector<RunLoopCall> calls;

private:
    struct FdEntry
    {
        Linux::IEventHandler* handler;
        int fd;
    };

    struct TimerEntry
    {
        Linux::ITimerHandler* handler;
        Linux::TimerInterval interval;
        // An absolute time in milliseconds on the same clock as now().
        long long due;
    };

    // Milliseconds of the steady clock. Its epoch is unspecified, so only differences and
    // comparisons with values from this same function mean anything.
    static long long now()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    void record (std::string what) { calls.push_back ({ phase, std::move (what) }); }

    // Handler and descriptor must both match, so an entry copied for this round is served only
    // while that exact pair is still registered.
    bool isRegistered (const FdEntry& entry) const
    {
        return std::any_of (handlers.begin(), handlers.end(), [&] (const auto& e) { return e.handler == entry.handler && e.fd == entry.fd; });
    }

    // The handler is looked up in the live list, so a timer unregistered earlier in the round is
    // not fired. The due time is set before onTimer because a handler that unregisters itself
    // would leave the reference dangling. If one handler has several entries, only the first is
    // rescheduled and fired.
    void fireTimer (Linux::ITimerHandler* handler)
    {
        for (auto& timer : timers)
        {
            if (timer.handler == handler)
            {
                timer.due = now() + (long long) timer.interval;
                handler->onTimer();
                return;
            }
        }
    }

    // Kept in registration order; the same handler may appear more than once.
    std::vector<FdEntry> handlers;
    std::vector<TimerEntry> timers;
};

// The frame handed to the view. Asked for IRunLoop, it returns the recording loop, which is how a
// VST3 plug-in on Linux finds its host's run loop. resizeView resizes the X window before passing
// the new size on to the view.
class HostFrame final : public IPlugFrame
{
public:
    explicit HostFrame (RecordingRunLoop& loopToUse, Display* displayToUse, ::Window windowToUse)
        : loop (loopToUse), display (displayToUse), window (windowToUse) {}

    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
    {
        if (sameIid (iid, IPlugFrame_iid) || sameIid (iid, FUnknown_iid))
        {
            *object = this;
            return kResultOk;
        }

        if (sameIid (iid, Linux::IRunLoop_iid))
        {
            *object = &loop;
            return kResultOk;
        }

        *object = nullptr;
        return kNoInterface;
    }

    HOST_OBJECT_REFCOUNT

    tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* size) override
    {
        XResizeWindow (display, window, (unsigned) size->getWidth(), (unsigned) size->getHeight());
        // Sends the resize to the X server before the view is told, instead of leaving it in
        // Xlib's output buffer.
        XFlush (display);
        return view->onSize (size);
    }

private:
    RecordingRunLoop& loop;
    Display* display;
    ::Window window;
};

// The host context passed to initialize. It gives a name and refuses createInstance, so the
// plug-in cannot get messages or attribute lists from it.
class HostApplication final : public Vst::IHostApplication
{
public:
    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
    {
        if (sameIid (iid, Vst::IHostApplication_iid) || sameIid (iid, FUnknown_iid))
        {
            *object = this;
            return kResultOk;
        }

        *object = nullptr;
        return kNoInterface;
    }

    HOST_OBJECT_REFCOUNT

    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        const char16_t text[] = u"Run-loop recorder";
        // Copies the terminating zero too. The text is well within the 128 units of String128.
        std::memcpy (name, text, sizeof (text));
        return kResultOk;
    }

    tresult PLUGIN_API createInstance (TUID, TUID, void** object) override
    {
        *object = nullptr;
        return kNotImplemented;
    }
};

// Reads the whole file. A file that does not exist yet gives an empty string, so the log polls
// simply find nothing and try again.
std::string readFile (const fs::path& path)
{
    std::ifstream in (path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// "(none)" keeps an empty list visible in a failure message.
std::string describe (const std::vector<RunLoopCall>& calls)
{
    std::string text;

    for (const auto& call : calls)
        text += "  [" + call.phase + "] " + call.what + "\n";

    return text.empty() ? "  (none)\n" : text;
}

// The bundle, with the page beside its module, in a folder of its own that also takes the
// plug-in's logs (TMPDIR and HOME point into it).
struct ScratchInstall
{
    // mkdtemp fills in the X's of pattern in place and creates the folder. root is built from the
    // filled-in buffer.
    ScratchInstall()
    {
        char pattern[] = "/tmp/kestrune-run-loop-XXXXXX";
        root = mkdtemp (pattern);
        bundle = root / bundleArgument.filename();
        fs::copy (bundleArgument, bundle, fs::copy_options::recursive);
        fs::create_directories (bundle / "Contents" / "Resources");
        // The page goes into Contents/Resources/WebApp beside the module, where the editor looks
        // for it.
        fs::copy (pageArgument, bundle / "Contents" / "Resources" / "WebApp", fs::copy_options::recursive);
        fs::create_directories (root / "tmp");
        fs::create_directories (root / "home" / "Desktop");
        // These overwrite the variables for the whole process before the module is loaded, so the
        // plug-in's log under tmp and its Desktop folder under home both land inside root.
        setenv ("TMPDIR", (root / "tmp").c_str(), 1);
        setenv ("HOME", (root / "home").c_str(), 1);
    }

    // Removes the copy and the logs with it when the test ends, also when an ASSERT returns from
    // the test early.
    ~ScratchInstall() { fs::remove_all (root); }

    // The Linux x86_64 module inside the bundle, named after the bundle without its extension.
    fs::path module() const { return bundle / "Contents" / "x86_64-linux" / (bundle.stem().string() + ".so"); }
    std::string pluginLog() const { return readFile (root / "tmp" / "kestrune_plugin_log.txt"); }

    fs::path root, bundle;
};

TEST (RunLoopHost, OpenEditorAddsAndRemovesNoRunLoopHandlers)
{
    // Created first, so TMPDIR and HOME point into the scratch folder before the module is opened.
    ScratchInstall install;

    // As a GTK host does, X errors are reported, not fatal (Xlib's own handler ends the
    // process, whichever of its connections the error came on).
    XSetErrorHandler (+[] (Display*, XErrorEvent* error)
    {
        std::fprintf (stderr, "X error %d of request %d\n", (int) error->error_code, (int) error->request_code);
        return 0;
    });

    Display* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr) << "needs an X display";
    // The window stands in for a host's editor parent; its id is what attached receives.
    const auto window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1296, 810, 0, 0, 0);
    XMapWindow (display, window);
    XFlush (display);

    // RTLD_NOW resolves every symbol at load time, so a missing symbol fails here with dlerror's
    // text and not later inside the plug-in.
    auto* module = dlopen (install.module().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (module, nullptr) << dlerror();
    using ModuleEntry = bool (*) (void*);
    using ModuleExit = bool (*)();
    using GetFactory = IPluginFactory* (*)();
    auto* entry = reinterpret_cast<ModuleEntry> (dlsym (module, "ModuleEntry"));
    auto* exit = reinterpret_cast<ModuleExit> (dlsym (module, "ModuleExit"));
    auto* getFactory = reinterpret_cast<GetFactory> (dlsym (module, "GetPluginFactory"));
    ASSERT_NE (getFactory, nullptr);

    // ModuleEntry may be absent. If it is present, it must succeed before the factory is asked for
    // anything.
    if (entry != nullptr)
        ASSERT_TRUE (entry (module));

    // Created before any plug-in object and kept to the end of the test, since their reference
    // counts are not kept.
    RecordingRunLoop loop;
    HostFrame frame (loop, display, window);
    HostApplication host;

    auto* factory = getFactory();
    ASSERT_NE (factory, nullptr);

    Vst::IComponent* component = nullptr;

    // Takes the first class whose category is an audio module; the loop stops once a component has
    // been created.
    for (int32 i = 0; i < factory->countClasses() && component == nullptr; ++i)
    {
        PClassInfo info;
        factory->getClassInfo (i, &info);

        if (std::strcmp (info.category, "Audio Module Class") == 0)
            factory->createInstance (info.cid, Vst::IComponent_iid, reinterpret_cast<void**> (&component));
    }

    ASSERT_NE (component, nullptr);
    // Component and controller get the same host context. The controller is created only after the
    // component has named its class id.
    ASSERT_EQ (component->initialize (&host), kResultOk);

    TUID controllerId;
    ASSERT_EQ (component->getControllerClassId (controllerId), kResultOk);
    Vst::IEditController* controller = nullptr;
    ASSERT_EQ (factory->createInstance (controllerId, Vst::IEditController_iid, reinterpret_cast<void**> (&controller)), kResultOk);
    ASSERT_EQ (controller->initialize (&host), kResultOk);

    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
    component->queryInterface (Vst::IConnectionPoint_iid, reinterpret_cast<void**> (&componentPoint));
    controller->queryInterface (Vst::IConnectionPoint_iid, reinterpret_cast<void**> (&controllerPoint));
    ASSERT_TRUE (componentPoint != nullptr && controllerPoint != nullptr);
    // Connected both ways, as hosts do, so that component and controller can exchange messages.
    componentPoint->connect (controllerPoint);
    controllerPoint->connect (componentPoint);

    auto* view = controller->createView (Vst::ViewType::kEditor);
    ASSERT_NE (view, nullptr);
    // Only X11 embedding is offered, and the view must accept it before it is attached.
    ASSERT_EQ (view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID), kResultTrue);
    // The frame is set before attached, so the plug-in can reach the run loop through it during
    // attach. Calls made then are stamped "attaching" and are not checked.
    view->setFrame (&frame);

    loop.phase = "attaching";
    ASSERT_EQ (view->attached (reinterpret_cast<void*> (window), kPlatformTypeX11EmbedWindowID), kResultTrue);
    loop.phase = "attached";

    // The page is up and answers polls: its "loaded" and the smoke test came back over the
    // web view program's channel, served all along by this loop.
    loop.runUntil ([&]
    {
        // The log is read again from disk each round until both markers appear or 90 seconds have
        // passed.
        const auto log = install.pluginLog();
        return log.find (">>> PAGE LOADED (via poll)") != std::string::npos && log.find ("SMOKE TEST PASSED") != std::string::npos;
    }, 90000);
    // Read once more after the wait, so the expectations and the log they print show the final
    // content.
    const auto log = install.pluginLog();
    EXPECT_NE (log.find (">>> PAGE LOADED (via poll)"), std::string::npos) << log;
    EXPECT_EQ (log.find ("Web view channel closed"), std::string::npos) << log;

    // A while of ordinary polling.
    loop.runUntil ([] { return false; }, 1000);

    // Calls made inside removed are stamped "removing". Unregistering there is allowed;
    // registering is not.
    loop.phase = "removing";
    EXPECT_EQ (view->removed(), kResultOk);
    loop.phase = "removed";
    view->setFrame (nullptr);
    view->release();
    // These rounds serve whatever handlers are still registered after the view is gone. Their
    // calls are stamped "removed", which is not checked.
    loop.runUntil ([] { return false; }, 300);

    std::vector<RunLoopCall> duringLife, registeredOnRemoval;

    for (const auto& call : loop.calls)
    {
        if (call.phase == "attached")
            duringLife.push_back (call);

        // rfind from position 0 tests for the "unregister" prefix, so only the register calls made
        // during removal are kept.
        if (call.phase == "removing" && call.what.rfind ("unregister", 0) != 0)
            registeredOnRemoval.push_back (call);
    }

    EXPECT_TRUE (duringLife.empty()) << "run-loop calls while the editor was open:\n" << describe (duringLife);
    EXPECT_TRUE (registeredOnRemoval.empty()) << "registered while the view was removed:\n" << describe (registeredOnRemoval);

    // Teardown runs setup in reverse: the connections are undone, the connection points released,
    // controller then component terminated and released, the factory released, and ModuleExit
    // called, all before the X window is destroyed.
    componentPoint->disconnect (controllerPoint);
    controllerPoint->disconnect (componentPoint);
    componentPoint->release();
    controllerPoint->release();
    controller->terminate();
    controller->release();
    component->terminate();
    component->release();
    factory->release();

    if (exit != nullptr)
        exit();

    // The full call list is printed on every run, whether the test passed or not.
    std::printf ("run-loop calls:\n%s", describe (loop.calls).c_str());
    XDestroyWindow (display, window);
    XCloseDisplay (display);
}
} // namespace

int main (int argc, char** argv)
{
    // InitGoogleTest removes the flags it understands from argv, so exactly the two positional
    // arguments must remain.
    testing::InitGoogleTest (&argc, argv);

    if (argc != 3)
    {
        std::fprintf (stderr, "usage: %s <bundle> <page folder>\n", argv[0]);
        // Exit code 2 keeps a usage error apart from test failures, which RUN_ALL_TESTS reports as
        // 1.
        return 2;
    }

    // fs::canonical throws for a path that does not exist, so a mistyped argument ends the program
    // before any test runs.
    bundleArgument = fs::canonical (argv[1]);
    pageArgument = fs::canonical (argv[2]);
    return RUN_ALL_TESTS();
}
