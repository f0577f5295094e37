#pragma once

namespace kestrune::web::channel
{
// Whether the process at the other end of a connected local socket runs as this process's
// user: the web view program holds the page's stored data, and takes plug-ins, only for
// its own user.
bool peerIsSameUser (int socket);
} // namespace kestrune::web::channel
