/*
 * Checks the web bridge's script builders. It covers escaping of text placed in single-quoted
 * JavaScript strings, the exact text of each event script, and a decimal point in tempos under any
 * locale. It also covers the buffer sizes past which scripts are not built, the JSON check
 * guarding restore scripts, and placeholder substitution in page scripts. Builders that can refuse
 * return an optional that is empty on refusal.
 */
#include "support/PluginLogCapture.h"

#include "webbridge/PageEventScripts.h"
#include "webbridge/PageEvents.h"
#include "webbridge/PageScripts.h"
#include "webbridge/ScriptText.h"
#include "webbridge/WebViewWrapper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

using namespace kestrune;

using ::testing::HasSubstr;
using ::testing::Not;

namespace
{
juce::String fromUtf8 (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

TEST (ScriptEscaping, KeepsEveryTextIntactInsideSingleQuotes)
{
    const std::pair<std::string, std::string> cases[] = {
        { "c_diatonic", "c_diatonic" },
        { "it's", "it\\'s" },
        { "a\\b", "a\\\\b" },
        { "\\'", "\\\\\\'" },
        { "line\nbreak\r\n", "line\\nbreak\\r\\n" },
        { "ls\xE2\x80\xA8ps\xE2\x80\xA9", "ls\\u2028ps\\u2029" },
        { "\xE2\x80\xA7 \xC3\xA9 \"", "\xE2\x80\xA7 \xC3\xA9 \"" },
        { "", "" },
    };
    for (const auto& [text, escaped] : cases)
        EXPECT_EQ (escapeForSingleQuotes (text), escaped) << text;
}

TEST (EventScripts, HaveTheirExactFormats)
{
    EXPECT_EQ (makeSetScaleScript ("fs_harmonic_minor"),
               "window.dispatchEvent(new CustomEvent('setScale', { detail: { scale: 'fs_harmonic_minor' }}));");
    EXPECT_EQ (makePendingScaleScript ("octatonic_2"),
               "window.__pendingScale = 'octatonic_2'; window.dispatchEvent(new CustomEvent('setScale', { detail: { scale: 'octatonic_2' }}));");
    EXPECT_EQ (makeSetChordScript ("C'maj\\7"),
               "window.dispatchEvent(new CustomEvent('setChord', { detail: { chordName: 'C\\'maj\\\\7' }}));");
    // The tempo is printed with two decimals, so 120.0 becomes 120.00.
    EXPECT_EQ (makeSetBpmScript (120.0), "window.dispatchEvent(new CustomEvent('setBpm', { detail: { bpm: 120.00 } }));");
    EXPECT_EQ (makeSelectSketchpadNodeScript (3, "node-'1'"),
               "window.dispatchEvent(new CustomEvent('selectSketchpadNode', { detail: { nodeId: 'node-\\'1\\'', index: 3 } }));");
    EXPECT_EQ (makeMidiPortsScript (R"([{"id":"a'b","name":"x\\y"}])"),
               R"(window.__updateMidiPorts('[{"id":"a\'b","name":"x\\\\y"}]');)");
}

TEST (EventScripts, TempoHasTwoDecimalsWithAPointInAnyLocale)
{
    // GTK sets the C library's locale from the environment, and a host may set any, where a
    // decimal comma would break the script. On Linux a German locale is built into a private
    // folder for this test; Windows has its own.
#ifdef _WIN32
    ASSERT_NE (std::setlocale (LC_NUMERIC, "German_Germany.1252"), nullptr);
#else
    char folderTemplate[] = "/tmp/kestrune-locale-XXXXXX";
    const std::filesystem::path folder = mkdtemp (folderTemplate);
    // localedef compiles a German locale into the private folder, and LOCPATH makes setlocale look
    // there.
    const auto command = "localedef -i de_DE -f UTF-8 " + (folder / "de_DE.UTF-8").string() + " 2>/dev/null";
    ASSERT_EQ (std::system (command.c_str()), 0);
    setenv ("LOCPATH", folder.c_str(), 1);
    ASSERT_NE (std::setlocale (LC_NUMERIC, "de_DE.UTF-8"), nullptr);
#endif

    char printed[16];
    std::snprintf (printed, sizeof (printed), "%.2f", 3.5);
    // This confirms the comma locale is active, so the checks below test the builder rather than a
    // C locale that already prints a point.
    EXPECT_STREQ (printed, "3,50") << "the locale is in force";
    // Values are rounded to two places: 93.456 gives 93.46 and 120.004 gives 120.00.
    EXPECT_THAT (*makeSetBpmScript (93.456), HasSubstr ("bpm: 93.46 }"));
    EXPECT_THAT (*makeSetBpmScript (120.004), HasSubstr ("bpm: 120.00 }"));
    EXPECT_THAT (*makeSetBpmScript (-0.5), HasSubstr ("bpm: -0.50 }"));

    // The numeric locale is process-wide, so it is set back to C before later tests run.
    std::setlocale (LC_NUMERIC, "C");
#ifndef _WIN32
    unsetenv ("LOCPATH");
    std::filesystem::remove_all (folder);
#endif
}

TEST (EventScripts, ScriptsLongerThanTheirBufferAreNotBuilt)
{
    // Limits counted after escaping: the fixed text leaves 435 bytes for a scale id and 431
    // for a chord name in 512-byte buffers.
    EXPECT_EQ (makeSetScaleScript (std::string (435, 's').c_str())->size(), 511u);
    EXPECT_FALSE (makeSetScaleScript (std::string (436, 's').c_str()).has_value());
    EXPECT_EQ (makeSetChordScript (std::string (431, 'c').c_str())->size(), 511u);
    EXPECT_FALSE (makeSetChordScript (std::string (432, 'c').c_str()).has_value());
    // Each quote becomes two bytes once escaped. So 216 quotes take 432 bytes, one over the 431
    // left for a chord, while 215 take 430.
    EXPECT_FALSE (makeSetChordScript (std::string (216, '\'').c_str()).has_value()) << "432 bytes once escaped";
    EXPECT_TRUE (makeSetChordScript (std::string (215, '\'').c_str()).has_value());

    // The pending script carries the scale id twice. An empty id therefore measures its fixed
    // text, and the room left is halved.
    const auto pendingFixed = makePendingScaleScript ("")->size();
    EXPECT_EQ (makePendingScaleScript (std::string ((511 - pendingFixed) / 2, 's').c_str())->size() <= 511, true);
    EXPECT_FALSE (makePendingScaleScript (std::string ((511 - pendingFixed) / 2 + 1, 's').c_str()).has_value());

    // 1e180 printed with two decimals has 181 integer digits, which still fit the 256-byte buffer
    // with the fixed text.
    EXPECT_TRUE (makeSetBpmScript (1.0e180).has_value());
    EXPECT_FALSE (makeSetBpmScript (1.0e200).has_value()) << "201 digits do not fit 256 bytes";

    const auto longId = std::string (10000, 'n');
    // The node script has no such limit: an id of 10000 bytes comes through whole.
    EXPECT_THAT (makeSelectSketchpadNodeScript (7, longId.c_str()), HasSubstr (longId + "', index: 7 }"));
}

TEST (EventScripts, NonAsciiTextsAreWrittenAsUtf8)
{
    const auto chord = fromUtf8 ("C\xE2\x99\xAF" "dim");
    EXPECT_THAT (*makeSetChordScript (chord), HasSubstr ("chordName: 'C\xE2\x99\xAF" "dim'"));
}

TEST (RestoreScripts, PlaceOnlyWholeJsonValuesIntoTheScript)
{
    // Any single JSON value is accepted and placed in the script verbatim. This includes
    // surrounding whitespace, escaped text, and numbers beyond double range such as 1e999.
    const char* accepted[] = { R"([{"id":"a"}])", R"({"mode":"x","n":[1,2.5e3,-0,true,null]})", "\"text\"",
                               "  [ ]\n", "42", R"(["\u2028 \\ \" '"])", "1e999" };
    for (const auto* stored : accepted)
    {
        const auto script = makeRestoreScript (RestoredSetting::tablature, stored);
        ASSERT_TRUE (script.has_value()) << stored;
        EXPECT_THAT (*script, HasSubstr (std::string ("const tablature = ") + stored + ";"));
    }

    // Refused texts are empty or blank text, anything trailing a value, single quotes, NaN and
    // undefined, and bare words. Leading zeros, unquoted keys, trailing commas, a raw newline
    // inside a string and a byte that is not UTF-8 are refused too.
    const char* refused[] = { "", "   ", "[1]; alert(1)", "[1]]", "{} // x", "[1],", "'x'", "NaN", "undefined",
                              "[1]\n;evil()", R"({"a":1}garbage)", "alert(1)", "[01]", "{a:1}", "[1,]",
                              "\"a\nb\"", "[\"\xFF\"]" };
    for (const auto* stored : refused)
        for (const auto setting : { RestoredSetting::midiOutputs, RestoredSetting::nextChordSettings, RestoredSetting::tablature })
            EXPECT_FALSE (makeRestoreScript (setting, stored).has_value()) << stored;
}

TEST (RestoreScripts, RefusedTextsLeaveOneLogLineAndNullsNothing)
{
    WebViewWrapper wrapper; // no view: nothing is evaluated
    // Earlier log lines are drained so only the lines from the calls below are compared.
    PluginLogCapture::takeNewLines();
    restoreMidiOutputs (&wrapper, "[1]; fetch('/x')");
    restoreNextChordSettings (&wrapper, "{}");
    restoreTablature (&wrapper, "");
    restoreTablature (&wrapper, nullptr);
    restoreTablature (nullptr, "x");
    sendMidiPorts (nullptr, "[]");
    sendMidiPorts (&wrapper, nullptr);
    // Only two lines are expected. {} is a valid value, so its restore is built, and null wrappers
    // or null texts are passed over without a line.
    EXPECT_THAT (PluginLogCapture::takeNewLines(),
                 ::testing::ElementsAre ("Restore of MIDI outputs not sent: the stored text is not a JSON value",
                                         "Restore of tablature not sent: the stored text is not a JSON value"));
}

TEST (RestoreScripts, CarryTheValueWhereTheWatcherFoundIt)
{
    EXPECT_THAT (*makeRestoreScript (RestoredSetting::midiOutputs, "[]"),
                 HasSubstr ("new CustomEvent('setMidiOutputs', { detail: { midiOutputs: midiOutputs } })"));
    EXPECT_THAT (*makeRestoreScript (RestoredSetting::nextChordSettings, "{}"),
                 HasSubstr ("new CustomEvent('setNextChordSettings', { detail: settings })"));
    const auto tablature = *makeRestoreScript (RestoredSetting::tablature, "[[1]]");
    EXPECT_THAT (tablature, HasSubstr ("window.__pendingTablature = tablature;"));
    EXPECT_THAT (tablature, HasSubstr ("new CustomEvent('setTablature', { detail: { tablature: tablature } })"));
    EXPECT_THAT (tablature, Not (HasSubstr ("\n")));
}

TEST (PageScripts, AreBuiltFromTheirFiles)
{
    // The page-side bounds are the program's own numbers.
    EXPECT_THAT (getDrainScript(), HasSubstr ("taken<64)"));
    EXPECT_THAT (getDrainScript(), HasSubstr ("units+size>25165824"));
    EXPECT_THAT (getDrainScript(), HasSubstr ("q.length>4096"));
    // Placeholders starting with __MAX are replaced by the program's bounds, so none may remain.
    EXPECT_THAT (getDrainScript(), Not (HasSubstr ("__MAX")));
    for (const auto* script : { getInitScript(), getReducedShimScript(), getDiagnosticScript() })
    {
        EXPECT_THAT (script, HasSubstr ("function queueMessage(record)"));
        EXPECT_THAT (script, Not (HasSubstr ("__QUEUE_MESSAGE__")));
        EXPECT_THAT (script, Not (HasSubstr ("__MAX")));
    }
    // The diagnostic script embeds the whole reduced shim where __REDUCED_SHIM__ stood.
    EXPECT_THAT (getDiagnosticScript(), HasSubstr (getReducedShimScript()));
    EXPECT_THAT (getDiagnosticScript(), Not (HasSubstr ("__REDUCED_SHIM__")));
    EXPECT_THAT (getInitScript(), HasSubstr ("[Plugin] All init scripts installed (combined mode)"));
    EXPECT_THAT (getWatcherScript (PageWatcher::sketchpadSelection), HasSubstr ("window.__sketchpadSelectionWatcherInstalled"));
    // The build text is put after the version unchanged, double space included.
    EXPECT_THAT (makeBuildBadgeScript ("Apr  6 2026 20:16:23"),
                 HasSubstr ("div.textContent = 'v1.1.4 | Apr  6 2026 20:16:23';"));
}
} // namespace
