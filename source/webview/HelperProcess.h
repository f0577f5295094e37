#pragma once

#include <string>
#include <sys/types.h>

namespace kestrune::web
{
// The web view program, started beside the file that holds this code.
struct HelperProcess
{
    pid_t pid = -1;
    int socket = -1; // this process's end of the channel
};

// Where the program must sit: beside the module (inside a VST3 bundle: next to the .so),
// or beside the standalone program. Empty when this module's file is unknown.
std::string helperProgramPath();

// Starts the program with the other end of a new socket as its descriptor 3. On failure
// pid is -1 and problem says why.
HelperProcess startHelperProcess (const std::string& programPath, std::string& problem);

// Takes over a program whose channel has been closed: it is collected once it ends, and
// ended by force if it has not done so within two seconds. Nothing here waits.
void collectHelperProcess (pid_t pid);
} // namespace kestrune::web
