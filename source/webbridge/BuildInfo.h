#pragma once

// Date and time of this build as the compiler fixed them: "Apr  6 2026 20:16:23".
const char* buildDateTime();
