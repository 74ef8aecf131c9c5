#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/FrameLayout.h"

namespace orvane::control {

struct PhasorReading {
    std::string name;
    double magnitude = 0;  // volts or amperes
    double angle = 0;      // degrees, -180 to 180
};

struct AnalogReading {
    std::string name;
    double value = 0;
};

// One PMU's block of a data frame, in engineering units.
struct PmuReading {
    std::string station;
    std::uint16_t stat = 0;
    double freq = 0;   // Hz
    double dfreq = 0;  // Hz/s
    std::vector<PhasorReading> phasors;
    std::vector<AnalogReading> analogs;
    std::vector<std::uint16_t> digitals;
};

// The measurements of a stream's latest data frame, read from its bytes the
// way a PDC reads them, so that they show what really went out.
struct StreamValues {
    std::int64_t stream = 0;
    std::uint32_t soc = 0;
    std::uint32_t fracsec = 0;  // FRACSEC's 24-bit count, without its time-quality byte
    std::uint32_t timeBase = 1000000;
    std::int32_t timeQuality = 0;
    std::vector<PmuReading> pmus;

    // SOC plus FRACSEC / TIME_BASE.
    double Seconds() const { return soc + static_cast<double>(fracsec) / timeBase; }
};

// Reads a frame that a stream sent by the layout it was built with; nothing
// when no frame went out yet or the bytes are not one whole data frame of that
// layout (a fault of a scenario may have broken it on purpose).
std::optional<StreamValues> ReadStreamValues(std::int64_t stream, const SentFrameSlot::Frame& sent);

// "1700000000.033333, PMU.001 freq 60.0012 Hz dfreq 0.0100 Hz/s, VA 57735.03
// at -12.35 deg, ...; PMU.002 ...": the time stamp, then each PMU.
std::string ValuesText(const StreamValues& values);

}  // namespace orvane::control
