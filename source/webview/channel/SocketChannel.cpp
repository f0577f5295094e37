/*
 * Implements non-blocking reading and queued writing. readAvailable feeds bytes into the splitter,
 * from which receive takes frames. send appends to the outgoing queue and calls flush, which
 * writes from the front and keeps in sentOfFirst how much of the first string has gone out. The
 * peer's close or a hard error sets failed, after which reads and sends return false at once.
 */
#include "webview/channel/SocketChannel.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrune::web::channel
{
SocketChannel::SocketChannel (int socketFd) : fd (socketFd)
{
    // Non-blocking mode makes recv and send return EAGAIN instead of stalling the owner's event
    // loop; the fcntl results are not checked.
    const auto flags = fcntl (fd, F_GETFL);
    fcntl (fd, F_SETFL, flags | O_NONBLOCK);
}

SocketChannel::~SocketChannel()
{
    if (fd >= 0)
        close (fd);
}

bool SocketChannel::readAvailable (std::size_t maxBytes, std::string& problem)
{
    if (failed)
        return false;

    char chunk[65536];
    std::size_t taken = 0;

    // maxBytes is tested only between chunks, so one call may take up to 65535 bytes past it.
    while (taken < maxBytes)
    {
        const auto count = recv (fd, chunk, sizeof (chunk), 0);

        if (count > 0)
        {
            splitter.append (chunk, (std::size_t) count);
            taken += (std::size_t) count;
            continue;
        }

        if (count == 0)
        {
            problem = "the other side closed the channel";
            failed = true;
            return false;
        }

        // An interrupted call is retried without counting.
        if (errno == EINTR)
            continue;

        // Nothing more has arrived for now; the channel stays open.
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return true;

        problem = std::string ("reading failed: ") + std::strerror (errno);
        failed = true;
        return false;
    }

    return true;
}

bool SocketChannel::send (std::string frameBytes)
{
    if (failed)
        return false;

    if (! frameBytes.empty())
    {
        unsent += frameBytes.size();
        outgoing.push_back (std::move (frameBytes));
    }

    return flush();
}

bool SocketChannel::flush()
{
    while (! failed && ! outgoing.empty())
    {
        const auto& first = outgoing.front();
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; the failure comes back as an
        // error instead.
        const auto count = ::send (fd, first.data() + sentOfFirst, first.size() - sentOfFirst, MSG_NOSIGNAL);

        if (count < 0)
        {
            if (errno == EINTR)
                continue;

            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return true;

            failed = true;
            return false;
        }

        // A partial write advances within the first string; unsent keeps the total still queued
        // for unsentBytes().
        sentOfFirst += (std::size_t) count;
        unsent -= (std::size_t) count;

        if (sentOfFirst == first.size())
        {
            outgoing.pop_front();
            sentOfFirst = 0;
        }
    }

    return ! failed;
}
} // namespace kestrune::web::channel
