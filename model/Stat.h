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

// Unlocked time, bits 5-4: 0 locked, 1 unlocked 10 s, 2 unlocked 100 s, 3 over 1000 s.
inline constexpr unsigned kUnlockedTimeShift = 4;
inline constexpr std::uint16_t kUnlockedTimeMask = 0x3u << kUnlockedTimeShift;

// PMU time quality, bits 8-6 (IEEE C37.118-2011; reserved in 2005): 1 below
// 100 ns ... 6 below 10 ms, 7 beyond or unknown.
inline constexpr unsigned kTimeQualityShift = 6;
inline constexpr std::uint16_t kTimeQualityMask = 0x7u << kTimeQualityShift;

// Trigger reason, bits 3-0: 0 manual ... 7 digital.
inline constexpr std::uint16_t kTriggerReasonMask = 0x000F;

constexpr std::uint16_t WithFlag(std::uint16_t word, std::uint16_t flag, bool on) {
    return static_cast<std::uint16_t>(on ? (word | flag) : (word & ~flag));
}

constexpr std::uint16_t WithUnlockedTime(std::uint16_t word, unsigned code) {
    return static_cast<std::uint16_t>((word & ~kUnlockedTimeMask) |
                                      ((code << kUnlockedTimeShift) & kUnlockedTimeMask));
}

constexpr std::uint16_t WithTimeQuality(std::uint16_t word, unsigned code) {
    return static_cast<std::uint16_t>((word & ~kTimeQualityMask) |
                                      ((code << kTimeQualityShift) & kTimeQualityMask));
}

constexpr std::uint16_t WithTriggerReason(std::uint16_t word, unsigned code) {
    return static_cast<std::uint16_t>((word & ~kTriggerReasonMask) | (code & kTriggerReasonMask));
}
}  // namespace stat

// IEEE C37.118 FORMAT word of every simulated PMU: FREQ/DFREQ, analog values and
// phasors as 32-bit floats, phasors in polar form.
namespace format {
inline constexpr std::uint16_t kFreqFloat = 1u << 3;
inline constexpr std::uint16_t kAnalogFloat = 1u << 2;
inline constexpr std::uint16_t kPhasorFloat = 1u << 1;
inline constexpr std::uint16_t kPhasorPolar = 1u << 0;
inline constexpr std::uint16_t kSimulated = kFreqFloat | kAnalogFloat | kPhasorFloat | kPhasorPolar;
}  // namespace format

}  // namespace orvane
