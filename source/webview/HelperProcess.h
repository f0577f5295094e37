#pragma once

#include <string>

namespace kestrune::web
{
// Where the program must sit: beside the module (inside a VST3 bundle: next to the .so),
// or beside the standalone program. Empty when this module's file is unknown.
std::string helperProgramPath();

struct HelperConnection
{
    int socket = -1;            // this side's end of a new channel
    bool programMissing = false; // none ran, and the program could not be started: it is not there
};

// Connects to the web view program that holds every view of this user on this display with
// this data folder, starting it from programPath when none runs (it then lives on its own,
// until its last view ends). Never waits for the program: a new one takes the connection
// once it runs. On failure socket is -1 and problem says why.
HelperConnection connectToHelperProgram (const std::string& programPath, std::string& problem);
} // namespace kestrune::web
