#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/PMU.h"
#include "model/Stat.h"

namespace orvane {

// The shape of one PMU's stream as a station file describes it; DescribePMU
// makes a CPMU of it. Names are UTF-8.

struct PhasorDescription {
    std::string name;
    std::int32_t type = 0;  // 0 voltage, 1 current
    std::uint8_t component = component::kPhaseA;
    std::uint32_t unit = 0;  // PHUNIT factor, 10^-5 V or A per bit

    bool operator==(const PhasorDescription&) const = default;
};

struct AnalogDescription {
    std::string name;
    AnalogUnit unit;

    bool operator==(const AnalogDescription&) const = default;
};

struct DigitalDescription {
    std::array<std::string, 16> names;  // bit 0 first
    DigitalUnit unit;

    bool operator==(const DigitalDescription&) const = default;
};

struct PmuDescription {
    std::string station;
    std::uint16_t idCode = 1;
    std::uint16_t format = format::kSimulated;
    std::uint16_t nominalFreq = 60;
    std::uint16_t cfgCnt = 0;
    std::vector<PhasorDescription> phasors;
    std::vector<AnalogDescription> analogs;
    std::vector<DigitalDescription> digitals;
    std::array<std::uint8_t, 16> gPmuId{};
    float latitude = kNotSpecified;
    float longitude = kNotSpecified;
    float elevation = kNotSpecified;
    char serviceClass = 'M';
    std::int32_t window = 0;
    std::int32_t groupDelay = 0;
    std::uint16_t stat = 0;  // the STAT word the stream starts with

    bool operator==(const PmuDescription&) const = default;
};

// The description of pmu as it stands: DescribePMU of it builds the same PMU.
// Its STAT word is the one the stream would start with.
PmuDescription DescriptionOf(const CPMU& pmu);

// Rebuilds pmu from the description: identity, FORMAT, channels, units and the
// CFG-3 fields; FREQ starts at the nominal frequency, DFREQ at 0.
void DescribePMU(CPMU& pmu, const PmuDescription& description);

// The PMU set of a stream: one PMU per description, in order; with none, count
// PMUs of the panel's shape (six phasors, three analogs, one digital word)
// named "PMU.NNN" after their IDCODEs firstIdCode, firstIdCode + 1, ...
std::vector<std::unique_ptr<CPMU>> MakePmuSet(const std::vector<PmuDescription>& descriptions,
                                              std::int32_t count, std::uint16_t firstIdCode);

}  // namespace orvane
