#include "webview/HelperProcess.h"

#include "platform/ModuleFile.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kestrune::web
{
namespace
{
constexpr const char* programName = "kestrune-webview";
constexpr int childChannelDescriptor = 3;
constexpr juce::uint32 forcedEndAfterMs = 2000;

// Started programs whose channel is closed, until they have ended and been collected.
class Collector : private juce::Timer,
                  private juce::DeletedAtShutdown
{
public:
    static Collector& get()
    {
        if (instance == nullptr)
            instance = new Collector();

        return *instance;
    }

    void add (pid_t pid)
    {
        if (! collect (pid))
        {
            pending.push_back ({ pid, juce::Time::getMillisecondCounter() + forcedEndAfterMs });
            startTimer (50);
        }
    }

    // JUCE is shutting down (the last plug-in instance is going, or the program ends):
    // nothing may be left running or uncollected after the module is gone.
    ~Collector() override
    {
        for (const auto& process : pending)
        {
            kill (process.pid, SIGKILL);
            waitpid (process.pid, nullptr, 0);
        }

        instance = nullptr;
    }

private:
    struct Pending
    {
        pid_t pid;
        juce::uint32 deadline;
    };

    // True when the process has ended and is collected, or is not ours to collect (a host
    // that collects every child, or one that ignores SIGCHLD).
    static bool collect (pid_t pid)
    {
        const auto result = waitpid (pid, nullptr, WNOHANG);
        return result == pid || (result < 0 && errno == ECHILD);
    }

    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounter();

        for (auto it = pending.begin(); it != pending.end();)
        {
            if (collect (it->pid))
            {
                it = pending.erase (it);
                continue;
            }

            if (now > it->deadline)
                kill (it->pid, SIGKILL);

            ++it;
        }

        if (pending.empty())
            stopTimer();
    }

    std::vector<Pending> pending;
    static inline Collector* instance = nullptr;
};
} // namespace

std::string helperProgramPath()
{
    const auto module = platform::currentModuleFile();
    const auto slash = module.find_last_of ('/');

    if (slash == std::string::npos)
        return {};

    return module.substr (0, slash + 1) + programName;
}

HelperProcess startHelperProcess (const std::string& programPath, std::string& problem)
{
    HelperProcess process;

    if (access (programPath.c_str(), X_OK) != 0)
    {
        problem = programPath + " is missing or not executable";
        return process;
    }

    int sockets[2];

    if (socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
    {
        problem = std::string ("no socket: ") + std::strerror (errno);
        return process;
    }

    // Larger buffers mean fewer partial writes of pages and script results.
    const int bufferBytes = 1 << 20;
    for (const auto fd : sockets)
    {
        setsockopt (fd, SOL_SOCKET, SO_SNDBUF, &bufferBytes, sizeof (bufferBytes));
        setsockopt (fd, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof (bufferBytes));
    }

    // The child gets its end as descriptor 3, /dev/null for the standard streams (GTK's and
    // WebKit's messages are forwarded over the channel instead of reaching the host's
    // terminal), and none of the host's other descriptors. The socket moves first: in a host
    // that closed its standard streams it may itself be one of descriptors 0 to 2.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, sockets[1], childChannelDescriptor);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDWR, 0);
    posix_spawn_file_actions_adddup2 (&actions, 0, 1);
    posix_spawn_file_actions_adddup2 (&actions, 0, 2);
    posix_spawn_file_actions_addclosefrom_np (&actions, childChannelDescriptor + 1);

    // A host's signal mask and ignored signals are not the program's: GLib needs SIGCHLD to
    // collect WebKit's processes.
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t noSignals, defaultSignals;
    sigemptyset (&noSignals);
    sigemptyset (&defaultSignals);
    sigaddset (&defaultSignals, SIGCHLD);
    sigaddset (&defaultSignals, SIGPIPE);
    sigaddset (&defaultSignals, SIGTERM);
    sigaddset (&defaultSignals, SIGINT);
    posix_spawnattr_setsigmask (&attributes, &noSignals);
    posix_spawnattr_setsigdefault (&attributes, &defaultSignals);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // The program checks that its parent is still this process.
    auto parentId = std::to_string (getpid());
    auto path = programPath;
    char* arguments[] = { path.data(), parentId.data(), nullptr };

    pid_t pid = -1;
    const auto result = posix_spawn (&pid, path.c_str(), &actions, &attributes, arguments, environ);

    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);
    close (sockets[1]);

    if (result != 0)
    {
        close (sockets[0]);
        problem = "starting " + programPath + " failed: " + std::strerror (result);
        return process;
    }

    process.pid = pid;
    process.socket = sockets[0];
    return process;
}

void collectHelperProcess (pid_t pid)
{
    if (pid > 0)
        Collector::get().add (pid);
}
} // namespace kestrune::web
