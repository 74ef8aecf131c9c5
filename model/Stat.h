#pragma once

#include <cstdint>

namespace orvane {

// IEEE C37.118 STAT word: the bits that a simulated PMU can carry.
namespace stat {
inline constexpr std::uint16_t kDataError = 1u << 15;
inline constexpr std::uint16_t kPmuError = 1u << 14;
inline constexpr std::uint16_t kSyncError = 1u << 13;
inline constexpr std::uint16_t kDataSorting = 1u << 12;
inline constexpr std::uint16_t kPmuTrigger = 1u << 11;
inline constexpr std::uint16_t kConfChanged = 1u << 10;

// IEEE C37.118-2011 only (reserved, zero, in 2005): data modified by a
// post-processing device, bit 9; PMU time quality, bits 8-6 (0 not used,
// 1 under 100 ns ... 7 over 10 ms or unknown).
inline constexpr std::uint16_t kDataModified = 1u << 9;
inline constexpr unsigned kPmuTimeQualityShift = 6;
inline constexpr std::uint16_t kPmuTimeQualityMask = 0x7u << kPmuTimeQualityShift;

// Unlocked time, bits 5-4: 0 locked, 1 unlocked 10 s, 2 unlocked 100 s, 3 over 1000 s.
inline constexpr unsigned kUnlockedTimeShift = 4;
inline constexpr std::uint16_t kUnlockedTimeMask = 0x3u << kUnlockedTimeShift;

// Trigger reason, bits 3-0: 0 manual ... 7 digital.
inline constexpr std::uint16_t kTriggerReasonMask = 0x000F;

constexpr std::uint16_t WithFlag(std::uint16_t word, std::uint16_t flag, bool on) {
    return static_cast<std::uint16_t>(on ? (word | flag) : (word & ~flag));
}

constexpr std::uint16_t WithUnlockedTime(std::uint16_t word, unsigned code) {
    return static_cast<std::uint16_t>((word & ~kUnlockedTimeMask) |
                                      ((code << kUnlockedTimeShift) & kUnlockedTimeMask));
}

constexpr std::uint16_t WithPmuTimeQuality(std::uint16_t word, unsigned code) {
    return static_cast<std::uint16_t>((word & ~kPmuTimeQualityMask) |
                                      ((code << kPmuTimeQualityShift) & kPmuTimeQualityMask));
}

constexpr std::uint16_t WithTriggerReason(std::uint16_t word, unsigned code) {
    return static_cast<std::uint16_t>((word & ~kTriggerReasonMask) | (code & kTriggerReasonMask));
}
}  // namespace stat

// IEEE C37.118 FORMAT word: each bit set means 32-bit floats (else 16-bit
// integers) for FREQ/DFREQ, analog values and phasors, and polar (else
// rectangular) phasors. kSimulated is the Create step's PMU: all floats, polar.
namespace format {
inline constexpr std::uint16_t kFreqFloat = 1u << 3;
inline constexpr std::uint16_t kAnalogFloat = 1u << 2;
inline constexpr std::uint16_t kPhasorFloat = 1u << 1;
inline constexpr std::uint16_t kPhasorPolar = 1u << 0;
inline constexpr std::uint16_t kSimulated = kFreqFloat | kAnalogFloat | kPhasorFloat | kPhasorPolar;
}  // namespace format

}  // namespace orvane
