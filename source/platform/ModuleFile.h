#pragma once

#include <string>

namespace kestrune::platform
{
// Absolute path of the module that holds this code: the shared library when loaded by a
// host, the program otherwise. Empty when it cannot be found.
std::string currentModuleFile();
} // namespace kestrune::platform
