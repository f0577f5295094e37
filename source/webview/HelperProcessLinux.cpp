#include "webview/HelperProcess.h"

#include "platform/ModuleFile.h"
#include "webview/channel/Frames.h"
#include "webview/channel/SameUser.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kestrune::web
{
namespace
{
constexpr const char* programName = "kestrune-webview";
constexpr int childListeningDescriptor = 3;

// The started program leaves at once, leaving a process of its own to run the views; one
// that has not left by then is stuck and ended by force.
constexpr juce::uint32 forcedEndAfterMs = 10000;

// Started programs, until they have left and been collected.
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

// The folder that WebKit keeps the page's data in, found as GLib finds it.
std::string dataFolder()
{
    if (const auto* dataHome = std::getenv ("XDG_DATA_HOME"); dataHome != nullptr && *dataHome != 0)
        return dataHome;

    const auto* home = std::getenv ("HOME");

    if (home == nullptr || *home == 0)
        if (const auto* entry = getpwuid (getuid()))
            home = entry->pw_dir;

    return std::string (home != nullptr ? home : "") + "/.local/share";
}

// An abstract socket name (it goes with its socket, and leaves no file behind), one per
// user, version of the frames, display and data folder.
sockaddr_un programAddress (socklen_t& size)
{
    const auto* display = std::getenv ("DISPLAY");
    const auto key = std::string (display != nullptr ? display : "") + "\n" + dataFolder();

    std::uint64_t hash = 14695981039346656037ull; // FNV-1a: the same in every build
    for (const auto c : key)
        hash = (hash ^ (unsigned char) c) * 1099511628211ull;

    char name[96];
    const auto length = std::snprintf (name, sizeof (name), "kestrune-webview-%d-%u-%016llx", channel::protocolVersion,
                                       (unsigned) getuid(), (unsigned long long) hash);

    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy (address.sun_path + 1, name, (std::size_t) length);
    size = (socklen_t) (offsetof (sockaddr_un, sun_path) + 1 + (std::size_t) length);
    return address;
}

void enlargeBuffers (int socket)
{
    // Larger buffers mean fewer partial writes of pages and script results.
    const int bufferBytes = 1 << 20;
    setsockopt (socket, SOL_SOCKET, SO_SNDBUF, &bufferBytes, sizeof (bufferBytes));
    setsockopt (socket, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof (bufferBytes));
}

// Starts the program with the listening socket as its descriptor 3; the process id, or -1
// with problem saying why.
pid_t startProgram (const std::string& programPath, int listener, std::string& problem)
{
    // The child gets the socket as descriptor 3, /dev/null for the standard streams (GTK's and
    // WebKit's messages are forwarded over the channels instead of reaching the host's
    // terminal), and none of the host's other descriptors. The socket moves first: in a host
    // that closed its standard streams it may itself be one of descriptors 0 to 2.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, listener, childListeningDescriptor);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDWR, 0);
    posix_spawn_file_actions_adddup2 (&actions, 0, 1);
    posix_spawn_file_actions_adddup2 (&actions, 0, 2);
    posix_spawn_file_actions_addclosefrom_np (&actions, childListeningDescriptor + 1);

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

    auto path = programPath;
    char* arguments[] = { path.data(), nullptr };

    pid_t pid = -1;
    const auto result = posix_spawn (&pid, path.c_str(), &actions, &attributes, arguments, environ);

    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);

    if (result != 0)
    {
        problem = "starting " + programPath + " failed: " + std::strerror (result);
        return -1;
    }

    return pid;
}

enum class Connected
{
    yes,
    noneListens,
    failed,
};

Connected connectTo (const sockaddr_un& address, socklen_t size, int& socketOut, std::string& problem)
{
    // Non-blocking: a program that has stopped taking connections must not hold up the host.
    const auto client = socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);

    if (client < 0)
    {
        problem = std::string ("no socket: ") + std::strerror (errno);
        return Connected::failed;
    }

    if (connect (client, reinterpret_cast<const sockaddr*> (&address), size) != 0)
    {
        const auto error = errno;
        close (client);

        if (error == ECONNREFUSED || error == ENOENT)
            return Connected::noneListens;

        problem = std::string ("the web view program takes no views: ") + std::strerror (error);
        return Connected::failed;
    }

    // The name is open to other users: theirs is not ours to use.
    if (! channel::peerIsSameUser (client))
    {
        close (client);
        problem = "the web view program's socket belongs to another user";
        return Connected::failed;
    }

    enlargeBuffers (client);
    socketOut = client;
    return Connected::yes;
}
} // namespace

std::string helperProgramPath()
{
    const auto module = platform::currentModuleFile();
    const auto slash = module.find_last_of ('/');

    if (slash == std::string::npos)
        return {};

    return module.substr (0, slash + 1) + programName;
}

HelperConnection connectToHelperProgram (const std::string& programPath, std::string& problem)
{
    HelperConnection connection;
    socklen_t size = 0;
    const auto address = programAddress (size);

    // Another plug-in may start the program between our attempts: then its name is taken and
    // we connect to it.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        const auto connected = connectTo (address, size, connection.socket, problem);

        if (connected == Connected::yes)
            return connection;

        if (connected == Connected::failed)
            return connection;

        if (access (programPath.c_str(), X_OK) != 0)
        {
            problem = programPath + " is missing or not executable";
            connection.programMissing = true;
            return connection;
        }

        // The socket is made and named here, so that this view's connection waits in it
        // until the program takes it, and no other plug-in starts a second program.
        const auto listener = socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

        if (listener < 0)
        {
            problem = std::string ("no socket: ") + std::strerror (errno);
            return connection;
        }

        if (bind (listener, reinterpret_cast<const sockaddr*> (&address), size) != 0)
        {
            const auto error = errno;
            close (listener);

            if (error == EADDRINUSE)
                continue;

            problem = std::string ("no socket for the web view program: ") + std::strerror (error);
            return connection;
        }

        if (listen (listener, 64) != 0 || connectTo (address, size, connection.socket, problem) != Connected::yes)
        {
            if (problem.empty())
                problem = std::string ("no socket for the web view program: ") + std::strerror (errno);

            close (listener);
            return connection;
        }

        const auto pid = startProgram (programPath, listener, problem);
        close (listener);

        if (pid < 0)
        {
            close (connection.socket);
            connection.socket = -1;
            return connection;
        }

        Collector::get().add (pid);
        return connection;
    }

    problem = "the web view program's socket is taken, but nothing listens on it";
    return connection;
}
} // namespace kestrune::web
