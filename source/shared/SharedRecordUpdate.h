#pragma once

#include <cstdint>

namespace kestrune
{
// One update of the shared record, or several merged into one. Its fields come in groups
// that are written together (a chord's root and mask, say); each group carries the stamp
// of the update that set it, the order of updates in this process, so that merging and
// writing always keep the latest value of a group, whichever way the updates travelled.
struct SharedRecordUpdate
{
    enum Group : unsigned
    {
        scaleGroup,
        chordGroup,
        nameGroup,
        bpmGroup,
        groupCount,
    };

    static constexpr unsigned bit (Group group) { return 1u << group; }
    static constexpr unsigned scaleFields = 1u << scaleGroup, chordFields = 1u << chordGroup,
                              nameField = 1u << nameGroup, bpmField = 1u << bpmGroup;

    unsigned fields = 0;
    std::int32_t scaleRoot = 0, scaleClass = 0, chordRoot = 0, bpmTimes100 = 0;
    std::uint16_t chordBitmask = 0;
    char chordName[32] = {};

    std::uint64_t stamps[groupCount] = {};
    std::uint64_t updates = 1; // how many updates this one stands for

    bool has (Group group) const noexcept { return (fields & bit (group)) != 0; }

    // Takes each group that is newer in the other; counts its updates too.
    void merge (const SharedRecordUpdate& other) noexcept
    {
        for (unsigned g = 0; g < groupCount; ++g)
        {
            const auto group = (Group) g;
            if (! other.has (group) || (has (group) && other.stamps[g] <= stamps[g]))
                continue;
            fields |= bit (group);
            stamps[g] = other.stamps[g];
            switch (group)
            {
                case scaleGroup: scaleRoot = other.scaleRoot; scaleClass = other.scaleClass; break;
                case chordGroup: chordRoot = other.chordRoot; chordBitmask = other.chordBitmask; break;
                case nameGroup: for (unsigned i = 0; i < sizeof (chordName); ++i) chordName[i] = other.chordName[i]; break;
                case bpmGroup: bpmTimes100 = other.bpmTimes100; break;
                case groupCount: break;
            }
        }
        updates += other.updates;
    }
};
} // namespace kestrune
