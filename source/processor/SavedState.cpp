/*
 * Saves and restores the processor's state as a flat ValueTree named "OrvelleState". A save copies
 * the fields under stateLock and then writes each one as a property. Lists use a count key plus
 * indexed keys such as "midiOutput0". A restore checks the block's size and stream form, reads and
 * validates everything into a RestoredState without touching the processor, and opens the saved
 * outputs. Only then does it take stateLock to assign the fields and call prepareForAudioThread.
 * Keys absent from the tree leave the processor's current values in place, except the scale name,
 * root and class, which fall back to defaults.
 */
#include "processor/OrvelleProcessor.h"

#include "processor/HostParameters.h"
#include "processor/OutputRoutes.h"
#include "processor/PageJson.h"
#include "processor/PageLists.h"
#include "processor/TreeStreamCheck.h"

#include <map>
#include <optional>

namespace
{
// Far beyond any state this processor writes; larger blocks are not read at all.
constexpr int maxSavedStateBytes = 64 * 1024 * 1024;

namespace Keys
{
// These are the stored property names; renaming one makes states already saved lose that value.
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

// indexed ("midiOutput", 2) gives "midiOutput2".
juce::Identifier indexed (const char* stem, int i) { return juce::String (stem) + juce::String (i); }

juce::String readText (const juce::ValueTree& tree, const juce::Identifier& name) { return tree.getProperty (name).toString(); }
int readInt (const juce::ValueTree& tree, const juce::Identifier& name, int defaultValue)
{
    // The default applies only when the property is absent. PageJson::toInt saturates out-of-range
    // doubles and reads a numeric string, so a stored "12" gives 12.
    return PageJson::toInt (tree.getProperty (name, defaultValue));
}

// An indexed count only comes from damaged data when it exceeds the properties present.
int readCount (const juce::ValueTree& tree, const char* name)
{
    // A count of 1,000,000 in a tree of 20 properties gives 20, and a negative count gives 0, so
    // the indexed loops stay bounded.
    return juce::jlimit (0, tree.getNumProperties(), readInt (tree, name, 0));
}

juce::AudioParameterChoice* findSketchpadNodeParameter (juce::AudioProcessorValueTreeState& parameters)
{
    // Gives null when no parameter has that id or it is not a choice parameter.
    return dynamic_cast<juce::AudioParameterChoice*> (parameters.getParameter (ParameterIds::sketchpadNode));
}

// Assigns a choice index when it lies in 0..numChoices-1 (the host hears of a change).
bool assignIndex (juce::AudioParameterChoice* parameter, int index, int numChoices)
{
    // The return value tells the caller whether the index was taken; the restore uses it to decide
    // whether to update lastSketchpadIndex.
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
    // PageJson::parse refuses texts that JUCE's reader would mishandle, so those come back
    // unchanged as well.
    auto parsed = PageJson::parse (settings);
    auto* elements = parsed.getArray();
    if (elements == nullptr)
        return settings;

    // Built from the device map written by the last save; if an id appears twice, the later name
    // wins.
    std::map<juce::String, juce::String> savedNameById;
    for (int i = 0, m = readCount (tree, Keys::midiDeviceMapCount); i < m; ++i)
    {
        const auto identifier = readText (tree, indexed (Keys::midiDeviceId, i));
        const auto name = readText (tree, indexed (Keys::midiDeviceName, i));
        if (identifier.isNotEmpty() && name.isNotEmpty())
            savedNameById[identifier] = name;
    }

    std::map<juce::String, juce::String> presentIdByName;
    // When two present devices share a name, the later one's identifier is used.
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
        // If the saved id "A" was named "Synth" and "Synth" now has the id "B", the route gets
        // "B". Routes whose device has no present namesake keep their old id.
        if (presentId != presentIdByName.end() && presentId->second != identifier)
            route->setProperty ("outputPortId", presentId->second);
    }

    // The array is written out again in JUCE's layout even when no route changed, so the result
    // need not match the input text.
    return juce::JSON::toString (parsed);
}

// Everything a restore takes over, read and checked before the processor is touched.
struct RestoredState
{
    juce::String scaleClassName;
    int scaleRoot = 0;
    int scaleRootIndex = 0;
    // The defaults here are the same values readRestoredState passes as defaults when the key is
    // absent.
    int scaleClassIndex = 1;
    juce::StringArray outputsToOpen;
    // nullopt means no settings were saved, and the restore then keeps the current settings and
    // routes. An empty text is never stored here.
    std::optional<juce::String> outputsSettings;
    juce::Array<OutputConfig> outputConfigs;
    std::optional<ChordEntry> chord;
    juce::String nextChordSettings;
    juce::String tablature;
    // nullopt when nothing was saved or the saved text is not an array, so the current nodes stay.
    std::optional<juce::Array<SketchpadNode>> sketchpadNodes;
    int sketchpadNodeIndex = 0;
};

// midiDevices is only asked for its device list, which is used for remapping; processor fields are
// not read or written here.
RestoredState readRestoredState (const juce::ValueTree& tree, MidiDevices& midiDevices)
{
    RestoredState state;
    state.scaleClassName = tree.getProperty (Keys::scaleName, "major").toString();
    state.scaleRoot = readInt (tree, Keys::root, 0);
    state.scaleRootIndex = readInt (tree, Keys::paramScaleRoot, 0);
    state.scaleClassIndex = readInt (tree, Keys::paramScaleClass, 1);

    // Empty identifiers are skipped, and the saved order is kept.
    for (int i = 0, n = readCount (tree, Keys::midiOutputCount); i < n; ++i)
    {
        const auto identifier = readText (tree, indexed (Keys::midiOutput, i));
        if (identifier.isNotEmpty())
            state.outputsToOpen.add (identifier);
    }

    const auto settings = readText (tree, Keys::midiOutputsSettings);
    if (settings.isNotEmpty())
    {
        // Routes are built from the remapped text, so outputConfigs and the stored settings text
        // agree on port ids.
        state.outputsSettings = remapOutputPortIds (settings, tree, midiDevices.getAvailableDevices());
        state.outputConfigs = readOutputConfigs (*state.outputsSettings);
    }

    const auto chordName = readText (tree, Keys::chordName);
    if (chordName.isNotEmpty())
        state.chord = ChordEntry { chordName, readInt (tree, Keys::chordRoot, 0),
                                   (PitchClassMask) (readInt (tree, Keys::chordPitchClasses, 0) & 0xffff) };

    state.nextChordSettings = readText (tree, Keys::nextChordSettings);
    state.tablature = readText (tree, Keys::tablature);

    const auto nodes = readText (tree, Keys::sketchpadNodes);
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

// The open output ids and the device list are gathered before stateLock is taken.
void OrvelleProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto openedIds = getOpenMidiOutputIds();
    const auto presentDevices = midiDevices->getAvailableDevices();

    SavedFields fields;
    {
        // One locked copy keeps the saved fields consistent with one another.
        const juce::ScopedLock lock (stateLock);
        fields = { currentScaleClassName, currentScaleRoot, indexOf (getScaleRootParameter()),
                   indexOf (getScaleClassParameter()), indexOf (findSketchpadNodeParameter (parameters)),
                   midiOutputsSettings, { currentChordName, currentChordRoot, currentChordBitmask },
                   nextChordSettings, tablature, sketchpadNodes };
    }

    juce::ValueTree tree ("OrvelleState");
    const auto set = [&tree] (const juce::Identifier& name, const juce::var& value) { tree.setProperty (name, value, nullptr); };

    set (Keys::scaleName, fields.scaleClassName);
    set (Keys::root, fields.scaleRoot);
    // Parameter indices are written only when the parameter exists, and a missing key restores as
    // 0, 1 or 0.
    if (fields.scaleRootIndex)
        set (Keys::paramScaleRoot, *fields.scaleRootIndex);
    if (fields.scaleClassIndex)
        set (Keys::paramScaleClass, *fields.scaleClassIndex);

    // The count is written together with its indexed entries, and readCount bounds the restore's
    // loop by it.
    set (Keys::midiOutputCount, openedIds.size());
    for (int i = 0; i < openedIds.size(); ++i)
        set (indexed (Keys::midiOutput, i), openedIds[i]);

    // Every present device is recorded, not only the opened ones, so that a later restore can map
    // routes by name.
    set (Keys::midiDeviceMapCount, presentDevices.size());
    for (int i = 0; i < presentDevices.size(); ++i)
    {
        set (indexed (Keys::midiDeviceId, i), presentDevices[i].identifier);
        set (indexed (Keys::midiDeviceName, i), presentDevices[i].name);
    }

    // Empty values are not written, so restoring this state leaves the processor's matching values
    // as they are.
    if (fields.outputsSettings.isNotEmpty())
        set (Keys::midiOutputsSettings, fields.outputsSettings);
    if (fields.chord.name.isNotEmpty())
    {
        set (Keys::chordName, fields.chord.name);
        set (Keys::chordRoot, fields.chord.root);
        // The mask is stored as an int, and the restore keeps its low 16 bits.
        set (Keys::chordPitchClasses, (int) fields.chord.pitchClassMask);
    }
    if (fields.nextChordSettings.isNotEmpty())
        set (Keys::nextChordSettings, fields.nextChordSettings);
    if (fields.tablature.isNotEmpty())
        set (Keys::tablature, fields.tablature);
    if (! fields.sketchpadNodes.isEmpty())
        set (Keys::sketchpadNodes, writeSketchpadNodes (fields.sketchpadNodes));
    if (fields.sketchpadNodeIndex)
        set (Keys::sketchpadNodeIndex, *fields.sketchpadNodeIndex);

    // With false the stream writes from the start of destData, replacing what it held.
    juce::MemoryOutputStream stream (destData, false);
    tree.writeToStream (stream);
}

void OrvelleProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // JUCE's reader accepts much that this processor never wrote, and trusts the counts
    // it finds; only a well-formed tree and nothing else is read.
    if (! juce::isPositiveAndNotGreaterThan (sizeInBytes, maxSavedStateBytes)
        || ! isWellFormedValueTreeStream (data, (size_t) sizeInBytes))
        return;

    const auto tree = juce::ValueTree::readFromData (data, (size_t) sizeInBytes);
    if (! tree.isValid())
        return;

    // Reading and remapping finish before any processor field changes, so a restore that stops
    // early leaves nothing half-assigned.
    auto restored = readRestoredState (tree, *midiDevices);

    // The outputs are opened before stateLock is taken.
    for (auto& identifier : restored.outputsToOpen)
        openMidiOutput (identifier);

    const juce::ScopedLock lock (stateLock);

    currentScaleClassName = restored.scaleClassName;
    currentScaleRoot = restored.scaleRoot;
    // An index outside 0..numChoices-1 leaves the parameter unchanged.
    assignIndex (getScaleRootParameter(), restored.scaleRootIndex, numScaleRoots);
    assignIndex (getScaleClassParameter(), restored.scaleClassIndex, numScaleClasses);

    if (restored.outputsSettings)
    {
        midiOutputsSettings = *restored.outputsSettings;
        // A swap is used because restored is discarded afterwards.
        outputConfigs.swapWith (restored.outputConfigs);
    }

    if (restored.chord)
    {
        currentChordName = restored.chord->name;
        currentChordRoot = restored.chord->root;
        currentChordBitmask = restored.chord->pitchClassMask;
    }

    // An empty text means the key was absent, so the current value is kept.
    if (restored.nextChordSettings.isNotEmpty())
        nextChordSettings = restored.nextChordSettings;
    if (restored.tablature.isNotEmpty())
        tablature = restored.tablature;
    if (restored.sketchpadNodes)
        sketchpadNodes.swapWith (*restored.sketchpadNodes);

    // The parameter has maxSketchpadNodes + 1 choices, so 0..10 is accepted. An index of 11
    // changes neither the parameter nor lastSketchpadIndex.
    if (assignIndex (findSketchpadNodeParameter (parameters), restored.sketchpadNodeIndex, maxSketchpadNodes + 1))
        lastSketchpadIndex = restored.sketchpadNodeIndex;

    // Runs last, still under stateLock, once every field holds its restored value.
    prepareForAudioThread();
}
