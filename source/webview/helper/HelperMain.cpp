// kestrune-webview: the plug-in's web views, in a program of their own so that GTK 3 and
// WebKitGTK never load into a host's process. One program holds every view of a user's
// session (on one display, with one data folder), so that one WebKit network process owns
// the page's stored data. The first plug-in to need it starts it with a listening socket as
// descriptor 3; every plug-in window connects to that socket and embeds its view's window.

#include "webview/helper/ViewScale.h"
#include "webview/helper/ViewServer.h"

#include <gtk/gtk.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrune
{
namespace
{
using namespace kestrune::web;

constexpr int listeningDescriptor = 3;

// The program run again by itself, in a process of its own.
constexpr const char* detachedArgument = "--detached";

helper::ViewServer* activeServer = nullptr;

// GLib's and GTK's messages go to the plug-in's log, never to the host's terminal.
GLogWriterOutput forwardLog (GLogLevelFlags level, const GLogField* fields, gsize fieldCount, gpointer)
{
    // Debug output stays off: it only costs time.
    if (activeServer == nullptr || (level & (G_LOG_LEVEL_DEBUG | G_LOG_LEVEL_INFO)) != 0)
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
    activeServer->log (domain + " " + levelName + ": " + message);

    return G_LOG_WRITER_HANDLED;
}

bool isListeningSocket (int descriptor)
{
    int listening = 0;
    socklen_t size = sizeof (listening);
    return getsockopt (descriptor, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening != 0;
}

// The program serves plug-ins of other processes too, so it must not end with the one that
// started it, nor with its process group: it runs itself again in a new session, in a child
// that the starting plug-in never sees, and leaves at once, to be collected by that plug-in.
// It ends with its last view instead, which ends when its plug-in closes the channel or dies.
[[noreturn]] void leaveTheStarter()
{
    char self[4096];
    const auto length = readlink ("/proc/self/exe", self, sizeof (self) - 1);

    if (length <= 0)
        _exit (1);

    self[length] = 0;
    const auto child = fork();

    // Libraries have started threads by now: the child only makes async-signal-safe calls
    // until the new program image replaces it.
    if (child == 0)
    {
        setsid();
        char* arguments[] = { self, const_cast<char*> (detachedArgument), nullptr };
        execv (self, arguments);
        _exit (127);
    }

    _exit (child > 0 ? 0 : 1);
}

int runWebViewHelper (int argc, char** argv)
{
    const bool detached = argc == 2 && std::string (argv[1]) == detachedArgument;

    if ((argc != 1 && ! detached) || ! isListeningSocket (listeningDescriptor))
        return 2;

    if (! detached)
        leaveTheStarter();

    // WebKit's processes must not keep the socket, and with it the name, after this program.
    fcntl (listeningDescriptor, F_SETFD, FD_CLOEXEC);
    std::signal (SIGPIPE, SIG_IGN);
    g_log_set_writer_func (forwardLog, nullptr, nullptr);

    // GTK's locale handling stays out of the page's number formatting, as in the plug-in.
    gtk_disable_setlocale();
    gdk_set_allowed_backends ("x11");
    helper::ignoreDesktopScaleVariables();

    if (gtk_init_check (nullptr, nullptr) == FALSE)
    {
        helper::ViewServer::refuseWaiting (listeningDescriptor, "GTK could not open the display");
        return 1;
    }

    {
        helper::ViewServer server (listeningDescriptor);
        activeServer = &server;
        gtk_main();
        activeServer = nullptr;
    }

    return 0;
}
} // namespace
} // namespace kestrune

int main (int argc, char** argv)
{
    return kestrune::runWebViewHelper (argc, argv);
}
