#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrune
{
// The record other processes read from the shared memory "OrvelleSharedState".
// Its layout is a format between processes: little-endian, exactly 80 bytes.
struct SharedScaleData
{
    std::uint64_t version;      // odd while an update is written, +2 per update (SharedState.h)
    std::int32_t scaleRoot;     // 0..11, 0 = C
    std::int32_t scaleClass;    // 0..6 (Acoustic .. Whole Tone)
    std::int32_t chordRoot;
    std::uint16_t chordBitmask; // bit i = pitch class i
    char chordName[32];         // UTF-8, at most 31 bytes, zero-filled
    std::uint8_t reserved1[2];
    std::int32_t bpmTimes100;   // tempo * 100, truncated
    std::uint8_t reserved2[20];
};

static_assert (sizeof (SharedScaleData) == 80, "SharedScaleData must stay 80 bytes");
static_assert (offsetof (SharedScaleData, version) == 0);
static_assert (offsetof (SharedScaleData, scaleRoot) == 8);
static_assert (offsetof (SharedScaleData, scaleClass) == 12);
static_assert (offsetof (SharedScaleData, chordRoot) == 16);
static_assert (offsetof (SharedScaleData, chordBitmask) == 20);
static_assert (offsetof (SharedScaleData, chordName) == 22);
static_assert (offsetof (SharedScaleData, reserved1) == 54);
static_assert (offsetof (SharedScaleData, bpmTimes100) == 56);
static_assert (offsetof (SharedScaleData, reserved2) == 60);

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
 #error "SharedScaleData is stored little-endian; this build target is not"
#endif
} // namespace kestrune
