#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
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

// IEEE C37.118-2011 phasor component, bits 2-0 of the phasor type in CFG-3.
namespace component {
inline constexpr std::uint8_t kZeroSequence = 0;
inline constexpr std::uint8_t kPositiveSequence = 1;
inline constexpr std::uint8_t kNegativeSequence = 2;
inline constexpr std::uint8_t kPhaseA = 4;
inline constexpr std::uint8_t kPhaseB = 5;
inline constexpr std::uint8_t kPhaseC = 6;
}  // namespace component

class CPhasor {
  public:
    char m_szName[kPhasorNameSize] = {};
    std::int32_t m_nType = 0;  // 0 voltage, 1 current
    std::uint8_t m_nComponent = component::kPhaseA;
    // PHUNIT's conversion factor, 24 bits, in 10^-5 V or A per bit of an integer
    // value; 0 with float phasors.
    std::uint32_t m_dwUnit = 0;
    float m_fMagnitude = kMagnitudeLow;
    float m_fAngle = -kPi;
};

// ANUNIT of one analog value: its kind (0 single point-on-wave, 1 RMS, 2 peak) and
// the signed 24-bit conversion factor of an integer value.
struct AnalogUnit {
    std::uint8_t kind = 0;
    std::int32_t factor = 0;

    bool operator==(const AnalogUnit&) const = default;
};

// DIGUNIT of one digital word: the normal status mask, then the valid inputs mask.
struct DigitalUnit {
    std::uint16_t normal = 0xFFFF;
    std::uint16_t valid = 0x0000;

    bool operator==(const DigitalUnit&) const = default;
};

inline constexpr float kNotSpecified = std::numeric_limits<float>::infinity();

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

    // New counts for a configuration change: identity, station names, FORMAT,
    // FNOM, CFGCNT and STAT stay; the phasors and name tables are made anew
    // with the generated names. Each channel that remains keeps its PHUNIT or
    // ANUNIT/DIGUNIT, a new one takes the last one's.
    void Reshape(std::uint16_t nPhasors, std::uint16_t nAnalogs, std::uint16_t nDigitals);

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

    // What the stream shape adds; the defaults describe the Create step's PMU.
    std::uint16_t m_nNominalFreq = 60;  // FNOM: 50 or 60 Hz
    std::uint16_t m_wCfgCnt = 0;
    std::string m_strStation;  // CFG-3's STN, up to 255 bytes; empty: m_szStation
    // Every channel name in frame order (PHNMR + ANNMR + 16 x DGNMR), when a
    // station file names them; empty: the names the phasors and tables build.
    std::vector<std::string> m_arrChannelNames;
    std::vector<AnalogUnit> m_arrAnalogUnits;    // m_nAnalogs entries
    std::vector<DigitalUnit> m_arrDigitalUnits;  // m_nDigitals entries
    std::array<std::uint8_t, 16> m_gPmuId{};     // CFG-3's G_PMU_ID
    float m_fLatitude = kNotSpecified;           // degrees, WGS84
    float m_fLongitude = kNotSpecified;
    float m_fElevation = kNotSpecified;  // metres
    char m_cServiceClass = 'M';
    std::int32_t m_nWindow = 0;      // microseconds
    std::int32_t m_nGroupDelay = 0;  // microseconds

    float m_fFreq = 60.0f;
    float m_fDfreq = 0.0f;
    float m_fTime = 0.0f;                 // t of the sine-shaped frequency modes, seconds
    float m_fPhase = 0.0f;                // phase of the single-sine mode; never changed
    std::uint16_t m_wDigitalCounter = 0;  // next digital word, 0..15
};

// Changes a PMU's STAT word by one read-modify-write: the streaming thread
// marks the clock quality into the same word while a control sets its flags,
// and a plain load then store would lose whichever change came between them.
// Returns the word after the change.
template <typename Change>
std::uint16_t UpdateStat(CPMU& pmu, Change change) {
    std::uint16_t word = pmu.m_wStat.load();
    std::uint16_t next = change(word);
    while (!pmu.m_wStat.compare_exchange_weak(word, next)) {
        next = change(word);
    }
    return next;
}

// The PMU's station name and channel names as CFG-3 carries them (UTF-8, no
// padding), and as CFG-1 and CFG-2 carry them before their 16-byte cut.
std::string StationNameOf(const CPMU& pmu);
std::vector<std::string> ChannelNamesOf(const CPMU& pmu);

// The first n bytes of a UTF-8 name, cut back to a character boundary.
std::string_view NamePrefix(std::string_view name, std::size_t n);

}  // namespace orvane
