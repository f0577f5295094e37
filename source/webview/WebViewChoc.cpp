#include "webview/WebView.h"

#include "shared/StrictJson.h"
#include "webview/WebView2Runtime.h"
#include "webview/channel/AppOrigin.h"

#include <choc/gui/choc_WebView.h>

namespace kestrune::web
{
namespace
{
juce::var toVar (const choc::value::ValueView& value)
{
    if (value.isVoid())
        return {};
    return readStrictJson (choc::json::toString (value)).value;
}
} // namespace

struct WebView::Impl
{
    Impl (WebView& owner, Options options)
    {
        // Without a runtime choc would leave a view that never becomes ready.
        if (! webView2RuntimeInstalled())
            return;

        choc::ui::WebView::Options chocOptions;
        chocOptions.enableDebugMode = options.enableDebugMode;
        chocOptions.customUserAgent = options.customUserAgent;

        if (options.fetchResource)
        {
            chocOptions.fetchResource = [fetch = std::move (options.fetchResource)] (const std::string& path)
                -> std::optional<choc::ui::WebView::Options::Resource>
            {
                auto resource = fetch (path);
                if (! resource)
                    return std::nullopt;

                choc::ui::WebView::Options::Resource result;
                result.data = std::move (resource->data);
                result.mimeType = std::move (resource->mimeType);
                return result;
            };
        }

        // The local origin is the app's; otherwise the first address it is sent to gives it.
        const bool servesLocalOrigin = chocOptions.fetchResource != nullptr;
        if (servesLocalOrigin)
            appOrigin = addressOrigin (localOriginUrl());

        // Scripts registered before the view's core exists are installed here, before the
        // caller hears that the view is ready. With a resource callback choc has already
        // started loading its local origin; WebView2 runs added scripts in documents of later
        // navigations only, so that load starts again after them.
        chocOptions.webviewIsReady = [this, &owner, servesLocalOrigin, ready = std::move (options.webviewIsReady)] (choc::ui::WebView& chocView)
        {
            isReady = true;
            const bool hadScripts = ! pendingInitScripts.empty();
            installPendingScripts (chocView);

            if (servesLocalOrigin && hadScripts)
                chocView.navigate ({});

            if (ready)
                ready (owner);
        };

        view = std::make_unique<choc::ui::WebView> (chocOptions);
        if (! view->loadedOK())
            view.reset();
    }

    // choc offers no way to hear where the view goes, so the app's origin is kept by the
    // scripts themselves: each init script and evaluation begins with a check of the
    // document's origin, and does nothing in another site's document.
    std::string guarded (const std::string& script) const { return appOriginCheck (*appOrigin) + script; }

    // Scripts wait until the view is ready and the app's origin is known.
    void installPendingScripts (choc::ui::WebView& chocView)
    {
        if (! isReady || ! appOrigin.has_value())
            return;

        for (const auto& script : pendingInitScripts)
            chocView.addInitScript (guarded (script));

        pendingInitScripts.clear();
    }

    std::unique_ptr<choc::ui::WebView> view;
    bool isReady = false;
    std::optional<std::string> appOrigin;
    std::vector<std::string> pendingInitScripts;

    // Completions may be answered by the runtime after the view is gone; they must then do
    // nothing.
    std::shared_ptr<bool> aliveToken = std::make_shared<bool> (true);
};

WebView::WebView (Options options)
    : impl (std::make_unique<Impl> (*this, std::move (options)))
{
}

WebView::~WebView()
{
    impl->aliveToken.reset();
    impl->view.reset();
}

bool WebView::loadedOK() const
{
    return impl->view != nullptr;
}

void* WebView::getViewHandle() const
{
    return impl->view != nullptr ? impl->view->getViewHandle() : nullptr;
}

bool WebView::addInitScript (const std::string& script)
{
    if (impl->view == nullptr)
        return false;

    if (! impl->isReady || ! impl->appOrigin.has_value())
    {
        impl->pendingInitScripts.push_back (script);
        return true;
    }

    return impl->view->addInitScript (impl->guarded (script));
}

bool WebView::navigate (const std::string& url)
{
    if (impl->view == nullptr || ! impl->isReady)
        return false;

    // The first address with an origin of its own is the app's.
    if (! impl->appOrigin.has_value())
    {
        impl->appOrigin = addressOrigin (url);
        impl->installPendingScripts (*impl->view);
    }

    return impl->view->navigate (url);
}

bool WebView::evaluateJavascript (const std::string& script, CompletionHandler completion)
{
    if (impl->view == nullptr || ! impl->isReady || ! impl->appOrigin.has_value())
        return false;

    const auto checked = impl->guarded (script);

    if (! completion)
        return impl->view->evaluateJavascript (checked);

    std::weak_ptr<bool> alive = impl->aliveToken;
    return impl->view->evaluateJavascript (checked, [alive, completion = std::move (completion)] (const std::string& error,
                                                                                                 const choc::value::ValueView& result)
    {
        if (alive.lock() != nullptr)
            completion (error, toVar (result));
    });
}

bool WebView::takePageSignal()
{
    // choc offers no way to hear a page event without a bound function the page could call.
    return true;
}

std::string WebView::localOriginUrl()
{
    // choc serves its resource callback under this origin on Windows.
    return "https://choc.localhost/";
}
} // namespace kestrune::web
