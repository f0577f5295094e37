#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::web
{
// An embedded browser view, used only on the message thread.
//
// Construction starts the browser engine and returns at once; the view reports through
// Options::webviewIsReady when it can load pages and run scripts. With a fetchResource
// callback the view loads its own local origin once it is ready, and every request under
// that origin is answered by the callback (an empty result means not found). Until it is
// ready the view refuses navigation and scripts (the script is dropped).
//
// The view serves one origin, the app's: the local origin when it serves one, otherwise that
// of the first address given to navigate() that has one. Init scripts, evaluations and the
// page signal reach only documents of that origin; navigation may lead anywhere, but another
// origin's document (about:blank and error pages included) gets none of them, and an
// evaluation there fails. On Linux the view also starts no download, and a failure to load
// the app's own page ends the view with one line in its window.
class WebView
{
public:
    struct Options
    {
        struct Resource
        {
            std::vector<std::uint8_t> data;
            std::string mimeType;
        };

        // Path of the request under the local origin, beginning with "/".
        using FetchResource = std::function<std::optional<Resource> (const std::string& path)>;

        // Where the view writes its own trouble (printf-style, one line a call); the layer
        // above owns the log, so a view without one stays silent.
        using Log = void (*) (const char* format, ...);

        bool enableDebugMode = false; // developer tools
        std::string customUserAgent;
        FetchResource fetchResource;
        std::function<void (WebView&)> webviewIsReady;

        // The view lost its document without being asked (its browser process ended) and is
        // loading the page again by itself. The new document runs the init scripts, but
        // nothing evaluated in the old one. Not every platform reports this.
        std::function<void()> pageReplaced;

        // A DOM event (a name of lower-case letters and '-') that the page dispatches on its
        // document to say that something waits for the program. The view notes it without
        // running a script, so the program need not ask an idle page every time it looks
        // (takePageSignal). Empty: none.
        std::string pageSignalEvent;

        Log log = nullptr;
    };

    // error is empty on success; result is the script's value as parsed JSON (void when the
    // value has no JSON form).
    using CompletionHandler = std::function<void (const std::string& error, const juce::var& result)>;

    explicit WebView (Options options);
    ~WebView();

    WebView (const WebView&) = delete;
    WebView& operator= (const WebView&) = delete;

    // False when the engine could not be started; such a view must not be used further.
    bool loadedOK() const;

    // The native window of the view (an X11 window id on Linux), for embedding into another
    // window with the functions of NativeWindow.h; null when none.
    void* getViewHandle() const;

    // Runs the script in every document of the app's origin that the view loads (all frames,
    // before the document's own scripts), including the first.
    bool addInitScript (const std::string& script);

    bool navigate (const std::string& url);

    // The completion runs later on the message thread, in the order of the requests; it is
    // never called, and is destroyed, when the view is destroyed first. Members of an object
    // result may come in any order.
    bool evaluateJavascript (const std::string& script, CompletionHandler completion = {});

    // Whether the page dispatched its signal event since the last call. A view that cannot
    // hear the event says true every time, so that its caller always looks.
    bool takePageSignal();

    // Address under which the local origin is served.
    static std::string localOriginUrl();

#if JUCE_LINUX
    // The process id of the web view program showing this view, once it is ready; -1 before,
    // and once the view has ended. For tests, which look for the program and its WebKit
    // processes.
    int programProcessId() const;
#endif

    struct Impl;

private:
    std::unique_ptr<Impl> impl;
};
} // namespace kestrune::web
