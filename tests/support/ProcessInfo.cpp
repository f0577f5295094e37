/*
 * Reads /proc to answer questions about processes: their state, command name, descendants,
 * threads, CPU time and voluntary context switches, and sends SIGSTOP or SIGCONT then polls until
 * /proc shows the change. Each query reads its file afresh, so a process or thread that ended in
 * between yields empty, false or zero rather than an error. descendantsOf first collects ended web
 * view programs, so their zombies drop out of the children lists that the walk reads.
 */
#include "support/ProcessInfo.h"

#include <juce_core/juce_core.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrune::testing_support
{
namespace
{
// The fields of /proc/<pid>/stat after the command name, which is in parentheses and may hold
// spaces: the state first. Empty once the process is gone.
juce::StringArray statFieldsOf (int pid)
{
    const auto stat = juce::File ("/proc/" + std::to_string (pid) + "/stat").loadFileAsString();
    // Splitting after the last ')' skips a command name that itself holds spaces or parentheses:
    // for "12 (a b) S 1 ..." the fields begin with "S". A missing file loads as an empty string,
    // giving no fields.
    return juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", "");
}
} // namespace

bool isAlive (int pid)
{
    const auto fields = statFieldsOf (pid);
    // State Z is a zombie, which has ended but is not yet collected, so it counts as gone.
    return ! fields.isEmpty() && ! fields[0].startsWith ("Z");
}

bool isStopped (int pid)
{
    const auto fields = statFieldsOf (pid);
    return ! fields.isEmpty() && fields[0] == "T";
}

namespace
{
bool signalAndWait (int pid, int signal, bool stopped)
{
    // A failing kill (no such process, no permission) returns false at once, without polling.
    if (kill (pid, signal) != 0)
        return false;

    // Signals arrive at once in practice; the deadline is only for a machine under load.
    for (int attempt = 0; attempt < 10000; ++attempt)
    {
        if (isStopped (pid) == stopped)
            return true;

        // 1 ms per attempt over 10000 attempts bounds the wait at about ten seconds, plus the time
        // of the /proc reads.
        usleep (1000);
    }

    return false;
}
} // namespace

bool stopProcess (int pid) { return signalAndWait (pid, SIGSTOP, true); }
bool continueProcess (int pid) { return signalAndWait (pid, SIGCONT, false); }

namespace
{
// Web view programs that this process adopted and that have ended: collected here, since
// nothing else waits for them.
void collectEndedPrograms()
{
    const juce::File tasks ("/proc/" + std::to_string (getpid()) + "/task");

    // Each thread's children file lists only the children that thread started, so every thread is
    // read. WNOHANG collects only children that have already ended. The name check leaves every
    // other child alone.
    for (const auto& task : tasks.findChildFiles (juce::File::findDirectories, false))
        for (const auto& child : juce::StringArray::fromTokens (task.getChildFile ("children").loadFileAsString(), " ", ""))
            if (const auto pid = child.getIntValue(); pid > 0 && ! isAlive (pid) && commandOf (pid) == webViewProgramCommand)
                waitpid (pid, nullptr, WNOHANG);
}

std::vector<int> walkDescendants (int pid)
{
    std::vector<int> result;
    const juce::File tasks ("/proc/" + std::to_string (pid) + "/task");

    for (const auto& task : tasks.findChildFiles (juce::File::findDirectories, false))
    {
        // Depth first: each child is followed at once by all of its own descendants. For children
        // 10 and 20, where 10 has child 11, the result is 10, 11, 20.
        const auto children = juce::StringArray::fromTokens (task.getChildFile ("children").loadFileAsString(), true);

        for (const auto& child : children)
        {
            result.push_back (child.getIntValue());
            const auto grandChildren = walkDescendants (child.getIntValue());
            result.insert (result.end(), grandChildren.begin(), grandChildren.end());
        }
    }

    return result;
}
} // namespace

std::vector<int> descendantsOf (int pid)
{
    // Collecting first removes ended web view programs from the children lists, so a zombie left
    // by one does not appear below this process.
    collectEndedPrograms();
    return walkDescendants (pid);
}

std::string commandOf (int pid)
{
    return juce::File ("/proc/" + std::to_string (pid) + "/comm").loadFileAsString().trim().toStdString();
}

std::vector<int> descendantsNamed (int pid, const std::string& prefix)
{
    std::vector<int> found;

    // rfind at position 0 is a starts-with test, so an empty prefix matches every living
    // descendant.
    for (const auto child : descendantsOf (pid))
        if (commandOf (child).rfind (prefix, 0) == 0 && isAlive (child))
            found.push_back (child);

    return found;
}

std::vector<int> webViewPrograms() { return descendantsNamed (getpid(), webViewProgramCommand); }

std::vector<int> webProcessesBelow (int pid)
{
    return descendantsNamed (pid, "WebKitWebProces"); // WebKitWebProcess, cut to 15
}

std::vector<int> webProcesses() { return webProcessesBelow (getpid()); }

std::vector<int> killWebProcesses()
{
    const auto found = webProcesses();
    // SIGKILL is sent without waiting, so the returned processes may still appear in /proc for a
    // moment.
    for (const auto pid : found)
        kill (pid, SIGKILL);
    return found;
}

double cpuSecondsOf (int pid)
{
    const auto fields = statFieldsOf (pid);
    // Fewer than 13 fields means the process is gone or its file could not be read, and that is
    // reported as no CPU time.
    if (fields.size() < 13)
        return 0.0;
    // Counting from the state as index 0, indexes 11 and 12 are utime and stime in clock ticks.
    // For example, 250 ticks at 100 ticks per second give 2.5 seconds.
    const double ticks = (double) (fields[11].getLargeIntValue() + fields[12].getLargeIntValue()); // utime, stime
    return ticks / (double) sysconf (_SC_CLK_TCK);
}

std::vector<int> threadsOf (int pid)
{
    std::vector<int> result;
    for (const auto& task : juce::File ("/proc/" + std::to_string (pid) + "/task")
                                .findChildFiles (juce::File::findDirectories, false))
        result.push_back (task.getFileName().getIntValue());
    return result;
}

int threadNamed (int pid, const std::string& name)
{
    // The first match is taken in the order the directory listing gives, and that order is not
    // sorted here.
    for (const auto thread : threadsOf (pid))
        if (juce::File ("/proc/" + std::to_string (pid) + "/task/" + std::to_string (thread) + "/comm")
                .loadFileAsString()
                .trim()
                .toStdString()
            == name)
            return thread;
    return -1;
}

long long wakeUpsOfThread (int pid, int thread)
{
    const auto status = juce::File ("/proc/" + std::to_string (pid) + "/task/" + std::to_string (thread) + "/status")
                            .loadFileAsString();
    // The leading newline anchors the match to the start of a line, so the
    // nonvoluntary_ctxt_switches line, whose name ends in the same text, is never read instead. An
    // empty status, from a thread that is gone, gives 0.
    return status.fromFirstOccurrenceOf ("\nvoluntary_ctxt_switches:", false, false).trim().getLargeIntValue();
}

long long wakeUpsOf (int pid)
{
    long long sum = 0;
    // A thread that ends between the listing and the read adds 0.
    for (const auto thread : threadsOf (pid))
        sum += wakeUpsOfThread (pid, thread);
    return sum;
}
} // namespace kestrune::testing_support
