#pragma once

#include <optional>
#include <string>

namespace kestrune
{
// The name of the shared record. Its peers look for "OrvelleSharedState", so that is the
// name every product process uses. A test run may give its processes a name of its own in
// KESTRUNE_SHARED_RECORD_NAME, so that runs side by side on one machine never write into
// each other's record.
constexpr const char* productSharedRecordName = "OrvelleSharedState";
constexpr const char* sharedRecordNameVariable = "KESTRUNE_SHARED_RECORD_NAME";

// The requested name when it is 1 to 48 ASCII letters, digits, '-' or '_' (valid as a
// POSIX shared memory name and a Windows object name alike); otherwise the product name.
std::string chooseSharedRecordName (const std::optional<std::string>& requested);

// The name for this process: the variable is read on the first call, and every later call
// returns the same name.
const std::string& sharedRecordName();
} // namespace kestrune
