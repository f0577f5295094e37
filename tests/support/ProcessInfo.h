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

bool isAlive (int pid);

// User plus system CPU time a process has used so far (all its threads), in seconds.
double cpuSecondsOf (int pid);
} // namespace kestrune::testing_support
