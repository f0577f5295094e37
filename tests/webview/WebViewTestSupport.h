#pragma once

#include "support/GuiEnvironment.h"
#include "support/MessageLoop.h"
#include "support/ProcessInfo.h"
#include "webbridge/PluginLog.h"
#include "webview/NativeWindow.h"
#include "webview/WebView.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kestrune::webview_test
{
using kestrune::web::WebView;

using kestrune::testing_support::runFor;
using kestrune::testing_support::runUntil;

struct Evaluation
{
    bool done = false;
    std::string error;
    juce::var result;
};

// Evaluates and waits for the completion.
inline Evaluation evaluate (WebView& view, const std::string& script, int timeoutMs = 60000)
{
    auto evaluation = std::make_shared<Evaluation>();
    const bool accepted = view.evaluateJavascript (script, [evaluation] (const std::string& error, const juce::var& result)
    {
        *evaluation = { true, error, result };
    });

    EXPECT_TRUE (accepted) << script;
    EXPECT_TRUE (runUntil ([&] { return evaluation->done; }, timeoutMs)) << "no completion for: " << script;
    return *evaluation;
}

// Waits until the script gives a value other than void.
inline juce::var waitForValue (WebView& view, const std::string& script, int timeoutMs = 60000)
{
    juce::var value;
    runUntil ([&]
    {
        value = evaluate (view, script).result;
        return ! value.isVoid();
    }, timeoutMs);
    return value;
}

// Pages served from memory under the local origin; requests are recorded.
struct Site
{
    std::map<std::string, std::string> pages;
    std::vector<std::string> requests;
    std::atomic<int> requestCount { 0 }; // for the message thread while requests come in

    WebView::Options::FetchResource fetcher()
    {
        return [this] (const std::string& path) -> std::optional<WebView::Options::Resource>
        {
            requests.push_back (path);
            ++requestCount;
            const auto found = pages.find (path == "/" ? "/index.html" : path);

            if (found == pages.end())
                return std::nullopt;

            const auto& text = found->second;
            const auto& name = found->first;
            const auto mimeType = name.find (".html") != std::string::npos ? "text/html"
                                : name.find (".mjs") != std::string::npos  ? "application/javascript"
                                : name.find (".bin") != std::string::npos  ? "application/octet-stream"
                                                                            : "application/json";
            return WebView::Options::Resource { { text.begin(), text.end() }, mimeType };
        };
    }
};

// Kills a view's web processes one after another, each as soon as it has asked for a page of
// the site: WebKit's launcher ends the whole web view program when a web process dies while
// it is being started.
class WebProcessKiller
{
public:
    WebProcessKiller (WebView& viewToUse, Site& siteToUse) : view (viewToUse), site (siteToUse) {}

    // Waits for a web process started since the last kill, and kills it; false when none
    // came in time.
    bool killNext (int timeoutMs = 15000)
    {
        const auto program = view.programProcessId();
        std::vector<int> fresh;
        runUntil ([&]
        {
            fresh.clear();
            if (site.requestCount.load() == requestsAtLastKill)
                return false;
            for (const auto pid : testing_support::webProcessesBelow (program))
                if (std::find (killed.begin(), killed.end(), pid) == killed.end())
                    fresh.push_back (pid);
            return ! fresh.empty();
        }, timeoutMs);

        for (const auto pid : fresh)
            kill (pid, SIGKILL);

        killed.insert (killed.end(), fresh.begin(), fresh.end());
        requestsAtLastKill = site.requestCount.load();
        return ! fresh.empty();
    }

private:
    WebView& view;
    Site& site;
    std::vector<int> killed;
    int requestsAtLastKill = 0;
};

// A small window for views whose window the test does not look at: a view starts only once
// it is placed into a window.
struct ParkingWindow
{
    ParkingWindow()
    {
        window.setUsingNativeTitleBar (true);
        window.setBounds (1240, 700, 320, 240);
        window.setVisible (true);
        runUntil ([this] { return window.getPeer() != nullptr && window.isShowing(); });
    }

    static inline ParkingWindow* instance = nullptr;
    juce::DocumentWindow window { "Parking", juce::Colours::black, 0 };
};

inline void placeInParkingWindow (WebView& view)
{
    namespace native = kestrune::web::native;
    ASSERT_NE (ParkingWindow::instance, nullptr);
    auto* peer = ParkingWindow::instance->window.getPeer();
    ASSERT_NE (peer, nullptr);
    native::setParent (view.getViewHandle(), peer->getNativeHandle());
    native::setWindowBounds (view.getViewHandle(), 0, 0, 320, 240, true);
}

// A view on the local origin, placed and ready for use.
inline std::unique_ptr<WebView> makeReadyView (Site& site, const std::vector<std::string>& initScripts = {},
                                               std::function<void()> pageReplaced = {}, const std::string& pageSignalEvent = {})
{
    WebView::Options options;
    options.fetchResource = site.fetcher();
    options.pageReplaced = std::move (pageReplaced);
    options.pageSignalEvent = pageSignalEvent;
    options.log = pluginLog;
    auto ready = std::make_shared<bool> (false);
    options.webviewIsReady = [ready] (WebView&) { *ready = true; };

    auto view = std::make_unique<WebView> (std::move (options));

    for (const auto& script : initScripts)
        view->addInitScript (script);

    EXPECT_TRUE (view->loadedOK());
    placeInParkingWindow (*view);
    EXPECT_TRUE (runUntil ([&] { return *ready; }));
    return view;
}

// JUCE with its message loop on the test thread, for the whole program, and the parking window.
class JuceEnvironment : public testing_support::GuiEnvironment
{
public:
    void SetUp() override
    {
        GuiEnvironment::SetUp();

        if (std::getenv ("DISPLAY") != nullptr)
            ParkingWindow::instance = new ParkingWindow();
    }

    void TearDown() override
    {
        delete ParkingWindow::instance;
        ParkingWindow::instance = nullptr;
        GuiEnvironment::TearDown();
    }
};
} // namespace kestrune::webview_test
