#pragma once

// The JSON reader lives with the other low-level pieces that every layer uses.
#include "shared/StrictJson.h"
