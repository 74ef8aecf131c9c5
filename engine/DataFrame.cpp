#include "engine/DataFrame.h"

#include "engine/Frame.h"
#include "engine/FrameSizes.h"

namespace orvane {
namespace {

constexpr std::uint16_t kDigitalCounterMax = 15;

void WritePmuBlock(frame::FrameWriter& writer, CPMU& pmu, const SimulationParams& params,
                   RandomSource& random) {
    writer.U16(pmu.m_wStat.load(std::memory_order_relaxed));
    // Random draws in frame order: magnitude then angle of each phasor, then the frequency.
    for (const auto& phasor : pmu.m_arrPhasors) {
        const float magnitude = phasor->m_fMagnitude;
        phasor->m_fMagnitude = RampValue(magnitude, kMagnitudeLow, kMagnitudeHigh, params, random);
        const float angle = phasor->m_fAngle;
        phasor->m_fAngle = RampValue(angle, -kPi, kPi, params, random);
        writer.Float(magnitude);
        writer.Float(angle);
    }
    float freq;
    float dfreq;
    NextFrequency(pmu, freq, dfreq, params, random);
    writer.Float(freq);
    writer.Float(dfreq);
    for (std::uint16_t a = 0; a < pmu.m_nAnalogs; ++a) {
        writer.Float(0.0f);
    }
    // The counter runs 0 to 15 across the PMU's digital words and across frames.
    for (std::uint16_t d = 0; d < pmu.m_nDigitals; ++d) {
        writer.U16(pmu.m_wDigitalCounter);
        pmu.m_wDigitalCounter = pmu.m_wDigitalCounter >= kDigitalCounterMax
                                    ? 0
                                    : static_cast<std::uint16_t>(pmu.m_wDigitalCounter + 1);
    }
}

}  // namespace

std::size_t BuildDataFrame(std::span<std::uint8_t> buffer,
                           std::span<const std::unique_ptr<CPMU>> pmus, std::int32_t timeQuality,
                           std::uint32_t fraction, std::uint32_t soc,
                           const SimulationParams& params, RandomSource& random) {
    const std::size_t size = frame::DataFrameSize(pmus);
    if (size > buffer.size() || size > frame::kMaxFrameSize) {
        return 0;
    }
    // Only the frame's own bytes need clearing for its unwritten bits to be zero.
    frame::FrameWriter writer(buffer.first(size));
    writer.Clear();
    writer.Header(frame::kSyncData, kDataFrameIdCode, soc, frame::FracSec(timeQuality, fraction));
    for (const auto& pmu : pmus) {
        WritePmuBlock(writer, *pmu, params, random);
    }
    return writer.Finish();
}

}  // namespace orvane
