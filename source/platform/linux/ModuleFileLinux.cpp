#include "platform/ModuleFile.h"

#include <dlfcn.h>
#include <link.h>
#include <climits>
#include <cstdlib>

namespace kestrune::platform
{
namespace
{
std::string absolutePath (const char* path)
{
    char resolved[PATH_MAX];
    return path != nullptr && realpath (path, resolved) != nullptr ? std::string (resolved) : std::string();
}
} // namespace

std::string currentModuleFile()
{
    Dl_info info {};
    link_map* module = nullptr;
    if (dladdr1 (reinterpret_cast<void*> (&currentModuleFile), &info, reinterpret_cast<void**> (&module), RTLD_DL_LINKMAP) == 0)
        return {};

    // The loader names the main program by argv[0], which may be a bare name found on the
    // search path; the kernel knows its real file.
    const bool isMainProgram = module != nullptr && (module->l_name == nullptr || module->l_name[0] == '\0');
    return absolutePath (isMainProgram ? "/proc/self/exe" : info.dli_fname);
}
} // namespace kestrune::platform
