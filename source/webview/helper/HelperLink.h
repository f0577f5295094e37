#pragma once

#include "webview/channel/SocketChannel.h"

#include <glib.h>

#include <functional>

namespace kestrune::web::helper
{
// The web view program's end of the channel, driven by GLib's main loop: frames arrive
// through onFrame; when the channel ends (the plug-in closed it or died, or sent a
// malformed frame) onEnd runs once with the reason.
class HelperLink
{
public:
    HelperLink (int socketFd, std::function<void (const channel::Frame&)> onFrame, std::function<void (const std::string&)> onEnd);
    ~HelperLink();

    void send (std::string frameBytes);
    void log (const std::string& line);

    // Writes what is queued, waiting for the socket; used just before the program ends.
    void drain();

    // Stops reading and taking frames, and writes what is queued as the socket takes it, for
    // at most a second, while the program goes on; then done runs from GLib's loop, where it
    // may destroy the link.
    void closeAfterSending (std::function<void()> done);

private:
    static gboolean onReadable (gint fd, GIOCondition condition, gpointer self);
    static gboolean onWritable (gint fd, GIOCondition condition, gpointer self);
    static gboolean onClosingDone (gpointer self);
    void watchWrites();
    void end (const std::string& reason);
    void closeSoon();

    channel::SocketChannel socket;
    std::function<void (const channel::Frame&)> onFrame;
    std::function<void (const std::string&)> onEnd;
    guint readWatch = 0;
    guint writeWatch = 0;
    guint closingSource = 0; // the deadline, then the call of closingDone
    std::function<void()> closingDone;
    bool ended = false;
    std::size_t droppedLogLines = 0;
};
} // namespace kestrune::web::helper
