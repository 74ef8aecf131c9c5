#include "engine/SendDataFrame.h"

#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "engine/DataFrame.h"
#include "engine/SimulatorDoc.h"
#include "engine/StreamThread.h"

namespace orvane {
namespace {

void DeliverEach(CSimulatorDoc& doc, const std::vector<std::vector<std::uint8_t>>& frames) {
    if (frames.empty()) {
        return;
    }
    DataTargets targets;
    {
        std::lock_guard lock(doc.m_csStream);
        targets = TakeDataTargets(doc);
    }
    for (const auto& bytes : frames) {
        DeliverDataFrame(doc, targets, bytes);
    }
}

void PublishScenarioCounts(CSimulatorDoc& doc) {
    const ScenarioPlayer& player = doc.m_scenarioPlayer;
    doc.m_nScenarioFired = static_cast<std::uint32_t>(player.Fired());
    doc.m_nScenarioPending = static_cast<std::uint32_t>(player.Pending());
}

}  // namespace

DataTargets TakeDataTargets(CSimulatorDoc& doc) {
    return {doc.m_pUdpSocket, doc.m_udpDestination, doc.m_arrSessions};
}

void DeliverDataFrame(CSimulatorDoc& doc, const DataTargets& targets,
                      std::span<const std::uint8_t> frame) {
    if (targets.udp) {
        targets.udp->SendTo(frame.data(), static_cast<int>(frame.size()), targets.destination);
        return;
    }
    // Built once, handed to every PDC that wants data: with one PDC, this pass
    // runs only while data is on.
    const bool eachOwnSwitch = doc.ServesSeveralPdcs();
    bool wake = false;
    for (const auto& session : targets.sessions) {
        if (eachOwnSwitch && !session->bSendData) {
            continue;
        }
        const CClientSocket::Outcome outcome = session->Send(frame);
        wake = wake || outcome == CClientSocket::Outcome::Queued ||
               outcome == CClientSocket::Outcome::Overflow;
    }
    if (wake) {
        doc.m_wakeNotice.Raise();
    }
}

void SendDataFrame(CSimulatorDoc* pDoc, std::uint32_t fraction, std::uint32_t soc) {
    CSimulatorDoc& doc = *pDoc;
    // Each parameter is read once, whole, so the frame sees either the old or
    // the new value of each.
    const SimulationParams params{doc.m_fRampRate, doc.m_fNoiseRate, doc.m_nDataRate,
                                  doc.m_nFreqMode};
    const std::int32_t timeQuality = doc.m_nTimeQuality;

    std::size_t size;
    DataTargets targets;
    std::shared_ptr<const ScenarioSetup> scenario;
    scenario::FrameFaults faults;
    {
        // The PMU set cannot be replaced while the frame is built; the sockets
        // are taken as they stand for this one frame.
        std::lock_guard lock(doc.m_csStream);
        scenario = doc.m_pScenario;
        if (scenario) {
            std::vector<scenario::Event> fired;
            {
                std::lock_guard inbox(doc.m_csScenarioInbox);
                fired.swap(doc.m_arrFiredEvents);
            }
            const ScenarioPlayer::Frame built = doc.m_scenarioPlayer.BuildFrame(
                scenario, doc.m_byDataFrame, doc.m_arrPMU, timeQuality, fraction, soc,
                doc.m_nTimeBase, SignedDataRate(doc.m_nDataRate), fired, doc.m_nProtocolVersion,
                doc.m_nLeapSecond, doc.m_nStreamIdCode);
            size = built.size;
            faults = built.faults;
            doc.m_bScenarioRunning = true;
            PublishScenarioCounts(doc);
        } else {
            size = BuildDataFrame(doc.m_byDataFrame, doc.m_arrPMU, timeQuality, fraction, soc,
                                  params, doc.m_random,
                                  {doc.m_nProtocolVersion, doc.m_nLeapSecond, doc.m_nStreamIdCode});
        }
        targets = TakeDataTargets(doc);
    }
    if (size == 0) {
        return;
    }
    // Only this thread writes m_byDataFrame.
    const std::span<const std::uint8_t> frame = std::span(doc.m_byDataFrame).first(size);
    if (!scenario) {
        DeliverDataFrame(doc, targets, frame);
        return;
    }
    std::vector<std::vector<std::uint8_t>> now;
    doc.m_scenarioPlayer.Emit(faults, frame, ScenarioPlayer::Clock::now(), now);
    for (const auto& bytes : now) {
        DeliverDataFrame(doc, targets, bytes);
    }
}

void SendDueDataFrames(CSimulatorDoc& doc) {
    std::vector<std::vector<std::uint8_t>> due;
    doc.m_scenarioPlayer.TakeDue(ScenarioPlayer::Clock::now(), due);
    DeliverEach(doc, due);
}

void EndScenarioFrames(CSimulatorDoc& doc) {
    if (!doc.m_bScenarioRunning) {
        return;
    }
    std::vector<std::vector<std::uint8_t>> held;
    doc.m_scenarioPlayer.End(held);
    doc.m_bScenarioRunning = false;
    doc.m_nScenarioFired = 0;
    {
        std::lock_guard lock(doc.m_csStream);
        doc.m_nScenarioPending =
            doc.m_pScenario ? static_cast<std::uint32_t>(doc.m_pScenario->scenario.events.size())
                            : 0;
    }
    DeliverEach(doc, held);
}

}  // namespace orvane
