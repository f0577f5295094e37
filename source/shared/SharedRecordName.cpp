/*
 * Chooses the shared record's name once per process: a name from the environment variable is used
 * only when it passes isSafeRecordName, otherwise the product name.
 */
#include "shared/SharedRecordName.h"

#include "platform/Environment.h"

namespace kestrune
{
namespace
{
bool isSafeRecordName (const std::string& name)
{
    if (name.empty() || name.size() > 48)
        return false;
    for (const char c : name)
    {
        // Only ASCII ranges pass, so any byte of a multi-byte character is refused.
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (! safe)
            return false;
    }
    return true;
}
} // namespace

std::string chooseSharedRecordName (const std::optional<std::string>& requested)
{
    return requested.has_value() && isSafeRecordName (*requested) ? *requested : std::string (productSharedRecordName);
}

const std::string& sharedRecordName()
{
    // The static is set on the first call, so a later change to the variable has no effect.
    static const std::string name = chooseSharedRecordName (platform::getEnvironmentVariable (sharedRecordNameVariable));
    return name;
}
} // namespace kestrune
