#include "webview/WebView.h"

#include "shared/StrictJson.h"
#include "webview/WebView2Runtime.h"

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

        // Scripts registered before the view's core exists are installed here, before the
        // caller hears that the view is ready. With a resource callback choc has already
        // started loading its local origin; WebView2 runs added scripts in documents of later
        // navigations only, so that load starts again after them.
        const bool servesLocalOrigin = chocOptions.fetchResource != nullptr;
        chocOptions.webviewIsReady = [this, &owner, servesLocalOrigin, ready = std::move (options.webviewIsReady)] (choc::ui::WebView& view)
        {
            isReady = true;
            for (const auto& script : pendingInitScripts)
                view.addInitScript (script);

            if (servesLocalOrigin && ! pendingInitScripts.empty())
                view.navigate ({});
            pendingInitScripts.clear();

            if (ready)
                ready (owner);
        };

        view = std::make_unique<choc::ui::WebView> (chocOptions);
        if (! view->loadedOK())
            view.reset();
    }

    std::unique_ptr<choc::ui::WebView> view;
    bool isReady = false;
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

    if (! impl->isReady)
    {
        impl->pendingInitScripts.push_back (script);
        return true;
    }

    return impl->view->addInitScript (script);
}

bool WebView::navigate (const std::string& url)
{
    return impl->view != nullptr && impl->isReady && impl->view->navigate (url);
}

bool WebView::evaluateJavascript (const std::string& script, CompletionHandler completion)
{
    if (impl->view == nullptr || ! impl->isReady)
        return false;

    if (! completion)
        return impl->view->evaluateJavascript (script);

    std::weak_ptr<bool> alive = impl->aliveToken;
    return impl->view->evaluateJavascript (script, [alive, completion = std::move (completion)] (const std::string& error,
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
