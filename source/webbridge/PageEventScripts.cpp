/*
 * Builds the JavaScript texts that the program sends into the page, each by filling a template
 * from PageScriptTexts.h. A placeholder is replaced by single-quote-escaped UTF-8 text, a
 * formatted number, or a JSON literal that has already been checked. The scale, chord and tempo
 * builders check the filled script against their event's buffer size and return no script when it
 * would not fit; the others have no limit. withEarlierReportsRemoved puts the script that removes
 * queued reports of one type in front of a replay script, so both run in one evaluation.
 */
#include "webbridge/PageEventScripts.h"

#include "webbridge/ScriptText.h"
#include "shared/StrictJson.h"

#include "PageScriptTexts.h"

#include <charconv>

namespace kestrune
{
namespace
{
std::string_view utf8Of (const juce::String& text)
{
    // The length comes from getNumBytesAsUTF8, so no terminator is counted; the view points into
    // the String's own buffer and is only good while that String lives.
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

std::optional<std::string> fitting (std::string script, std::size_t bufferSize)
{
    // Uses >= because the buffer size counts the NUL: with 512, a 511-byte script is returned and
    // a 512-byte one gets no script.
    if (script.size() >= bufferSize)
        return std::nullopt;
    return script;
}

std::optional<std::string> makeQuotedTextEvent (const char* scriptTemplate, const juce::String& text, std::size_t bufferSize)
{
    // Escaping happens before filling, so a quote in the text cannot end the template's
    // single-quoted literal.
    const auto escaped = escapeForSingleQuotes (utf8Of (text));
    return fitting (fillScriptTemplate (scriptTemplate, { { "__TEXT__", escaped } }), bufferSize);
}
} // namespace

std::optional<std::string> makeSetScaleScript (const juce::String& scaleId)
{
    return makeQuotedTextEvent (pagescripts::setScale, scaleId, scaleEventBufferSize);
}

std::optional<std::string> makePendingScaleScript (const juce::String& scaleId)
{
    return makeQuotedTextEvent (pagescripts::setPendingScale, scaleId, scaleEventBufferSize);
}

std::optional<std::string> makeSetChordScript (const juce::String& chordName)
{
    return makeQuotedTextEvent (pagescripts::setChord, chordName, chordEventBufferSize);
}

std::optional<std::string> makeSetBpmScript (double bpm)
{
    // std::to_chars is independent of the C locale, which GTK may have changed: the page
    // must always see "." as the decimal mark.
    char number[bpmEventBufferSize];
    // Fixed notation with two decimals turns 120 into "120.00"; a value whose digits cannot fit
    // the buffer, such as 1e300 (over 300 characters), fails with value_too_large.
    const auto converted = std::to_chars (number, number + sizeof (number), bpm, std::chars_format::fixed, 2);
    if (converted.ec != std::errc())
        return std::nullopt;

    // to_chars writes no terminator, so the length is taken from the end pointer it returns.
    const std::string_view numberText (number, (std::size_t) (converted.ptr - number));
    // The number needs no escaping and goes in as it is; the size check applies to the whole
    // filled script.
    return fitting (fillScriptTemplate (pagescripts::setBpm, { { "__NUMBER__", numberText } }), bpmEventBufferSize);
}

std::string makeSelectSketchpadNodeScript (int index, const juce::String& nodeId)
{
    const auto escaped = escapeForSingleQuotes (utf8Of (nodeId));
    // The index is written as plain decimal text with no size check, as is the whole script.
    const auto indexText = std::to_string (index);
    return fillScriptTemplate (pagescripts::selectSketchpadNode, { { "__TEXT__", escaped }, { "__NUMBER__", indexText } });
}

std::string makeMidiPortsScript (std::string_view portsJson)
{
    // The JSON arrives in the page as a quoted string, not as code; the page receives the text
    // unchanged.
    return fillScriptTemplate (pagescripts::updateMidiPorts, { { "__TEXT__", escapeForSingleQuotes (portsJson) } });
}

std::optional<std::string> makeRestoreScript (RestoredSetting setting, std::string_view storedJson)
{
    // The stored text is placed into the script without escaping, so it must first parse as
    // exactly one strict JSON value.
    if (! readStrictJson (storedJson).ok())
        return std::nullopt;

    const char* scriptTemplate = nullptr;
    switch (setting)
    {
        case RestoredSetting::midiOutputs:       scriptTemplate = pagescripts::restoreMidiOutputs; break;
        case RestoredSetting::nextChordSettings: scriptTemplate = pagescripts::restoreNextChordSettings; break;
        case RestoredSetting::tablature:         scriptTemplate = pagescripts::restoreTablature; break;
    }
    return fillScriptTemplate (scriptTemplate, { { "__VALUE__", storedJson } });
}

std::string withEarlierReportsRemoved (std::string_view reportType, std::string_view replayScript)
{
    // The removal script comes first and the replay is appended to the same string, so both run in
    // a single evaluation.
    return fillScriptTemplate (pagescripts::setAsideReports, { { "__TEXT__", escapeForSingleQuotes (reportType) } })
        .append (replayScript);
}

std::string makeBuildBadgeScript (std::string_view buildDateTime)
{
    // The version macro is joined to the adjacent literals at compile time; the build date and
    // time is then appended, and the whole badge is escaped as text.
    const auto badgeText = std::string ("v" JucePlugin_VersionString " | ").append (buildDateTime);
    return fillScriptTemplate (pagescripts::buildBadge, { { "__TEXT__", escapeForSingleQuotes (badgeText) } });
}
} // namespace kestrune
