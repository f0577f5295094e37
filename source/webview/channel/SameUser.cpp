/*
 * Asks the kernel for the connected peer's credentials and compares its user id with this
 * process's real one; a failing query gives false.
 */
#include "webview/channel/SameUser.h"

#include <sys/socket.h>
#include <unistd.h>

namespace kestrune::web::channel
{
bool peerIsSameUser (int socket)
{
    ucred credentials {};
    socklen_t size = sizeof (credentials);
    return getsockopt (socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && credentials.uid == getuid();
}
} // namespace kestrune::web::channel
