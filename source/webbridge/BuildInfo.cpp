#include "webbridge/BuildInfo.h"

const char* buildDateTime() { return __DATE__ " " __TIME__; }
