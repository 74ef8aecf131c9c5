/*
 * Turns the raw bytes of synchrophasor frames into engineering units in two steps. ReadConfig
 * replaces m_pmus with one layout record for each PMU announced, and ReadData then steps through a
 * data frame in that same order with a single running offset. A data frame carries neither counts
 * nor number formats, so it has to match the configuration last read: one differing count shifts
 * the values behind it.
 */
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvane::test {

// A PDC's own reading of the frames it received, kept apart from the
// simulator's code: the CFG-2 frame says each PMU's FORMAT, channel counts,
// PHUNIT, ANUNIT and FNOM, and a data frame is walked by it with IEEE
// C37.118's formulas. Big-endian reads written out here on purpose.
class Cfg2Walker {
  public:
    struct Phasor {
        double magnitude;  // V or A
        double angleDeg;   // degrees
    };
    struct Pmu {
        std::uint16_t stat = 0;
        std::vector<Phasor> phasors;
        double freq = 0;
        double dfreq = 0;
        std::vector<double> analogs;
        std::vector<std::uint16_t> digitals;
    };
    struct Frame {
        std::uint32_t soc = 0;
        std::uint32_t fraction = 0;
        std::vector<Pmu> pmus;
    };

    // False when cfg is not a CFG-2 frame.
    bool ReadConfig(const std::vector<std::uint8_t>& cfg) {
        // 24 bytes is a CFG-2 frame with no PMU: 14 of header, 4 of TIME_BASE and 2 each for the
        // PMU count, DATA_RATE and CHK. The frame type is in bits 4 to 6 of the second byte, so
        // 0x31 gives 3. On a mismatch the earlier layout stays in place.
        if (cfg.size() < 24 || cfg[0] != 0xAA || ((cfg[1] >> 4) & 0x7) != 3) {
            return false;
        }
        std::size_t p = 18;
        const std::size_t count = U16(cfg, p);
        p += 2;
        m_pmus.clear();
        for (std::size_t i = 0; i < count; ++i) {
            Config c;
            c.station.assign(reinterpret_cast<const char*>(&cfg[p]), 16);
            p += 16 + 2;
            c.format = U16(cfg, p);
            c.phasors = U16(cfg, p + 2);
            c.analogs = U16(cfg, p + 4);
            c.digitals = U16(cfg, p + 6);
            // A digital word has 16 names, one per bit. With 6 phasors, 3 analogs and 1 digital
            // the step is 8 + 16 * (6 + 3 + 16) = 408 bytes.
            p += 8 + 16 * (c.phasors + c.analogs + 16 * c.digitals);
            for (std::size_t k = 0; k < c.phasors; ++k, p += 4) {
                c.phunit.push_back(U32(cfg, p) & 0x00FFFFFF);
            }
            for (std::size_t k = 0; k < c.analogs; ++k, p += 4) {
                // The signed 24-bit factor of ANUNIT.
                std::int32_t factor = static_cast<std::int32_t>(U32(cfg, p) & 0x00FFFFFF);
                // Bit 23 is the sign: 0xFFFFFF reads as 16777215 and becomes -1.
                if (factor & 0x00800000) {
                    factor -= 0x01000000;
                }
                c.anunit.push_back(factor);
            }
            p += 4 * c.digitals;
            // Bit 0 of FNOM set means 50 Hz; the step of 4 below also passes CFGCNT.
            c.nominal = (U16(cfg, p) & 1) != 0 ? 50 : 60;
            p += 4;
            m_pmus.push_back(c);
        }
        return true;
    }

    std::size_t PmuCount() const { return m_pmus.size(); }

    Frame ReadData(const std::vector<std::uint8_t>& data) const {
        Frame f;
        f.soc = U32(data, 6);
        f.fraction = U32(data, 10) & 0x00FFFFFF;
        std::size_t p = 14;
        for (const Config& c : m_pmus) {
            Pmu pmu;
            pmu.stat = U16(data, p);
            p += 2;
            const bool floats = (c.format & 0x2) != 0;
            const bool polar = (c.format & 0x1) != 0;
            for (std::size_t k = 0; k < c.phasors; ++k) {
                double a;
                double b;
                if (floats) {
                    a = F32(data, p);
                    b = F32(data, p + 4);
                    p += 8;
                } else {
                    // In 16 bits a polar magnitude is unsigned, up to 65535, while real and
                    // imaginary parts and angles are signed.
                    a = polar ? double(U16(data, p)) : double(S16(data, p));
                    b = S16(data, p + 2);
                    p += 4;
                }
                // The factor counts 1e-5 V or A per bit: 200000 makes a raw 100 into 200. Float
                // phasors are in units already and bypass it.
                const double scale = c.phunit[k] * 1e-5;
                if (polar) {
                    const double magnitude = floats ? a : a * scale;
                    const double angle = floats ? b : b / 1e4;
                    pmu.phasors.push_back({magnitude, angle * 180 / kPi});
                } else {
                    const double re = floats ? a : a * scale;
                    const double im = floats ? b : b * scale;
                    pmu.phasors.push_back({std::hypot(re, im), std::atan2(im, re) * 180 / kPi});
                }
            }
            if (c.format & 0x8) {
                pmu.freq = F32(data, p);
                pmu.dfreq = F32(data, p + 4);
                p += 8;
            } else {
                // The integer form is the deviation from nominal in mHz, so -25 at 50 Hz gives
                // 49.975; the float form is the frequency itself.
                pmu.freq = c.nominal + S16(data, p) / 1000.0;
                pmu.dfreq = S16(data, p + 2) / 100.0;
                p += 4;
            }
            for (std::size_t k = 0; k < c.analogs; ++k) {
                if (c.format & 0x4) {
                    pmu.analogs.push_back(F32(data, p));
                    p += 4;
                } else {
                    const double raw = S16(data, p);
                    // A factor of 0 leaves the raw count unscaled, where multiplying would turn
                    // each reading into 0.
                    pmu.analogs.push_back(c.anunit[k] != 0 ? raw * c.anunit[k] * 1e-5 : raw);
                    p += 2;
                }
            }
            for (std::size_t k = 0; k < c.digitals; ++k, p += 2) {
                pmu.digitals.push_back(U16(data, p));
            }
            f.pmus.push_back(pmu);
        }
        return f;
    }

  private:
    static constexpr double kPi = 3.14159265358979323846;

    // ReadConfig pushes one phunit per phasor and one anunit per analog, which ReadData relies on
    // when it indexes them by channel.
    struct Config {
        std::string station;
        std::uint16_t format = 0;
        std::size_t phasors = 0;
        std::size_t analogs = 0;
        std::size_t digitals = 0;
        std::vector<std::uint32_t> phunit;
        std::vector<std::int32_t> anunit;
        int nominal = 60;
    };

    static std::uint16_t U16(const std::vector<std::uint8_t>& b, std::size_t p) {
        return static_cast<std::uint16_t>((b[p] << 8) | b[p + 1]);
    }
    static std::int16_t S16(const std::vector<std::uint8_t>& b, std::size_t p) {
        return static_cast<std::int16_t>(U16(b, p));
    }
    static std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t p) {
        return (std::uint32_t{U16(b, p)} << 16) | U16(b, p + 2);
    }
    static float F32(const std::vector<std::uint8_t>& b, std::size_t p) {
        const std::uint32_t bits = U32(b, p);
        float f;
        static_assert(sizeof f == sizeof bits);
        __builtin_memcpy(&f, &bits, sizeof f);
        return f;
    }

    std::vector<Config> m_pmus;
};

}  // namespace orvane::test
