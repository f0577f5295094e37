// kestrune-webview: the plug-in's web view, in a program of its own so that GTK 3 and
// WebKitGTK never load into a host's process. The plug-in starts it with one end of a
// socket as descriptor 3 and its own process id as the only argument, and embeds the view's
// window into its editor.

#include "webview/helper/HelperView.h"
#include "webview/helper/ViewScale.h"

#include <gtk/gtk.h>

#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>

namespace kestrune
{
namespace
{
using namespace kestrune::web;

constexpr int channelDescriptor = 3;

helper::HelperLink* activeLink = nullptr;

// GLib's and GTK's messages go to the plug-in's log, never to the host's terminal.
GLogWriterOutput forwardLog (GLogLevelFlags level, const GLogField* fields, gsize fieldCount, gpointer)
{
    // Debug output stays off: it only costs time.
    if (activeLink == nullptr || (level & (G_LOG_LEVEL_DEBUG | G_LOG_LEVEL_INFO)) != 0)
        return G_LOG_WRITER_HANDLED;

    std::string domain = "?", message;

    for (gsize i = 0; i < fieldCount; ++i)
    {
        const std::string key = fields[i].key;
        const auto* value = static_cast<const char*> (fields[i].value);

        if (value == nullptr || fields[i].length >= 0)
            continue;

        if (key == "GLIB_DOMAIN")
            domain = value;
        else if (key == "MESSAGE")
            message = value;
    }

    const char* levelName = (level & G_LOG_LEVEL_ERROR)    ? "error"
                          : (level & G_LOG_LEVEL_CRITICAL) ? "critical"
                          : (level & G_LOG_LEVEL_WARNING)  ? "warning"
                                                           : "message";
    activeLink->log (domain + " " + levelName + ": " + message);

    return G_LOG_WRITER_HANDLED;
}

int runWebViewHelper (int argc, char** argv)
{
    // Never outlive the plug-in: end with the thread that started this program, and at once
    // if it is already gone.
    prctl (PR_SET_PDEATHSIG, SIGKILL);

    if (argc != 2 || std::to_string (getppid()) != argv[1])
        return 2;

    std::signal (SIGPIPE, SIG_IGN);
    g_log_set_writer_func (forwardLog, nullptr, nullptr);

    std::optional<helper::HelperView> view;
    bool running = true;

    helper::HelperLink link (channelDescriptor,
                             [&] (const channel::Frame& frame)
                             {
                                 if (running && ! view->handle (frame))
                                 {
                                     running = false;
                                     gtk_main_quit();
                                 }
                             },
                             [&] (const std::string& reason)
                             {
                                 if (running)
                                 {
                                     running = false;
                                     gtk_main_quit();
                                 }
                             });
    activeLink = &link;

    // GTK's locale handling stays out of the page's number formatting, as in the plug-in.
    gtk_disable_setlocale();
    gdk_set_allowed_backends ("x11");
    helper::ignoreDesktopScaleVariables();

    if (gtk_init_check (nullptr, nullptr) == FALSE)
    {
        link.send (channel::FrameWriter (channel::FrameType::failed).text ("GTK could not open the display").finish());
        link.drain();
        return 1;
    }

    view.emplace (link);
    gtk_main();

    view.reset();
    link.drain();
    activeLink = nullptr;
    return 0;
}
} // namespace
} // namespace kestrune

int main (int argc, char** argv)
{
    return kestrune::runWebViewHelper (argc, argv);
}
