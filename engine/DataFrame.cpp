#include "engine/DataFrame.h"

#include <mutex>

#include "engine/Frame.h"
#include "engine/FrameSizes.h"
#include "engine/SimulatorDoc.h"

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

void SendDataFrame(CSimulatorDoc* pDoc, std::uint32_t fraction, std::uint32_t soc) {
    CSimulatorDoc& doc = *pDoc;
    // Each parameter is read once, whole, so the frame sees either the old or
    // the new value of each.
    const SimulationParams params{doc.m_fRampRate, doc.m_fNoiseRate, doc.m_nDataRate,
                                  doc.m_nFreqMode};
    const std::int32_t timeQuality = doc.m_nTimeQuality;

    // Neither the PMU set nor a socket can be replaced while this frame is
    // built and sent. A send blocked on a PDC that does not read ends when the
    // user-interface thread shuts the socket down before it takes the lock.
    std::lock_guard lock(doc.m_csStream);
    const std::size_t size = BuildDataFrame(doc.m_byDataFrame, doc.m_arrPMU, timeQuality, fraction,
                                            soc, params, doc.m_random);
    if (size == 0) {
        return;
    }
    const int length = static_cast<int>(size);
    if (doc.m_pUdpSocket) {
        doc.m_pUdpSocket->SendTo(doc.m_byDataFrame.data(), length,
                                 static_cast<std::uint16_t>(doc.m_nUdpPort.load()),
                                 doc.m_strUdpAddress);
    } else if (doc.m_pClientSocket) {
        doc.m_pClientSocket->Send(doc.m_byDataFrame.data(), length);
    } else {
        return;
    }
    doc.m_nDataFramesSent.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace orvane
