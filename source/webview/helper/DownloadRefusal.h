#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace kestrune::web::helper
{
// The view starts no download and saves no file: a link with "download", a response that
// the browser would save rather than show (an attachment, a type it cannot show), and the
// context menu's saving are all refused. Each page's first refusal leaves a line naming
// what was refused; the rest are counted, and the count is logged when the page is left or
// the view goes. GTK's thread only.
class DownloadRefusal
{
public:
    using Log = std::function<void (const std::string& line)>;

    DownloadRefusal (WebKitWebView* view, Log log);
    ~DownloadRefusal();

    DownloadRefusal (const DownloadRefusal&) = delete;
    DownloadRefusal& operator= (const DownloadRefusal&) = delete;

private:
    void refuse (const char* what, const char* address);
    void pageLeft();

    static gboolean onDecidePolicy (WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
    static void onDownloadStarted (WebKitWebContext*, WebKitDownload*, gpointer self);

    WebKitWebView* view;
    WebKitWebContext* context;
    Log log;
    int refusedInPage = 0;
};
} // namespace kestrune::web::helper
