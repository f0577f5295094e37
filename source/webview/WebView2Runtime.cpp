/*
 * Answers whether a WebView2 runtime is present by asking the loader DLL that choc finds for the
 * available browser version string.
 */
#include "webview/WebView2Runtime.h"

#include <choc/gui/choc_WebView.h>

#include <objbase.h>

namespace kestrune::web
{
bool webView2RuntimeInstalled()
{
    using GetVersion = HRESULT (STDAPICALLTYPE*) (PCWSTR, LPWSTR*);

    auto loader = choc::ui::getWebview2LoaderDLL();
    // Without a loader DLL or its version export, no runtime can be confirmed.
    if (! loader)
        return false;

    auto getVersion = reinterpret_cast<GetVersion> (loader.findFunction ("GetAvailableCoreWebView2BrowserVersionString"));
    if (getVersion == nullptr)
        return false;

    LPWSTR version = nullptr;
    // Both a succeeding HRESULT and a returned string are needed; the string is freed either way,
    // and CoTaskMemFree accepts null.
    const bool available = SUCCEEDED (getVersion (nullptr, &version)) && version != nullptr;
    CoTaskMemFree (version);
    return available;
}
} // namespace kestrune::web
