#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace testing_support
{
// Every process below pid (children, their children, ...), from /proc.
inline std::vector<int> descendantsOf (int pid)
{
    std::vector<int> result;
    const juce::File tasks ("/proc/" + std::to_string (pid) + "/task");

    for (const auto& task : tasks.findChildFiles (juce::File::findDirectories, false))
    {
        const auto children = juce::StringArray::fromTokens (task.getChildFile ("children").loadFileAsString(), true);

        for (const auto& child : children)
        {
            result.push_back (child.getIntValue());
            const auto grandChildren = descendantsOf (child.getIntValue());
            result.insert (result.end(), grandChildren.begin(), grandChildren.end());
        }
    }

    return result;
}

// The process's command name (at most 15 characters); empty once it is gone.
inline std::string commandOf (int pid)
{
    return juce::File ("/proc/" + std::to_string (pid) + "/comm").loadFileAsString().trim().toStdString();
}

// Running (not yet collected zombie) processes below pid whose command name starts with prefix.
inline std::vector<int> descendantsNamed (int pid, const std::string& prefix)
{
    std::vector<int> found;

    for (const auto child : descendantsOf (pid))
    {
        const auto state = juce::File ("/proc/" + std::to_string (child) + "/stat").loadFileAsString()
                               .fromLastOccurrenceOf (")", false, false).trim();

        if (commandOf (child).rfind (prefix, 0) == 0 && ! state.startsWith ("Z"))
            found.push_back (child);
    }

    return found;
}

inline bool isAlive (int pid)
{
    const auto state = juce::File ("/proc/" + std::to_string (pid) + "/stat").loadFileAsString()
                           .fromLastOccurrenceOf (")", false, false).trim();
    return state.isNotEmpty() && ! state.startsWith ("Z");
}
} // namespace testing_support
