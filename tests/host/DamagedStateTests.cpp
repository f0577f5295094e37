// A host hands the VST3 component the bytes it kept in its project through
// IComponent::setState, and JUCE's wrapper takes its private data off their end before the
// plug-in sees them. Damaged bytes must be refused (one "[State] Not restored" line in the
// diagnostic log, nothing changed) or loaded, and never crash or stall the host.

#include "HostedPlugin.h"
#include "support/LogFileLines.h"
#include "support/Vst3MemoryStream.h"

#include <pluginterfaces/vst/ivstcomponent.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

namespace
{
using namespace Steinberg;
using kestrune::testing_support::Vst3MemoryStream;

Vst::IComponent& componentOf (juce::AudioPluginInstance& instance)
{
    struct Visitor : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = static_cast<Vst::IComponent*> (client.getIComponentPtr()); }
        Vst::IComponent* component = nullptr;
    } visitor;
    instance.getExtensions (visitor);
    return *visitor.component;
}

void setComponentState (Vst::IComponent& component, const juce::MemoryBlock& bytes)
{
    Vst3MemoryStream stream (bytes.getData(), bytes.getSize());
    component.setState (&stream);
}

juce::MemoryBlock componentState (Vst::IComponent& component)
{
    Vst3MemoryStream stream;
    component.getState (&stream);
    return { stream.getBytes().data(), stream.getBytes().size() };
}

// JUCE's wrapper saves [plug-in's tree][int64 0][private data][int64 its size]["JUCEPrivateData"].
constexpr size_t magicSize = 15;
constexpr size_t sizeFieldBytes = 8;

struct StateParts
{
    juce::MemoryBlock tree, privateData;
};

StateParts partsOf (const juce::MemoryBlock& state)
{
    const auto* bytes = static_cast<const char*> (state.getData());
    const auto sizeField = state.getSize() - magicSize - sizeFieldBytes;
    const auto privateSize = (size_t) juce::ByteOrder::littleEndianInt64 (bytes + sizeField);
    const auto treeSize = sizeField - privateSize - sizeFieldBytes;
    return { { bytes, treeSize }, { bytes + treeSize + sizeFieldBytes, privateSize } };
}

juce::MemoryBlock int64Bytes (juce::int64 value)
{
    const auto littleEndian = juce::ByteOrder::swapIfBigEndian ((juce::uint64) value);
    return { &littleEndian, sizeof (littleEndian) };
}

// A state laid out as the wrapper writes it, with a trailer size of one's choosing.
juce::MemoryBlock stateOf (const juce::MemoryBlock& tree, const juce::MemoryBlock& privateData, juce::int64 claimedPrivateSize)
{
    juce::MemoryBlock state (tree);
    state.append (int64Bytes (0).getData(), sizeFieldBytes);
    state.append (privateData.getData(), privateData.getSize());
    state.append (int64Bytes (claimedPrivateSize).getData(), sizeFieldBytes);
    state.append ("JUCEPrivateData", magicSize);
    return state;
}

juce::MemoryBlock stateOf (const juce::MemoryBlock& tree, const juce::MemoryBlock& privateData)
{
    return stateOf (tree, privateData, (juce::int64) privateData.getSize());
}

juce::MemoryBlock bytesOf (std::initializer_list<int> values)
{
    juce::MemoryBlock block;
    for (const int value : values)
        block.append (&value, 1);
    return block;
}

juce::MemoryBlock privateDataWithBypass (bool bypassed)
{
    juce::ValueTree tree ("JUCEPrivateData");
    tree.setProperty ("Bypass", bypassed, nullptr);
    juce::MemoryOutputStream stream;
    tree.writeToStream (stream);
    return stream.getMemoryBlock();
}

// Private data of trees nested this deep, each "a" with no properties and one child.
juce::MemoryBlock nestedPrivateData (int depth)
{
    juce::MemoryOutputStream stream; // grows in steps, unlike MemoryBlock::append
    for (int i = 0; i < depth; ++i)
        stream.write ("a\0\0\1\1", 5);
    stream.write ("a\0\0\0", 4);
    return stream.getMemoryBlock();
}

enum class Outcome
{
    refused,
    loaded,
    either
};

struct Damage
{
    juce::String name;
    juce::MemoryBlock bytes;
    Outcome expected;
};

std::vector<Damage> damagedStates (const juce::MemoryBlock& saved)
{
    const auto parts = partsOf (saved);
    const auto stateSize = (juce::int64) saved.getSize();
    const auto privateSize = (juce::int64) parts.privateData.getSize();
    std::vector<Damage> cases;

    cases.push_back ({ "as saved", saved, Outcome::loaded });
    cases.push_back ({ "the tree alone, as an older JUCE saved it", parts.tree, Outcome::loaded });

    const std::pair<const char*, juce::int64> trailerSizes[] = {
        { "huge", std::numeric_limits<juce::int64>::max() },
        { "negative", -1 },
        { "most negative", std::numeric_limits<juce::int64>::min() },
        { "exactly the state", stateSize },
        { "one more than the state", stateSize + 1 },
        { "all bytes in front of the size", stateSize - (juce::int64) (magicSize + sizeFieldBytes) },
        { "all bytes in front of the size but a zero's room", stateSize - (juce::int64) (magicSize + 2 * sizeFieldBytes) },
        { "one more than the private data", privateSize + 1 },
        { "one less than the private data", privateSize - 1 },
        { "zero", 0 },
    };
    for (const auto& [name, claimed] : trailerSizes)
        cases.push_back ({ juce::String ("trailer size ") + name, stateOf (parts.tree, parts.privateData, claimed), Outcome::refused });

    // Cut at every byte: only the cut that leaves the tree alone leaves a state.
    for (size_t length = 1; length < saved.getSize(); ++length)
        cases.push_back ({ "cut to " + juce::String ((int) length) + " bytes", { saved.getData(), length },
                           length == parts.tree.getSize() ? Outcome::loaded : Outcome::refused });

    // The tree cut at every byte in front of an intact trailer; at 0 the plug-in gets no bytes.
    for (size_t length = 0; length < parts.tree.getSize(); ++length)
        cases.push_back ({ "tree cut to " + juce::String ((int) length) + " bytes before the trailer",
                           stateOf ({ parts.tree.getData(), length }, parts.privateData), Outcome::refused });

    for (size_t bit = 0; bit < saved.getSize() * 8; ++bit)
    {
        auto flipped = saved;
        static_cast<char*> (flipped.getData())[bit / 8] ^= (char) (1 << (bit % 8));
        cases.push_back ({ "bit " + juce::String ((int) bit) + " flipped", flipped, Outcome::either });
    }

    // A valid tree behind which the private data, with a size that fits, is hostile: JUCE's
    // tree reader would reserve memory for two billion children, loop over two billion
    // properties, or follow the nesting until the stack ends. The plug-in's state loads.
    const std::pair<const char*, juce::MemoryBlock> hostilePrivateData[] = {
        { "two billion children", bytesOf ({ 'a', 0, 0, 4, 0xff, 0xff, 0xff, 0x7f, 'a', 0, 0, 0 }) },
        { "two billion properties", bytesOf ({ 'a', 0, 4, 0xff, 0xff, 0xff, 0x7f, 0 }) },
        { "trees nested 200000 deep", nestedPrivateData (200000) },
        { "bytes that are no tree", bytesOf ({ 'h', 'e', 'l', 'l', 'o' }) },
    };
    for (const auto& [name, privateData] : hostilePrivateData)
        cases.push_back ({ juce::String ("private data of ") + name, stateOf (parts.tree, privateData), Outcome::loaded });

    return cases;
}

// The "[State] Not restored" lines the diagnostic log gains.
class RefusalLines
{
public:
    RefusalLines() { countNew(); }

    int countNew()
    {
        int count = 0;
        for (const auto& line : kestrune::testing_support::readLogLines (logFile, readUpTo, &readUpTo))
            if (line.find ("[State] Not restored") != std::string::npos)
                ++count;
        return count;
    }

    // Lines of the message thread are written before the call returns; the wait is only a
    // margin for a slow file system.
    int waitForNew (int expected)
    {
        int count = countNew();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        while (count < expected && std::chrono::steady_clock::now() < deadline)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
            count += countNew();
        }
        return count;
    }

private:
    const juce::File logFile { scratchFolder.getChildFile ("Desktop").getChildFile ("kestrune-diag.log") };
    std::int64_t readUpTo = 0;
};
// A suite of its own, so that ctest runs it as a test of its own.
struct StateFromTheHost : HostedPlugin
{
};
} // namespace

TEST_F (StateFromTheHost, DamagedBytesAreRefusedOrLoadedNeverCrash)
{
    ASSERT_FALSE (types.isEmpty());
    auto source = createInstance();
    auto target = createInstance();
    ASSERT_TRUE (source != nullptr && target != nullptr);
    findParameter (*source, "Scale Root")->setValueNotifyingHost (5.0f / 11.0f);
    findParameter (*source, "Scale Class")->setValueNotifyingHost (3.0f / 6.0f);

    auto& component = componentOf (*target);
    const auto saved = componentState (componentOf (*source));
    const auto untouched = componentState (component);
    ASSERT_NE (saved, untouched);
    ASSERT_EQ (partsOf (saved).privateData, privateDataWithBypass (false));

    RefusalLines refusals;
    int loadedCount = 0, refusedCount = 0;
    for (const auto& damage : damagedStates (saved))
    {
        setComponentState (component, damage.bytes);
        const auto after = componentState (component);
        const bool loaded = after != untouched;

        if (loaded)
            EXPECT_EQ (refusals.countNew(), 0) << damage.name << ": loaded, and also refused";
        else
            EXPECT_EQ (refusals.waitForNew (1), 1) << damage.name << ": neither loaded nor refused with one line";

        if (damage.expected != Outcome::either)
            EXPECT_EQ (loaded, damage.expected == Outcome::loaded) << damage.name;

        if (loaded)
        {
            ++loadedCount;
            setComponentState (component, untouched);
            ASSERT_EQ (componentState (component), untouched) << "after " << damage.name;
        }
        else
        {
            ++refusedCount;
        }
    }
    // Of the flipped bits, those inside texts and numbers load, the others are refused.
    std::printf ("damaged states: %d loaded, %d refused\n", loadedCount, refusedCount);
}

// The private data the wrapper writes still carries bypass both ways.
TEST_F (StateFromTheHost, BypassComesBackFromTheWrappersPrivateData)
{
    ASSERT_FALSE (types.isEmpty());
    auto target = createInstance();
    ASSERT_NE (target, nullptr);
    auto& component = componentOf (*target);
    const auto tree = partsOf (componentState (component)).tree;

    for (const bool bypassed : { true, false })
    {
        setComponentState (component, stateOf (tree, privateDataWithBypass (bypassed)));
        EXPECT_EQ (partsOf (componentState (component)).privateData, privateDataWithBypass (bypassed)) << bypassed;
    }
}
