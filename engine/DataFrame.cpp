#include "engine/DataFrame.h"

#include <algorithm>
#include <cmath>

#include "engine/Frame.h"
#include "engine/FrameSizes.h"

namespace orvane {
namespace {

constexpr std::uint16_t kDigitalCounterMax = 15;

// A 16-bit integer value of a data frame, saturated rather than wrapped.
std::uint16_t Int16(double value) {
    const double rounded = std::clamp(std::round(value), -32767.0, 32767.0);
    return static_cast<std::uint16_t>(static_cast<std::int16_t>(rounded));
}

// IEEE C37.118: an integer value times PHUNIT x 10^-5 is the value in volts or
// amperes. A zero factor leaves nothing to scale by, so the value reads 0.
double PerBit(std::uint32_t unit) {
    return unit * 1e-5;
}

void WritePhasor(frame::FrameWriter& writer, std::uint16_t format, const CPhasor& phasor,
                 float magnitude, float angle) {
    const bool polar = (format & format::kPhasorPolar) != 0;
    if (format & format::kPhasorFloat) {
        if (polar) {
            writer.Float(magnitude);
            writer.Float(angle);
        } else {
            writer.Float(static_cast<float>(magnitude * std::cos(double{angle})));
            writer.Float(static_cast<float>(magnitude * std::sin(double{angle})));
        }
        return;
    }
    const double perBit = PerBit(phasor.m_dwUnit);
    if (polar) {
        // Magnitude unsigned, angle in radians x 10^4.
        const double m = perBit > 0 ? std::clamp(std::round(magnitude / perBit), 0.0, 65535.0) : 0;
        writer.U16(static_cast<std::uint16_t>(m));
        writer.U16(Int16(angle * 1e4));
    } else {
        const double re = perBit > 0 ? magnitude * std::cos(double{angle}) / perBit : 0;
        const double im = perBit > 0 ? magnitude * std::sin(double{angle}) / perBit : 0;
        writer.U16(Int16(re));
        writer.U16(Int16(im));
    }
}

void WriteFrequency(frame::FrameWriter& writer, const CPMU& pmu, float freq, float dfreq) {
    if (pmu.m_wFormat & format::kFreqFloat) {
        writer.Float(freq);
        writer.Float(dfreq);
    } else {
        // IEEE C37.118: FREQ as the deviation from nominal in mHz, DFREQ times 100.
        writer.U16(Int16((double{freq} - pmu.m_nNominalFreq) * 1000.0));
        writer.U16(Int16(double{dfreq} * 100.0));
    }
}

void WritePmuBlock(frame::FrameWriter& writer, CPMU& pmu, const SimulationParams& params,
                   RandomSource& random) {
    const std::uint16_t format = pmu.m_wFormat;
    writer.U16(pmu.m_wStat.load(std::memory_order_relaxed));
    // Random draws in frame order: magnitude then angle of each phasor, then the frequency.
    for (const auto& phasor : pmu.m_arrPhasors) {
        const float magnitude = phasor->m_fMagnitude;
        phasor->m_fMagnitude = RampValue(magnitude, kMagnitudeLow, kMagnitudeHigh, params, random);
        const float angle = phasor->m_fAngle;
        phasor->m_fAngle = RampValue(angle, -kPi, kPi, params, random);
        WritePhasor(writer, format, *phasor, magnitude, angle);
    }
    float freq;
    float dfreq;
    NextFrequency(pmu, freq, dfreq, params, random);
    WriteFrequency(writer, pmu, freq, dfreq);
    // The analog values are all 0, in either form.
    const std::size_t analogBytes = (format & format::kAnalogFloat) ? 4 : 2;
    writer.Skip(analogBytes * pmu.m_nAnalogs);
    // The counter runs 0 to 15 across the PMU's digital words and across frames.
    for (std::uint16_t d = 0; d < pmu.m_nDigitals; ++d) {
        writer.U16(pmu.m_wDigitalCounter);
        pmu.m_wDigitalCounter = pmu.m_wDigitalCounter >= kDigitalCounterMax
                                    ? 0
                                    : static_cast<std::uint16_t>(pmu.m_wDigitalCounter + 1);
    }
}

// A PMU's sample: the phasors the shape has (a sample short of one writes 0),
// FREQ and DFREQ, analog values and digital words.
void WriteSampledBlock(frame::FrameWriter& writer, const CPMU& pmu,
                       const scenario::PmuSample& sample, std::uint16_t extraStat) {
    const std::uint16_t format = pmu.m_wFormat;
    writer.U16(static_cast<std::uint16_t>(pmu.m_wStat.load(std::memory_order_relaxed) | extraStat));
    for (std::size_t p = 0; p < pmu.m_arrPhasors.size(); ++p) {
        const scenario::PhasorValue value =
            p < sample.phasors.size() ? sample.phasors[p] : scenario::PhasorValue{};
        WritePhasor(writer, format, *pmu.m_arrPhasors[p], static_cast<float>(value.magnitude),
                    static_cast<float>(value.angle));
    }
    WriteFrequency(writer, pmu, static_cast<float>(sample.freq), static_cast<float>(sample.dfreq));
    for (std::uint16_t a = 0; a < pmu.m_nAnalogs; ++a) {
        const double value = a < sample.analogs.size() ? sample.analogs[a] : 0.0;
        if (format & format::kAnalogFloat) {
            writer.Float(static_cast<float>(value));
        } else {
            const std::int32_t factor =
                a < pmu.m_arrAnalogUnits.size() ? pmu.m_arrAnalogUnits[a].factor : 0;
            writer.U16(Int16(value / AnalogPerBit(factor)));
        }
    }
    for (std::uint16_t d = 0; d < pmu.m_nDigitals; ++d) {
        writer.U16(d < sample.digitals.size() ? sample.digitals[d] : 0);
    }
}

}  // namespace

double AnalogPerBit(std::int32_t factor) {
    return factor != 0 ? factor * 1e-5 : 1.0;
}

std::size_t BuildSampledDataFrame(std::span<std::uint8_t> buffer,
                                  std::span<const std::unique_ptr<CPMU>> pmus,
                                  std::int32_t timeQuality, std::uint32_t fraction,
                                  std::uint32_t soc, std::span<const scenario::PmuSample> samples,
                                  std::span<const std::uint16_t> extraStat,
                                  const DataFrameOptions& options) {
    const std::size_t size = frame::DataFrameSize(pmus);
    if (size > buffer.size() || size > frame::kMaxFrameSize || samples.size() != pmus.size() ||
        extraStat.size() != pmus.size()) {
        return 0;
    }
    frame::FrameWriter writer(buffer.first(size));
    writer.Clear();
    writer.Header(frame::Sync(frame::FrameType::Data, options.version), options.idCode, soc,
                  frame::FracSec(timeQuality, fraction, options.leapSecond));
    for (std::size_t k = 0; k < pmus.size(); ++k) {
        WriteSampledBlock(writer, *pmus[k], samples[k], extraStat[k]);
    }
    return writer.Finish();
}

std::size_t BuildDataFrame(std::span<std::uint8_t> buffer,
                           std::span<const std::unique_ptr<CPMU>> pmus, std::int32_t timeQuality,
                           std::uint32_t fraction, std::uint32_t soc,
                           const SimulationParams& params, RandomSource& random,
                           const DataFrameOptions& options) {
    const std::size_t size = frame::DataFrameSize(pmus);
    if (size > buffer.size() || size > frame::kMaxFrameSize) {
        return 0;
    }
    // Only the frame's own bytes need clearing for its unwritten bits to be zero.
    frame::FrameWriter writer(buffer.first(size));
    writer.Clear();
    writer.Header(frame::Sync(frame::FrameType::Data, options.version), options.idCode, soc,
                  frame::FracSec(timeQuality, fraction, options.leapSecond));
    for (const auto& pmu : pmus) {
        WritePmuBlock(writer, *pmu, params, random);
    }
    return writer.Finish();
}

}  // namespace orvane
