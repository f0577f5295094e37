#pragma once

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <future>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kestrune::testing_support
{
// A named pipe (FIFO) that nobody reads, where a file is expected. An opening for writing
// that waits for a reader would wait for good: `opensWithoutWaiting` runs the action on a
// thread of its own and gives it a generous while; past that it opens the pipe for
// reading itself, which lets a waiting opening go on, so the test fails instead of hanging.
class PipeAtPath
{
public:
    explicit PipeAtPath (std::string pathToUse) : path (std::move (pathToUse))
    {
        ::unlink (path.c_str());
        made = ::mkfifo (path.c_str(), 0600) == 0;
    }

    ~PipeAtPath() { ::unlink (path.c_str()); }

    bool isMade() const { return made; }

    bool opensWithoutWaiting (const std::function<void()>& opening) const
    {
        auto done = std::async (std::launch::async, opening);
        if (done.wait_for (std::chrono::seconds (30)) == std::future_status::ready)
            return true;

        ::signal (SIGPIPE, SIG_IGN); // the writer may write once the reader is gone again
        const int reader = ::open (path.c_str(), O_RDONLY | O_NONBLOCK);
        done.wait();
        if (reader >= 0)
            ::close (reader);
        return false;
    }

private:
    std::string path;
    bool made = false;
};
} // namespace kestrune::testing_support
