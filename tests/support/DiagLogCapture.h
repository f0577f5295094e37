#pragma once

#include "support/LogFileLines.h"
#include "support/TestEnvironment.h"
#include "shared/BackgroundWriter.h"
#include "shared/DiagLog.h"

#include <juce_core/juce_core.h>

using namespace kestrune;

// The lines written to the diagnostic log since construction, without their time prefix.
class DiagLogCapture
{
public:
    DiagLogCapture() : start ((BackgroundWriter::flush(), logFile().getSize())) {}

    // The whole log of this process, from its first line.
    static DiagLogCapture fromStart() { return DiagLogCapture (0); }

    // Lines still queued by an audio block are written first.
    juce::StringArray lines() const
    {
        BackgroundWriter::flush();
        auto result = testing_support::readLogTexts (logFile(), start);
        result.removeEmptyStrings (false);
        for (auto& line : result)
            line = line.fromFirstOccurrenceOf ("ms  ", false, false);
        return result;
    }

    // Only the lines that begin with the prefix, e.g. "[B".
    juce::StringArray linesStartingWith (const juce::String& prefix) const
    {
        juce::StringArray result;
        for (auto& line : lines())
            if (line.startsWith (prefix))
                result.add (line);
        return result;
    }

private:
    explicit DiagLogCapture (juce::int64 startByte) : start (startByte) {}

    static juce::File logFile() { return juce::File (diagLogPath()); }

    juce::int64 start;
};

namespace kestrune::testing_support
{
// Every diagnostic line of this process so far, without its "T=..ms  " prefix.
inline juce::StringArray readDiagLogTexts() { return DiagLogCapture::fromStart().lines(); }
} // namespace kestrune::testing_support
