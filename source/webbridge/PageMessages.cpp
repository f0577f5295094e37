#include "webbridge/PageMessages.h"

#include "webbridge/PluginLog.h"
#include "shared/PageTextLimits.h"
#include "shared/StrictJson.h"
#include "webbridge/WebViewWrapper.h"

#include <cstdint>
#include <optional>
#include <exception>
#include <utility>
#include <vector>

namespace kestrune
{
namespace
{
// Slots whose callbacks receive the record's data as text.
struct TextSlot
{
    const char* type;
    const char* announcement; // a ">>> ..." log line with the data, or null
    PageTextCallback WebViewWrapper::*callback;
    void* WebViewWrapper::*context;
    unsigned replayed; // the ReplayedReport bit of a report the editor answers, or 0
};

constexpr TextSlot textSlots[] = {
    { "scaleChanged", "SCALE CHANGED", &WebViewWrapper::scaleChangedCallback, &WebViewWrapper::scaleChangedContext, 0 },
    { "chordChanged", "CHORD CHANGED", &WebViewWrapper::chordChangedCallback, &WebViewWrapper::chordChangedContext, ReplayedReport::chord },
    { "midiOutputsChanged", nullptr, &WebViewWrapper::midiOutputsChangedCallback, &WebViewWrapper::midiOutputsChangedContext, ReplayedReport::midiOutputs },
    { "nextChordSettingsChanged", nullptr, &WebViewWrapper::nextChordSettingsChangedCallback, &WebViewWrapper::nextChordSettingsChangedContext, ReplayedReport::nextChordSettings },
    { "tablatureChanged", nullptr, &WebViewWrapper::tablatureChangedCallback, &WebViewWrapper::tablatureChangedContext, ReplayedReport::tablature },
    { "availableChordsChanged", nullptr, &WebViewWrapper::availableChordsChangedCallback, &WebViewWrapper::availableChordsChangedContext, 0 },
    { "availableScalesChanged", nullptr, &WebViewWrapper::availableScalesChangedCallback, &WebViewWrapper::availableScalesChangedContext, 0 },
    { "availablePivotModulationsChanged", nullptr, &WebViewWrapper::availablePivotModulationsChangedCallback, &WebViewWrapper::availablePivotModulationsChangedContext, 0 },
    { "sketchpadNodesChanged", nullptr, &WebViewWrapper::sketchpadNodesChangedCallback, &WebViewWrapper::sketchpadNodesChangedContext, 0 },
    { "sketchpadNodeSelected", nullptr, &WebViewWrapper::sketchpadNodeSelectedCallback, &WebViewWrapper::sketchpadNodeSelectedContext, 0 },
};

std::optional<std::string> readTextMember (const juce::DynamicObject& record, const char* name)
{
    const auto& member = record.getProperty (name);
    if (! member.isString())
        return std::nullopt;
    return member.toString().toStdString();
}

bool isInteger (const juce::var& value)
{
    return value.isInt() || value.isInt64();
}

// Reads {"port": text, "data": [integers]} and calls slot 1. False for a broken record.
bool dispatchMidiOutput (WebViewWrapper& wrapper, const std::string& data)
{
    const auto json = readStrictJson (data);
    if (! json.ok())
        return false;
    if (json.value.isArray())
        return true; // an array names no port: nothing to send
    const auto* message = json.value.getDynamicObject();
    if (message == nullptr)
        return false;

    const auto& port = message->getProperty ("port");
    if (! port.isString())
        return false;
    const auto* elements = message->getProperty ("data").getArray();
    if (elements == nullptr)
        return true;

    std::vector<std::uint8_t> bytes;
    bytes.reserve ((std::size_t) elements->size());
    for (const auto& element : *elements)
    {
        if (! isInteger (element))
            return false;
        bytes.push_back ((std::uint8_t) ((juce::int64) element & 0xFF));
    }

    try
    {
        wrapper.midiOutputCallback (port.toString().toRawUTF8(), bytes.empty() ? nullptr : bytes.data(),
                                    (int) bytes.size(), wrapper.midiOutputContext);
    }
    catch (...)
    {
        return false;
    }
    return true;
}

void dispatchRecord (WebViewWrapper& wrapper, std::uint64_t drain, int i, const std::string& type, const std::string& data)
{
    if (type == "loaded")
    {
        // Each document says "loaded" once: after the first, it is a new document (a
        // reload, a navigation, history, the app's origin come back, or a page loaded again
        // after its web process ended), which has none of what the one before was sent.
        const bool earlierPage = wrapper.pageLoaded.exchange (true);
        if (std::exchange (wrapper.awaitingReplacedPage, false) || earlierPage)
            wrapper.replacedPageLoaded = true;
        pluginLog (earlierPage ? ">>> PAGE LOADED (via poll): a new document" : ">>> PAGE LOADED (via poll)");
        return;
    }

    if (type == "dropped")
    {
        pluginLog ("Page message queue dropped %s records (queue full, a record too long for any poll, or one without text type and data)", data.c_str());
        return;
    }

    if (type == "midiOutput")
    {
        if (! data.empty() && wrapper.midiOutputCallback != nullptr && ! dispatchMidiOutput (wrapper, data))
            pluginLog ("Error parsing MIDI output JSON");
        return;
    }

    for (const auto& slot : textSlots)
    {
        if (type != slot.type)
            continue;
        if ((slot.replayed & wrapper.setAsideKinds) != 0 && drain <= wrapper.setAsideUpTo)
        {
            pluginLog ("  msg[%d] set aside: the page made it before it was sent the plug-in's value", i);
            return;
        }
        if (slot.announcement != nullptr)
            pluginLog (">>> %s: '%s'", slot.announcement, data.c_str());
        if (! data.empty() && wrapper.*slot.callback != nullptr)
            (wrapper.*slot.callback) (data.c_str(), wrapper.*slot.context);
        return;
    }
}

// Hands record i of a batch to its slot. Returns why the record is dropped, or null: a
// record without text members "type" and "data" is dropped, and the batch goes on.
const char* dispatchBatchRecord (WebViewWrapper& wrapper, std::uint64_t drain, const juce::var& entry, int i)
{
    const auto* record = entry.getDynamicObject();
    if (record == nullptr)
        return nullptr;

    const auto type = readTextMember (*record, "type");
    if (! type)
        return "record has no text member 'type'";
    const auto data = readTextMember (*record, "data");
    if (! data)
        return "record has no text member 'data'";

    pluginLog ("  msg[%d]: type='%s' data_len=%d", i, type->c_str(), (int) data->size());
    if (data->size() > maxPageTextBytes)
    {
        pluginLog ("  msg[%d] refused: its data is %d bytes, over the limit of %d bytes", i, (int) data->size(), (int) maxPageTextBytes);
        return nullptr;
    }
    dispatchRecord (wrapper, drain, i, *type, *data);
    return nullptr;
}
} // namespace

void handlePollResult (WebViewWrapper* wrapper, std::uint64_t drain, const std::string& error, const juce::var& result)
{
    if (wrapper == nullptr)
        return;

    wrapper->reportedUnansweredDrain = false;

    // A drain that failed took nothing from the page, so it says nothing about the order.
    if (! error.empty())
    {
        pluginLog ("pollWebViewMessages error: %s", error.c_str());
        return;
    }

    const auto* records = result.getArray();
    if (drain < wrapper->newestDrainAnswered)
    {
        pluginLog ("Page drain %llu answered after drain %llu: its %d records are dropped", (unsigned long long) drain,
                   (unsigned long long) wrapper->newestDrainAnswered, records != nullptr ? records->size() : 0);
        return;
    }
    wrapper->newestDrainAnswered = drain;

    if (records == nullptr || records->isEmpty())
        return;

    pluginLog ("pollWebViewMessages got %d messages", records->size());

    // The drain hands over at most maxRecordsPerDrain records and its "dropped" report.
    const int recordsToRead = juce::jmin (records->size(), maxRecordsPerDrain + 1);
    if (recordsToRead < records->size())
        pluginLog ("pollWebViewMessages ignored %d messages beyond the first %d", records->size() - recordsToRead, recordsToRead);

    // A slot's callback that throws ends the batch.
    try
    {
        for (int i = 0; i < recordsToRead; ++i)
            if (const auto* reason = dispatchBatchRecord (*wrapper, drain, records->getReference (i), i))
                pluginLog ("Error parsing poll result: msg[%d] dropped, %s", i, reason);
    }
    catch (const std::exception& e)
    {
        pluginLog ("Error parsing poll result: %s", e.what());
    }
    catch (...)
    {
        pluginLog ("Unknown error parsing poll result");
    }
}

void handleSmokeTestResult (const std::string& error, const juce::var& result)
{
    if (! error.empty())
        pluginLog ("SMOKE TEST FAILED: error='%s'", error.c_str());
    else
        pluginLog ("SMOKE TEST PASSED: 1+1 = %s (callback works!)",
                   isInteger (result) ? juce::String ((juce::int64) result).toRawUTF8() : "non-int");
}

void handleShimInjectionResult (const std::string& error, const juce::var& result)
{
    if (! error.empty())
        pluginLog ("Shim injection error: %s", error.c_str());
    else
        pluginLog ("Shim injection result: %s", result.isString() ? result.toString().toRawUTF8() : "?");
}

void handleDiagCheckResult (int pollCount, const std::string& error, const juce::var& result)
{
    if (! error.empty())
        pluginLog ("DIAG[%d] error: %s", pollCount, error.c_str());
    else if (result.isVoid() || result.isUndefined())
        pluginLog ("DIAG[%d] could not serialize result", pollCount); // the value had no JSON form
    else
        pluginLog ("DIAG[%d] %s", pollCount, writeJson (result, true).toRawUTF8());
}
} // namespace kestrune
