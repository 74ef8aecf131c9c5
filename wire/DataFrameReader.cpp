/*
 * Decodes a data frame into engineering units in two stages. The layout first fixes the exact size
 * the frame must have, and the size, header fields and CRC are checked against it. Then one cursor
 * walks the PMU blocks in layout order, each read moving it past what it took. The walk has no
 * bounds checks of its own, so it relies on the size functions and the reads agreeing on every
 * field's width.
 */
#include "wire/DataFrameReader.h"

#include <cmath>
#include <cstring>

#include "engine/FrameSizes.h"
#include "model/Stat.h"

namespace orvane {
namespace {

// IEEE C37.118: an integer phasor times PHUNIT x 10^-5 is in volts or amperes.
double PerBit(std::uint32_t unit) {
    return unit * 1e-5;
}

// Reads the word as two's complement: 0xFFFF becomes -1.
std::int16_t Signed(std::uint16_t word) {
    return static_cast<std::int16_t>(word);
}

// Advances p by 8 bytes for floats or 4 for integers, so the caller can read the next phasor
// straight away. Rectangular input is converted to polar: with a unit of 100000, the words 3 and 4
// scale to 3.0 and 4.0, giving magnitude 5 and angle atan2(4, 3), about 0.927 rad.
PhasorValue ReadPhasor(const std::uint8_t*& p, std::uint16_t format, const PhasorLayout& phasor) {
    const bool polar = (format & format::kPhasorPolar) != 0;
    double first;
    double second;
    if (format & format::kPhasorFloat) {
        first = frame::GetFloat(p);
        second = frame::GetFloat(p + 4);
        p += 8;
        if (polar) {
            return {static_cast<float>(first), static_cast<float>(second)};
        }
    } else {
        const std::uint16_t a = frame::GetU16(p);
        const std::uint16_t b = frame::GetU16(p + 2);
        p += 4;
        if (polar) {
            // Magnitude unsigned, angle in radians x 10^4.
            return {static_cast<float>(a * PerBit(phasor.unit)),
                    static_cast<float>(Signed(b) * 1e-4)};
        }
        first = Signed(a) * PerBit(phasor.unit);
        second = Signed(b) * PerBit(phasor.unit);
    }
    return {static_cast<float>(std::hypot(first, second)),
            static_cast<float>(std::atan2(second, first))};
}

}  // namespace

std::size_t DataBlockSizeOf(const PmuLayout& pmu) {
    return frame::DataBlockSize({pmu.phasors.size(), pmu.analogs.size(), pmu.digitals, pmu.format});
}

std::size_t DataFrameSizeOf(const FrameLayout& layout) {
    std::size_t size = frame::kDataFrameFixedSize;
    for (const PmuLayout& pmu : layout.pmus) {
        size += DataBlockSizeOf(pmu);
    }
    return size;
}

std::optional<DataFrameValues> ReadDataFrame(std::span<const std::uint8_t> bytes,
                                             const FrameLayout& layout) {
    const std::size_t size = DataFrameSizeOf(layout);
    // The length comparison must stay first: short-circuiting keeps the indexed reads after it
    // from touching a buffer of the wrong size. The CRC covers everything before the CHK word.
    if (bytes.size() != size ||
        frame::GetU16(&bytes[frame::kSyncOffset]) !=
            frame::Sync(frame::FrameType::Data, layout.version) ||
        frame::GetU16(&bytes[frame::kFrameSizeOffset]) != size ||
        frame::GetU16(&bytes[frame::kIdCodeOffset]) != layout.idCode ||
        frame::GetU16(&bytes[size - frame::kChkSize]) !=
            frame::ComputeCRC(bytes.first(size - frame::kChkSize))) {
        return std::nullopt;
    }
    DataFrameValues values;
    values.version = layout.version;
    values.soc = frame::GetU32(&bytes[frame::kSocOffset]);
    const std::uint32_t fracsec = frame::GetU32(&bytes[frame::kFracSecOffset]);
    // The low 24 bits are the fraction and bits 24-27 the time quality; the top four bits are
    // dropped. 0x0F00C350 gives fraction 50000 and quality 15.
    values.fraction = fracsec & 0x00FFFFFF;
    values.nTimeQuality = static_cast<int>((fracsec >> 24) & 0x0F);
    values.pmus.reserve(layout.pmus.size());
    const std::uint8_t* p = &bytes[frame::kHeaderSize];
    for (const PmuLayout& layoutOfPmu : layout.pmus) {
        const std::uint16_t format = layoutOfPmu.format;
        PmuValues pmu;
        pmu.wStat = frame::GetU16(p);
        p += 2;
        for (const PhasorLayout& phasor : layoutOfPmu.phasors) {
            pmu.phasors.push_back(ReadPhasor(p, format, phasor));
        }
        // With a nominal 50 Hz, the integer word 0xFF9C is -100 mHz and gives 49.9 Hz; a DFREQ
        // word of 150 gives 1.5 Hz/s.
        if (format & format::kFreqFloat) {
            pmu.fFreq = frame::GetFloat(p);
            pmu.fDFreq = frame::GetFloat(p + 4);
            p += 8;
        } else {
            // IEEE C37.118: FREQ as the deviation from nominal in mHz, DFREQ times 100.
            pmu.fFreq =
                static_cast<float>(layoutOfPmu.nominalFreq + Signed(frame::GetU16(p)) / 1000.0);
            pmu.fDFreq = static_cast<float>(Signed(frame::GetU16(p + 2)) / 100.0);
            p += 4;
        }
        for (const AnalogLayout& analog : layoutOfPmu.analogs) {
            if (format & format::kAnalogFloat) {
                pmu.analogs.push_back(frame::GetFloat(p));
                p += 4;
            } else {
                // Scaled as the builder scales it: by ANUNIT's factor x 10^-5,
                // or the value itself with a factor of 0.
                const double raw = Signed(frame::GetU16(p));
                // raw is a double, so the product can't overflow an integer: 200 with factor 50000
                // gives 100.
                pmu.analogs.push_back(
                    static_cast<float>(analog.factor != 0 ? raw * analog.factor * 1e-5 : raw));
                p += 2;
            }
        }
        for (std::size_t k = 0; k < layoutOfPmu.digitals; ++k, p += 2) {
            pmu.digitals.push_back(frame::GetU16(p));
        }
        values.pmus.push_back(std::move(pmu));
    }
    return values;
}

}  // namespace orvane
