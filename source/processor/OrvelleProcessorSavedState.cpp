#include "processor/OrvelleProcessor.h"

#include "processor/HostParameters.h"
#include "processor/OutputRoutes.h"
#include "shared/StrictJson.h"
#include "processor/PageLists.h"
#include "processor/TreeStreamCheck.h"
#include "shared/DiagLog.h"
#include "shared/PageTextLimits.h"

#include <map>
#include <optional>

namespace kestrune
{
namespace
{
// What a save can write stays within what a restore reads: each stored text is at most
// maxPageTextBytes, the device lists are cut at maxSavedDevices entries of at most
// maxSavedDeviceTextBytes each, and the few other properties are numbers or short texts.
constexpr int maxSavedDevices = 1024;
constexpr std::size_t maxSavedDeviceTextBytes = 1024;
constexpr int storedTextCount = 6; // scale name, settings, chord name, next-chord settings, tablature, nodes
constexpr int otherPropertyCount = 16;

// JUCE's reader takes time that grows with the square of the property count, so a damaged
// state with many properties is refused rather than read.
constexpr int maxSavedStateProperties = 4096;
constexpr int maxSavedStateBytes = 64 * 1024 * 1024;

static_assert (otherPropertyCount + storedTextCount + 3 * maxSavedDevices <= maxSavedStateProperties);
static_assert (storedTextCount * maxPageTextBytes
                   + 3 * (std::size_t) maxSavedDevices * (maxSavedDeviceTextBytes + 32)
                   + (std::size_t) maxSavedStateProperties * 64
               <= (std::size_t) maxSavedStateBytes);

namespace Keys
{
inline constexpr const char* scaleName = "scaleName";
inline constexpr const char* root = "root";
inline constexpr const char* paramScaleRoot = "paramScaleRoot";
inline constexpr const char* paramScaleClass = "paramScaleClass";
inline constexpr const char* midiOutputCount = "midiOutputCount";
inline constexpr const char* midiOutput = "midiOutput";
inline constexpr const char* midiDeviceMapCount = "midiDeviceMapCount";
inline constexpr const char* midiDeviceId = "midiDeviceId";
inline constexpr const char* midiDeviceName = "midiDeviceName";
inline constexpr const char* midiOutputsSettings = "midiOutputsSettings";
inline constexpr const char* chordName = "chordName";
inline constexpr const char* chordRoot = "chordRoot";
inline constexpr const char* chordPitchClasses = "chordPitchClasses";
inline constexpr const char* nextChordSettings = "nextChordSettings";
inline constexpr const char* tablature = "tablature";
inline constexpr const char* sketchpadNodes = "sketchpadNodes";
inline constexpr const char* sketchpadNodeIndex = "sketchpadNodeIndex";
} // namespace Keys

juce::Identifier indexed (const char* stem, int i) { return juce::String (stem) + juce::String (i); }

// States written by earlier versions can hold surrogates that JUCE's JSON reader made of the
// page's "\ud800" escapes; they are no UTF-8 and must not reach the logs or the record.
juce::String readText (const juce::ValueTree& tree, const juce::Identifier& name)
{
    return withValidUtf8 (tree.getProperty (name).toString());
}

bool fitsPageTextLimit (const juce::String& text) { return text.getNumBytesAsUTF8() <= maxPageTextBytes; }

// Device names and identifiers come from the system; one far longer than any real one is
// left out of the saved lists rather than letting them grow without bound.
bool isSavableDeviceText (const juce::String& text) { return text.getNumBytesAsUTF8() <= maxSavedDeviceTextBytes; }

void logOverLongText (const char* what, const juce::Identifier& name, const juce::String& text)
{
    diagLog (juce::String ("[State] ") + what + " " + name.toString() + ": " + juce::String ((juce::int64) text.getNumBytesAsUTF8())
             + " bytes, over the limit of " + juce::String ((juce::int64) maxPageTextBytes) + " bytes");
}

// A stored text of a saved state; one over the page text limit is refused like one from
// the page, and reads as missing.
juce::String readStoredText (const juce::ValueTree& tree, const juce::Identifier& name)
{
    auto text = readText (tree, name);
    if (fitsPageTextLimit (text))
        return text;
    logOverLongText ("Not restored:", name, text);
    return {};
}
int readInt (const juce::ValueTree& tree, const juce::Identifier& name, int defaultValue)
{
    return jsonToInt (tree.getProperty (name, defaultValue));
}

// An indexed count only comes from damaged data when it exceeds the properties present.
int readCount (const juce::ValueTree& tree, const char* name)
{
    return juce::jlimit (0, tree.getNumProperties(), readInt (tree, name, 0));
}

// Assigns a choice index when it lies in 0..numChoices-1 (the host hears of a change).
bool assignIndex (juce::AudioParameterChoice* parameter, int index, int numChoices)
{
    if (parameter == nullptr || ! juce::isPositiveAndBelow (index, numChoices))
        return false;
    *parameter = index;
    return true;
}

// Where a saved device has another identifier now but the same name, the settings' routes
// are moved to the present identifier. Settings that are no JSON array stay verbatim.
juce::String remapOutputPortIds (const juce::String& settings, const juce::ValueTree& tree,
                                 const juce::Array<juce::MidiDeviceInfo>& presentDevices)
{
    auto parsed = parseJson (settings);
    auto* elements = parsed.getArray();
    if (elements == nullptr)
        return settings;

    std::map<juce::String, juce::String> savedNameById;
    for (int i = 0, m = readCount (tree, Keys::midiDeviceMapCount); i < m; ++i)
    {
        const auto identifier = readText (tree, indexed (Keys::midiDeviceId, i));
        const auto name = readText (tree, indexed (Keys::midiDeviceName, i));
        if (identifier.isNotEmpty() && name.isNotEmpty())
            savedNameById[identifier] = name;
    }

    std::map<juce::String, juce::String> presentIdByName;
    for (auto& device : presentDevices)
        presentIdByName[device.name] = device.identifier;

    for (auto& element : *elements)
    {
        auto* route = element.getDynamicObject();
        if (route == nullptr)
            continue;

        const auto identifier = route->getProperty ("outputPortId").toString();
        const auto savedName = savedNameById.find (identifier);
        if (identifier.isEmpty() || savedName == savedNameById.end())
            continue;

        const auto presentId = presentIdByName.find (savedName->second);
        if (presentId != presentIdByName.end() && presentId->second != identifier)
            route->setProperty ("outputPortId", presentId->second);
    }

    // The rewritten layout can be much longer than the text; the text then stays as it was.
    auto rewritten = writeJson (parsed);
    return fitsPageTextLimit (rewritten) ? rewritten : settings;
}

// Everything a restore takes over, read and checked before the processor is touched.
struct RestoredState
{
    juce::String scaleClassName;
    int scaleRoot = 0;
    int scaleRootIndex = 0;
    int scaleClassIndex = 1;
    juce::StringArray outputsToOpen;
    std::optional<juce::String> outputsSettings;
    juce::Array<OutputConfig> outputConfigs;
    std::optional<ChordEntry> chord;
    juce::String nextChordSettings;
    juce::String tablature;
    std::optional<juce::Array<SketchpadNode>> sketchpadNodes;
    int sketchpadNodeIndex = 0;
};

RestoredState readRestoredState (const juce::ValueTree& tree, MidiDevices& midiDevices)
{
    RestoredState state;
    state.scaleClassName = tree.hasProperty (Keys::scaleName) ? readText (tree, Keys::scaleName) : juce::String ("major");
    if (! fitsPageTextLimit (state.scaleClassName))
    {
        logOverLongText ("Not restored:", Keys::scaleName, state.scaleClassName);
        state.scaleClassName = "major";
    }
    state.scaleRoot = readInt (tree, Keys::root, 0);
    state.scaleRootIndex = readInt (tree, Keys::paramScaleRoot, 0);
    state.scaleClassIndex = readInt (tree, Keys::paramScaleClass, 1);

    for (int i = 0, n = readCount (tree, Keys::midiOutputCount); i < n; ++i)
    {
        const auto identifier = readText (tree, indexed (Keys::midiOutput, i));
        if (identifier.isNotEmpty())
            state.outputsToOpen.add (identifier);
    }

    const auto settings = readStoredText (tree, Keys::midiOutputsSettings);
    if (settings.isNotEmpty())
    {
        state.outputsSettings = remapOutputPortIds (settings, tree, midiDevices.getAvailableDevices());
        state.outputConfigs = readOutputConfigs (*state.outputsSettings);
    }

    const auto chordName = readStoredText (tree, Keys::chordName);
    if (chordName.isNotEmpty())
        state.chord = ChordEntry { chordName, readInt (tree, Keys::chordRoot, 0),
                                   (PitchClassMask) (readInt (tree, Keys::chordPitchClasses, 0) & 0xffff) };

    state.nextChordSettings = readStoredText (tree, Keys::nextChordSettings);
    state.tablature = readStoredText (tree, Keys::tablature);

    const auto nodes = readStoredText (tree, Keys::sketchpadNodes);
    if (nodes.isNotEmpty())
        state.sketchpadNodes = readSketchpadNodes (nodes);

    state.sketchpadNodeIndex = readInt (tree, Keys::sketchpadNodeIndex, 0);
    return state;
}

// What a save writes, copied from the processor in one go.
struct SavedFields
{
    juce::String scaleClassName;
    int scaleRoot = 0;
    std::optional<int> scaleRootIndex, scaleClassIndex, sketchpadNodeIndex;
    juce::String outputsSettings;
    ChordEntry chord;
    juce::String nextChordSettings;
    juce::String tablature;
    juce::Array<SketchpadNode> sketchpadNodes;
};

std::optional<int> indexOf (juce::AudioParameterChoice* parameter)
{
    return parameter != nullptr ? std::optional<int> (parameter->getIndex()) : std::nullopt;
}
} // namespace

void OrvelleProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto openedIds = getOpenMidiOutputIds();
    // The devices the process last listed: saving makes no call into the devices, once any
    // list is known.
    const auto presentDevices = midiDevices->getKnownDevices();

    SavedFields fields;
    {
        const juce::ScopedLock lock (stateLock);
        fields = { currentScaleClassName, currentScaleRoot, indexOf (getScaleRootParameter()),
                   indexOf (getScaleClassParameter()), indexOf (sketchpadNodeParameter),
                   midiOutputsSettings, { currentChordName, currentChordRoot, currentChordBitmask },
                   nextChordSettings, tablature, sketchpadNodes };
    }

    juce::ValueTree tree ("OrvelleState");
    const auto set = [&tree] (const juce::Identifier& name, const juce::var& value) { tree.setProperty (name, value, nullptr); };

    // A text the restore would refuse is not written; only a generated one (the nodes, or
    // settings rewritten by a restore) can get that long.
    const auto setText = [&] (const juce::Identifier& name, const juce::String& text)
    {
        if (fitsPageTextLimit (text))
            set (name, text);
        else
            logOverLongText ("Not saved:", name, text);
    };

    setText (Keys::scaleName, fields.scaleClassName);
    set (Keys::root, fields.scaleRoot);
    if (fields.scaleRootIndex)
        set (Keys::paramScaleRoot, *fields.scaleRootIndex);
    if (fields.scaleClassIndex)
        set (Keys::paramScaleClass, *fields.scaleClassIndex);

    juce::StringArray savedOutputIds;
    for (const auto& identifier : openedIds)
        if (savedOutputIds.size() < maxSavedDevices && isSavableDeviceText (identifier))
            savedOutputIds.add (identifier);
    set (Keys::midiOutputCount, savedOutputIds.size());
    for (int i = 0; i < savedOutputIds.size(); ++i)
        set (indexed (Keys::midiOutput, i), savedOutputIds[i]);

    juce::Array<juce::MidiDeviceInfo> savedDevices;
    for (const auto& device : presentDevices)
        if (savedDevices.size() < maxSavedDevices && isSavableDeviceText (device.identifier) && isSavableDeviceText (device.name))
            savedDevices.add (device);
    set (Keys::midiDeviceMapCount, savedDevices.size());
    for (int i = 0; i < savedDevices.size(); ++i)
    {
        set (indexed (Keys::midiDeviceId, i), savedDevices[i].identifier);
        set (indexed (Keys::midiDeviceName, i), savedDevices[i].name);
    }

    if (fields.outputsSettings.isNotEmpty())
        setText (Keys::midiOutputsSettings, fields.outputsSettings);
    if (fields.chord.name.isNotEmpty() && fitsPageTextLimit (fields.chord.name))
    {
        set (Keys::chordName, fields.chord.name);
        set (Keys::chordRoot, fields.chord.root);
        set (Keys::chordPitchClasses, (int) fields.chord.pitchClassMask);
    }
    else if (fields.chord.name.isNotEmpty())
    {
        logOverLongText ("Not saved:", Keys::chordName, fields.chord.name);
    }
    if (fields.nextChordSettings.isNotEmpty())
        setText (Keys::nextChordSettings, fields.nextChordSettings);
    if (fields.tablature.isNotEmpty())
        setText (Keys::tablature, fields.tablature);
    if (! fields.sketchpadNodes.isEmpty())
        setText (Keys::sketchpadNodes, writeSketchpadNodes (fields.sketchpadNodes));
    if (fields.sketchpadNodeIndex)
        set (Keys::sketchpadNodeIndex, *fields.sketchpadNodeIndex);

    juce::MemoryOutputStream stream (destData, false);
    tree.writeToStream (stream);
}

void OrvelleProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // JUCE's reader accepts much that this processor never wrote, and trusts the counts
    // it finds; only a well-formed tree and nothing else is read. A refused state is lost to
    // the user, so the log says so.
    if (sizeInBytes > maxSavedStateBytes)
    {
        diagLog ("[State] Not restored: " + juce::String (sizeInBytes) + " bytes, over the limit of "
                 + juce::String (maxSavedStateBytes) + " bytes");
        return;
    }
    if (sizeInBytes < 0 || ! isWellFormedValueTreeStream (data, (size_t) sizeInBytes, maxSavedStateProperties))
    {
        diagLog ("[State] Not restored: " + juce::String (sizeInBytes) + " bytes that are no well-formed state of at most "
                 + juce::String (maxSavedStateProperties) + " properties");
        return;
    }

    const auto tree = juce::ValueTree::readFromData (data, (size_t) sizeInBytes);
    if (! tree.isValid())
        return;

    auto restored = readRestoredState (tree, *midiDevices);

    for (auto& identifier : restored.outputsToOpen)
        openMidiOutput (identifier);

    const juce::ScopedLock lock (stateLock);

    currentScaleClassName = restored.scaleClassName;
    currentScaleRoot = restored.scaleRoot;
    assignIndex (getScaleRootParameter(), restored.scaleRootIndex, numScaleRoots);
    assignIndex (getScaleClassParameter(), restored.scaleClassIndex, numScaleClasses);

    if (restored.outputsSettings)
    {
        midiOutputsSettings = *restored.outputsSettings;
        outputConfigs.swapWith (restored.outputConfigs);
    }

    if (restored.chord)
    {
        currentChordName = restored.chord->name;
        currentChordRoot = restored.chord->root;
        currentChordBitmask = restored.chord->pitchClassMask;
    }

    if (restored.nextChordSettings.isNotEmpty())
        nextChordSettings = restored.nextChordSettings;
    if (restored.tablature.isNotEmpty())
        tablature = restored.tablature;
    if (restored.sketchpadNodes)
        sketchpadNodes.swapWith (*restored.sketchpadNodes);

    if (assignIndex (sketchpadNodeParameter, restored.sketchpadNodeIndex, maxSketchpadNodes + 1))
        lastSketchpadIndex = restored.sketchpadNodeIndex;

    prepareForAudioThread();

    // An open editor sends its page the restored texts, and refuses the page's reports of
    // them until it has.
    stateRestoreCount.fetch_add (1);
}
} // namespace kestrune
