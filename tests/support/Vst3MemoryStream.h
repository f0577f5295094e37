/*
 * Implements both VST3 stream interfaces over a byte vector with one read/write position. Reads
 * copy from the position; writes grow the vector and move the position to the end of what was
 * written. Seek, tell and the size calls keep the position between 0 and the size. queryInterface
 * hands out either interface under one shared reference count, which only counts and never frees
 * the object.
 */
#pragma once

#include <pluginterfaces/base/ibstream.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kestrune::testing_support
{
// A host's stream over bytes in memory, to hand a VST3 component a saved state
// (IComponent::setState) or to take one from it (getState). It tells its size, as Ardour's
// stream does, so JUCE's wrapper reads it the way it does in Ardour. It lives on the
// caller's stack; the reference count only has to stay balanced.
class Vst3MemoryStream final : public Steinberg::IBStream, public Steinberg::ISizeableStream
{
public:
    Vst3MemoryStream() = default;
    Vst3MemoryStream (const void* data, std::size_t size)
        : bytes (static_cast<const std::uint8_t*> (data), static_cast<const std::uint8_t*> (data) + size) {}

    const std::vector<std::uint8_t>& getBytes() const { return bytes; }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** object) override
    {
        using Steinberg::FUnknownPrivate::iidEqual;
        // ISizeableStream is checked first so that a caller asking for it gets the size interface.
        // FUnknown maps to the IBStream base because a single base pointer has to be chosen for
        // it.
        if (iidEqual (iid, Steinberg::ISizeableStream::iid))
            *object = static_cast<Steinberg::ISizeableStream*> (this);
        else if (iidEqual (iid, Steinberg::IBStream::iid) || iidEqual (iid, Steinberg::FUnknown::iid))
            *object = static_cast<Steinberg::IBStream*> (this);
        else
        {
            *object = nullptr;
            return Steinberg::kNoInterface;
        }
        // Each successful query adds a reference, because the caller releases what it received.
        addRef();
        return Steinberg::kResultOk;
    }

    Steinberg::uint32 PLUGIN_API addRef() override { return ++references; }
    // The count starts at 1, and reaching zero frees nothing, because the object lives on the
    // caller's stack.
    Steinberg::uint32 PLUGIN_API release() override { return --references; }

    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override
    {
        const auto available = (std::int64_t) bytes.size() - position;
        // count = clamp(available, 0, max(numBytes, 0)). With 10 bytes at position 8, a request
        // for 4 reads 2. At the end, or with a negative request, it reads 0 and still returns
        // kResultOk.
        const auto count = (Steinberg::int32) std::clamp<std::int64_t> (available, 0, std::max<Steinberg::int32> (numBytes, 0));
        if (count > 0)
            std::memcpy (buffer, bytes.data() + position, (std::size_t) count);
        position += count;
        if (numBytesRead != nullptr)
            *numBytesRead = count;
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API write (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesWritten) override
    {
        if (numBytes < 0)
            return Steinberg::kInvalidArgument;
        // A write that runs past the end grows the vector: with 4 bytes, writing 5 at position 2
        // grows it to 7.
        const auto end = (std::size_t) position + (std::size_t) numBytes;
        if (end > bytes.size())
            bytes.resize (end);
        if (numBytes > 0)
            std::memcpy (bytes.data() + position, buffer, (std::size_t) numBytes);
        position = (std::int64_t) end;
        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 offset, Steinberg::int32 mode, Steinberg::int64* result) override
    {
        // Any mode other than set and current counts from the end. The target is clamped to
        // 0..size, so seeking past either end stops there instead of failing.
        const std::int64_t origin = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : (std::int64_t) bytes.size();
        position = std::clamp<std::int64_t> (origin + offset, 0, (std::int64_t) bytes.size());
        if (result != nullptr)
            *result = position;
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* result) override
    {
        if (result == nullptr)
            return Steinberg::kInvalidArgument;
        *result = position;
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API getStreamSize (Steinberg::int64& size) override
    {
        size = (Steinberg::int64) bytes.size();
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API setStreamSize (Steinberg::int64 size) override
    {
        if (size < 0)
            return Steinberg::kInvalidArgument;
        bytes.resize ((std::size_t) size);
        // Shrinking pulls the position back to the new end, so a later read finds nothing and a
        // later write appends.
        position = std::min<std::int64_t> (position, size);
        return Steinberg::kResultOk;
    }

private:
    std::vector<std::uint8_t> bytes;
    std::int64_t position = 0;
    Steinberg::uint32 references = 1;
};
} // namespace kestrune::testing_support
