#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace kestrune
{
// A set of MIDI note numbers 0..127 in fixed storage, visited in ascending order. Copying
// or changing it never allocates, so the audio thread can keep the sounding notes in it.
class NoteSet
{
public:
    NoteSet() = default;
    NoteSet (std::initializer_list<int> notes) noexcept
    {
        for (int note : notes)
            insert (note);
    }

    // Numbers outside 0..127 are not notes and are ignored.
    void insert (int note) noexcept
    {
        if (note >= 0 && note < 128)
            bits[note >> 6] |= std::uint64_t (1) << (note & 63);
    }

    bool contains (int note) const noexcept
    {
        return note >= 0 && note < 128 && (bits[note >> 6] & (std::uint64_t (1) << (note & 63))) != 0;
    }

    bool empty() const noexcept { return (bits[0] | bits[1]) == 0; }
    bool operator== (const NoteSet& other) const noexcept { return bits[0] == other.bits[0] && bits[1] == other.bits[1]; }
    bool operator!= (const NoteSet& other) const noexcept { return ! (*this == other); }

    class Iterator
    {
    public:
        Iterator (const NoteSet& s, int n) noexcept : set (&s), note (n) { skip(); }
        int operator*() const noexcept { return note; }
        Iterator& operator++() noexcept
        {
            ++note;
            skip();
            return *this;
        }
        bool operator!= (const Iterator& other) const noexcept { return note != other.note; }

    private:
        void skip() noexcept
        {
            while (note < 128 && ! set->contains (note))
                ++note;
        }
        const NoteSet* set;
        int note;
    };

    Iterator begin() const noexcept { return Iterator (*this, 0); }
    Iterator end() const noexcept { return Iterator (*this, 128); }

private:
    std::uint64_t bits[2] {};
};
} // namespace kestrune
