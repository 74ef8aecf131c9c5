/*
 * Decodes frames with free functions that pass plain structs along. DecodeConfig2 fills a
 * DecodedConfig, which DecodeData needs to find its way through a data frame, since offsets there
 * follow only from the counts and FORMAT bits of the PMUs before. Phasors come out both as carried
 * and as complex numbers; analogs and digitals are stepped over, not kept.
 */
#pragma once

// A decoder of CFG-2 and data frames written from IEEE C37.118.2 alone,
// independent of the frame builders under test: CFG-2 tells each PMU's
// FORMAT, channel counts, PHUNIT and FNOM, and the data frames are read by it.

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace orvane::test {

inline std::uint16_t Be16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}
inline std::uint32_t Be32(const std::uint8_t* p) {
    // Each byte is widened before its shift, because a first byte of 0x80 or more shifted by 24 as
    // an int would reach the sign bit.
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
inline float BeFloat(const std::uint8_t* p) {
    const std::uint32_t bits = Be32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// What DecodeData needs to know of one PMU. The phasor count has no field of its own: it is the
// size of phunit.
struct DecodedPmuConfig {
    std::string station;
    std::uint16_t idCode = 0;
    std::uint16_t format = 0;
    std::vector<std::string> phasorNames;
    std::vector<std::uint32_t> phunit;  // type in the top byte, factor below
    std::uint16_t analogs = 0;
    std::uint16_t digitals = 0;
    double fnom = 60.0;

    bool FloatPhasors() const { return (format & 0x2) != 0; }
    bool Polar() const { return (format & 0x1) != 0; }
    bool FloatAnalogs() const { return (format & 0x4) != 0; }
    bool FloatFreq() const { return (format & 0x8) != 0; }
};

struct DecodedConfig {
    std::uint32_t timeBase = 0;
    std::vector<DecodedPmuConfig> pmus;
    std::int16_t dataRate = 0;
};

inline bool DecodeConfig2(const std::vector<std::uint8_t>& f, DecodedConfig& out) {
    if (f.size() < 24 || f[0] != 0xAA || ((f[1] >> 4) & 0x7) != 3) {
        return false;
    }
    // The low 24 bits are the divisor of a data frame's fraction: with 1000000, a fraction of
    // 250000 is 0.25 s.
    out.timeBase = Be32(&f[14]) & 0xFFFFFF;
    const std::uint16_t count = Be16(&f[18]);
    std::size_t at = 20;
    for (std::uint16_t k = 0; k < count; ++k) {
        DecodedPmuConfig pmu;
        pmu.station.assign(reinterpret_cast<const char*>(&f[at]), 16);
        // Strips trailing spaces and NULs. The explicit length 2 keeps the NUL in the set, and for
        // a name of padding alone npos + 1 wraps to 0, leaving it empty.
        pmu.station.resize(pmu.station.find_last_not_of(std::string(" \0", 2)) + 1);
        pmu.idCode = Be16(&f[at + 16]);
        pmu.format = Be16(&f[at + 18]);
        const std::uint16_t phasors = Be16(&f[at + 20]);
        pmu.analogs = Be16(&f[at + 22]);
        pmu.digitals = Be16(&f[at + 24]);
        at += 26;
        for (std::uint16_t p = 0; p < phasors; ++p, at += 16) {
            std::string name(reinterpret_cast<const char*>(&f[at]), 16);
            name.resize(name.find_last_not_of(std::string(" \0", 2)) + 1);
            pmu.phasorNames.push_back(name);
        }
        // Analog and digital names are passed unread: 3 analogs and 1 digital take 16 * (3 + 16) =
        // 304 bytes.
        at += 16u * (pmu.analogs + 16u * pmu.digitals);
        for (std::uint16_t p = 0; p < phasors; ++p, at += 4) {
            pmu.phunit.push_back(Be32(&f[at]));
        }
        at += 4u * (pmu.analogs + pmu.digitals);
        pmu.fnom = (Be16(&f[at]) & 1) ? 50.0 : 60.0;
        at += 4;  // FNOM, CFGCNT
        out.pmus.push_back(std::move(pmu));
    }
    out.dataRate = static_cast<std::int16_t>(Be16(&f[at]));
    return true;
}

struct DecodedPmuData {
    std::uint16_t stat = 0;
    std::vector<std::complex<double>> phasors;  // volts or amperes
    double freq = 0.0;
    double rocof = 0.0;
    // The raw values as carried: polar magnitude and angle, or real and imaginary.
    std::vector<std::pair<double, double>> raw;
};

struct DecodedData {
    std::uint32_t soc = 0;
    std::uint32_t fraction = 0;
    std::vector<DecodedPmuData> pmus;
};

// Returns false with out untouched when the header is not a data frame's, but a false from the
// length check at the end comes after out has been filled.
inline bool DecodeData(const std::vector<std::uint8_t>& f, const DecodedConfig& config,
                       DecodedData& out) {
    if (f.size() < 16 || f[0] != 0xAA || ((f[1] >> 4) & 0x7) != 0) {
        return false;
    }
    out.soc = Be32(&f[6]);
    out.fraction = Be32(&f[10]) & 0xFFFFFF;
    out.pmus.clear();
    std::size_t at = 14;
    for (const DecodedPmuConfig& pmu : config.pmus) {
        DecodedPmuData d;
        d.stat = Be16(&f[at]);
        at += 2;
        for (std::size_t p = 0; p < pmu.phunit.size(); ++p) {
            const double perBit = (pmu.phunit[p] & 0xFFFFFF) * 1e-5;
            double a, b;
            if (pmu.FloatPhasors()) {
                a = BeFloat(&f[at]);
                b = BeFloat(&f[at + 4]);
                at += 8;
            } else if (pmu.Polar()) {
                a = Be16(&f[at]) * perBit;
                // Stays in radians, as std::polar expects: a raw 15708 is 1.5708, a quarter turn.
                b = static_cast<std::int16_t>(Be16(&f[at + 2])) * 1e-4;
                at += 4;
            } else {
                a = static_cast<std::int16_t>(Be16(&f[at])) * perBit;
                b = static_cast<std::int16_t>(Be16(&f[at + 2])) * perBit;
                at += 4;
            }
            d.raw.emplace_back(a, b);
            d.phasors.push_back(pmu.Polar() ? std::polar(a, b) : std::complex<double>(a, b));
        }
        if (pmu.FloatFreq()) {
            d.freq = BeFloat(&f[at]);
            d.rocof = BeFloat(&f[at + 4]);
            at += 8;
        } else {
            d.freq = pmu.fnom + static_cast<std::int16_t>(Be16(&f[at])) / 1000.0;
            d.rocof = static_cast<std::int16_t>(Be16(&f[at + 2])) / 100.0;
            at += 4;
        }
        // Float analogs take 4 bytes and integer ones 2, so the width matters even though the
        // values are dropped; otherwise the next PMU would be read from the wrong place.
        at += (pmu.FloatAnalogs() ? 4u : 2u) * pmu.analogs + 2u * pmu.digitals;
        out.pmus.push_back(std::move(d));
    }
    // The walk must stop right at the 2-byte CHK. One PMU with 6 integer phasors, integer FREQ, 3
    // integer analogs and 1 digital ends at 14 + 2 + 24 + 4 + 6 + 2 = 52, so the frame must be 54
    // bytes long.
    return at + 2 == f.size();
}

}  // namespace orvane::test
