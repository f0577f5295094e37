# Writes the build stamp source: the time of this build, in the layout of the compiler's
# __DATE__ " " __TIME__ ("Dec 13 2026 22:55:01"). Run with cmake -P -DOUTPUT=<file> at every
# build; a cached compile of __DATE__/__TIME__ would show the time of an earlier build.
string(TIMESTAMP month "%b")
string(TIMESTAMP day "%d")
string(TIMESTAMP rest "%Y %H:%M:%S")
string(REGEX REPLACE "^0" " " day "${day}")
set(stamp "${month} ${day} ${rest}")

file(WRITE "${OUTPUT}.tmp"
"// Generated at build time by BuildStamp.cmake.
#include \"webbridge/BuildInfo.h\"

namespace kestrune
{
namespace
{
// The marker lets a test find the stamp inside the built program.
const char stamp[] = \"KESTRUNE_BUILD_STAMP=${stamp}\";
} // namespace

const char* buildDateTime() { return stamp + sizeof (\"KESTRUNE_BUILD_STAMP=\") - 1; }
} // namespace kestrune
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
