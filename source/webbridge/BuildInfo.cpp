#include "webbridge/BuildInfo.h"

namespace kestrune
{
// The deliverables link a stamp written at every build (BuildStamp.cmake), whose definition
// takes the place of this one; programs without it, such as the tests, show this text.
const char* buildDateTime() { return "(unstamped build)"; }
} // namespace kestrune
