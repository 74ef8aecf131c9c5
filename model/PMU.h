#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace orvane {

inline constexpr std::size_t kStationNameSize = 16;
inline constexpr std::size_t kChannelNameSize = 16;
inline constexpr std::size_t kPhasorNameSize = 17;

// Single-precision bounds of the phasor values.
inline constexpr float kMagnitudeLow = 50.0f;
inline constexpr float kMagnitudeHigh = 100.0f;
inline constexpr float kPi = 3.14159274f;  // the float nearest to pi, 0x40490FDB

struct CHANNELNAME {
    char szName[kChannelNameSize];  // zero-terminated
    std::int32_t nNumber;           // 1-based number within its table
};

class CPhasor {
  public:
    char m_szName[kPhasorNameSize] = {};
    std::int32_t m_nType = 0;  // 0 voltage, 1 current
    float m_fMagnitude = kMagnitudeLow;
    float m_fAngle = -kPi;
};

class CPMU {
  public:
    CPMU() = default;
    ~CPMU();
    CPMU(const CPMU&) = delete;
    CPMU& operator=(const CPMU&) = delete;

    // Sets identity, FORMAT and counts and rebuilds the phasors and the name
    // tables; the STAT word and the frequency state are left as they are.
    void InitPMU(const char* pszStation, std::uint16_t wIdCode, std::uint16_t nPhasors,
                 std::uint16_t nAnalogs, std::uint16_t nDigitals);

    // Deletes every phasor; unless bDeleteOnly, then makes m_nPhasors new ones.
    void CreatePhasors(bool bDeleteOnly);

    // Written by the user-interface thread while the streaming thread reads it
    // for every frame: one whole 16-bit access each way.
    std::atomic<std::uint16_t> m_wStat{0};

    // The station name exactly as the configuration frame carries it: zero
    // padded, no terminator when the name has 16 characters or more.
    char m_szStation[kStationNameSize] = {};
    std::uint16_t m_wIdCode = 0;
    std::uint16_t m_wFormat = 0;
    std::uint16_t m_nPhasors = 0;
    std::uint16_t m_nAnalogs = 0;
    std::uint16_t m_nDigitals = 0;

    std::vector<std::unique_ptr<CPhasor>> m_arrPhasors;
    std::unique_ptr<CHANNELNAME[]> m_pAnalogNames;   // m_nAnalogs records, null when none
    std::unique_ptr<CHANNELNAME[]> m_pDigitalNames;  // m_nDigitals records, null when none

    float m_fFreq = 60.0f;
    float m_fDfreq = 0.0f;
    float m_fTime = 0.0f;                 // t of the sine-shaped frequency modes, seconds
    float m_fPhase = 0.0f;                // phase of the single-sine mode; never changed
    std::uint16_t m_wDigitalCounter = 0;  // next digital word, 0..15
};

}  // namespace orvane
