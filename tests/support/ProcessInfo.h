#pragma once

#include <string>
#include <vector>

// What /proc tells about the processes of this machine.
namespace kestrune::testing_support
{
// Every process below pid (children, their children, ...).
std::vector<int> descendantsOf (int pid);

// The process's command name (at most 15 characters); empty once it is gone.
std::string commandOf (int pid);

// Running (not yet collected zombie) processes below pid whose command name starts with prefix.
std::vector<int> descendantsNamed (int pid, const std::string& prefix);

// Running: neither gone nor a zombie waiting to be collected.
bool isAlive (int pid);

// Stopped by a signal (SIGSTOP): state T.
bool isStopped (int pid);

// Stops the process (SIGSTOP), or lets it go on (SIGCONT), and returns once /proc shows it so.
bool stopProcess (int pid);
bool continueProcess (int pid);

// The web view program's command name as /proc shows it (cut to 15 characters).
inline const std::string webViewProgramCommand = "kestrune-webvie";

// The running web view programs started by this process.
std::vector<int> webViewPrograms();

// The running WebKit web processes below pid (a web view program, or this process).
std::vector<int> webProcessesBelow (int pid);

// The WebKit web processes started below this process.
std::vector<int> webProcesses();

// Kills (SIGKILL) every WebKit web process below this process; returns the ones it found.
std::vector<int> killWebProcesses();

// User plus system CPU time a process has used so far (all its threads), in seconds.
double cpuSecondsOf (int pid);

// The ids of a process's threads.
std::vector<int> threadsOf (int pid);

// The first of a process's threads by that name; -1 when there is none.
int threadNamed (int pid, const std::string& name);

// How often a thread has gone to sleep of its own accord so far (its voluntary context
// switches): each is one wait, so each is one wake-up. 0 once the thread is gone.
long long wakeUpsOfThread (int pid, int thread);

// The same, summed over the process's threads.
long long wakeUpsOf (int pid);
} // namespace kestrune::testing_support
