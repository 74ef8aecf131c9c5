#include "engine/SendDataFrame.h"

#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "engine/ConfigFrame.h"
#include "engine/DataFrame.h"
#include "engine/SimulatorDoc.h"
#include "engine/StreamThread.h"

namespace orvane {

void FrameTargets::Release() {
    pUdpSocket.reset();
    destinations.clear();
    sessions.clear();
    bConfigDue = false;
    config = {};
}

namespace {

// The caller holds m_csStream.
void KeepFollowerConfig(CSimulatorDoc& doc) {
    CSimulatorDoc::FollowerConfig& built = doc.m_followerConfig;
    const std::uint16_t dataRate = doc.m_nDataRate;
    const std::uint64_t shapeChanges = doc.m_scenarioPlayer.ShapeChanges();
    if (built.bBuilt && built.nSetVersion == doc.m_nPmuSetVersion &&
        built.nShapeChanges == shapeChanges && built.nIdCode == doc.m_nStreamIdCode &&
        built.nVersion == doc.m_nProtocolVersion && built.nDataRate == dataRate) {
        return;
    }
    // IEEE C37.118: a CFG-2 sent on its own carries the stream's IDCODE.
    const ConfigFrameHeader header{doc.m_nStreamIdCode,       0,
                                   doc.m_nTimeBase,           dataRate,
                                   frame::FrameType::Config2, doc.m_nProtocolVersion};
    // The room stays from one build to the next.
    built.bytes.resize(CSimulatorDoc::kBufferSize);
    built.bytes.resize(BuildConfigFrame(built.bytes, doc.m_arrPMU, header));
    built.bBuilt = true;
    built.nSetVersion = doc.m_nPmuSetVersion;
    built.nShapeChanges = shapeChanges;
    built.nIdCode = doc.m_nStreamIdCode;
    built.nVersion = doc.m_nProtocolVersion;
    built.nDataRate = dataRate;
}

}  // namespace

void TakeFrameTargets(CSimulatorDoc& doc, std::optional<std::uint32_t> soc, FrameTargets& targets) {
    targets.Release();
    targets.nSoc = soc.value_or(0);
    targets.sessions = doc.m_arrSessions;
    // With one PDC served the switch is the document's, read when the report
    // fell due; a PDC that took over after data went off must not get this
    // report's frame.
    if (soc && !doc.ServesSeveralPdcs() && !doc.m_bSendData) {
        targets.sessions.clear();
    }
    targets.bPdcDataOn = false;
    if (!doc.m_pUdpSocket) {
        return;
    }
    targets.pUdpSocket = doc.m_pUdpSocket;
    targets.destinations = doc.m_arrUdpDestinations;
    targets.bPdcDataOn = doc.m_bSendData && !targets.sessions.empty();
    targets.configSchedule = {doc.m_bConfigToFollowers, doc.m_nConfigEverySec};
    if (!soc) {
        return;
    }
    if (AnyConfigDue(targets.destinations, *soc, targets.bPdcDataOn, targets.configSchedule)) {
        // Built here only when stale: a scenario's configuration change
        // reshapes a PMU in place and the UI thread may replace the set, so
        // the PMUs are read under the lock the caller holds.
        KeepFollowerConfig(doc);
        targets.bConfigDue = true;
    }
}

void StampFollowerConfig(CSimulatorDoc& doc, FrameTargets& targets) {
    targets.config = {};
    if (!targets.bConfigDue) {
        return;
    }
    // A set too large for one CFG-2 leaves the build empty, and the flows
    // without one, as before.
    targets.config = std::span(doc.m_byFollowerConfig)
                         .first(StampConfigFrame(doc.m_byFollowerConfig, doc.m_followerConfig.bytes,
                                                 targets.nSoc));
}

namespace {

// The targets as they stand now, for frames that go out after their own
// report's slot: without a CFG-2 of their own (the next report's carries it
// when one is due).
FrameTargets TargetsNow(CSimulatorDoc& doc) {
    FrameTargets targets;
    std::lock_guard lock(doc.m_csStream);
    TakeFrameTargets(doc, std::nullopt, targets);
    return targets;
}

// Frames of a scenario that go out after their own report's slot.
void DeliverEach(CSimulatorDoc& doc, const std::vector<DataSend>& frames) {
    if (frames.empty()) {
        return;
    }
    const FrameTargets targets = TargetsNow(doc);
    for (const DataSend& send : frames) {
        DeliverDataFrame(doc, send.bytes, targets, send.piece, send.frames);
    }
    doc.m_scenarioPlayer.HeadsHandedOver(ScenarioPlayer::Clock::now());
}

// Frames held back while data was on, let go once it is off: they go where the
// frames before them went (the UDP flows that took the last frame), whatever
// the data switches say now, so that none is lost.
void DeliverHeld(CSimulatorDoc& doc, const std::vector<DataSend>& frames) {
    if (frames.empty()) {
        return;
    }
    const FrameTargets targets = TargetsNow(doc);
    if (!targets.pUdpSocket) {
        for (const DataSend& send : frames) {
            DeliverDataFrame(doc, send.bytes, targets, send.piece, send.frames);
        }
        return;
    }
    for (const DataSend& send : frames) {
        if (send.piece == SendPiece::Tail) {
            continue;
        }
        const std::vector<std::uint8_t>& bytes = send.bytes;
        bool sent = false;
        for (const auto& destination : targets.destinations) {
            if (destination->bHadData) {
                sent = destination->Send(*targets.pUdpSocket, bytes) || sent;
            }
        }
        if (sent) {
            doc.m_sentFrame.Publish(bytes, doc.m_pFrameLayout);
        }
    }
}

// The layout the frames are read by follows the PMU set: a new run, another
// set or a configuration change makes it anew. The caller holds m_csStream.
void KeepFrameLayout(CSimulatorDoc& doc) {
    if (doc.m_sentFrame.TakeNewRun() || !doc.m_pFrameLayout ||
        !LayoutDescribes(*doc.m_pFrameLayout, doc.m_arrPMU, doc.m_nProtocolVersion,
                         doc.m_nStreamIdCode)) {
        doc.m_pFrameLayout = std::make_shared<const FrameLayout>(
            LayoutOf(doc.m_arrPMU, doc.m_nProtocolVersion, doc.m_nStreamIdCode, doc.m_nTimeBase));
    }
}

void PublishScenarioCounts(CSimulatorDoc& doc) {
    ScenarioPlayer& player = doc.m_scenarioPlayer;
    doc.m_nScenarioFired = static_cast<std::uint32_t>(player.Fired());
    doc.m_nScenarioPending = static_cast<std::uint32_t>(player.Pending());
    // Made only when the timeline begins or an event is fired by hand.
    std::shared_ptr<const ScenarioRun> run = player.TakeChangedRun();
    std::lock_guard inbox(doc.m_csScenarioInbox);
    if (run) {
        doc.m_pScenarioRun = std::move(run);
    }
    doc.m_nScenarioReport = player.LatestReport();
}

// A station on a grid: the values at the frame's own stamp, and their truth
// to the recorder when one is open.
std::size_t BuildGridFrame(CSimulatorDoc& doc, std::int32_t timeQuality, std::uint32_t fraction,
                           std::uint32_t soc, std::uint8_t leapBits) {
    TruthFrame record;
    TruthFrame* pRecord = doc.m_pTruth ? &record : nullptr;
    const std::size_t size = BuildGridDataFrame(
        doc.m_byDataFrame, doc.m_arrPMU, *doc.m_pGrid, timeQuality, fraction, soc, doc.m_nTimeBase,
        {doc.m_nProtocolVersion, leapBits, doc.m_nStreamIdCode}, doc.m_gridScratch, pRecord);
    if (size != 0 && pRecord != nullptr) {
        doc.m_pTruth->Push(std::move(record));
    }
    return size;
}

}  // namespace

void SendDataFrame(CSimulatorDoc* pDoc, std::uint32_t fraction, std::uint32_t soc) {
    CSimulatorDoc& doc = *pDoc;
    // A burst under way stops at once when the data is held.
    if (doc.m_bDataHeld) {
        return;
    }
    // Each parameter is read once, whole, so the frame sees either the old or
    // the new value of each.
    const SimulationParams params{doc.m_fRampRate, doc.m_fNoiseRate, doc.m_nDataRate,
                                  doc.m_nFreqMode};
    const std::int32_t timeQuality = doc.m_nTimeQuality;
    std::optional<LeapSecond> leap;
    {
        std::lock_guard lock(doc.m_csPacing);
        leap = doc.m_leap;
    }

    std::size_t size;
    FrameTargets& targets = doc.m_frameTargets;
    std::shared_ptr<const ScenarioSetup> scenario;
    scenario::FrameFaults faults;
    {
        // The PMU set cannot be replaced while the frame is built; the sockets
        // are taken as they stand for this one frame.
        std::lock_guard lock(doc.m_csStream);
        const auto leapBits = static_cast<std::uint8_t>(doc.m_nLeapSecond | LeapBits(leap, soc));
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
                leapBits, doc.m_nStreamIdCode);
            size = built.size;
            faults = built.faults;
            doc.m_bScenarioRunning = true;
            PublishScenarioCounts(doc);
        } else if (doc.m_pGrid) {
            size = BuildGridFrame(doc, timeQuality, fraction, soc, leapBits);
        } else {
            size = BuildDataFrame(doc.m_byDataFrame, doc.m_arrPMU, timeQuality, fraction, soc,
                                  params, doc.m_random,
                                  {doc.m_nProtocolVersion, leapBits, doc.m_nStreamIdCode});
        }
        TakeFrameTargets(doc, soc, targets);
        KeepFrameLayout(doc);
    }
    if (size == 0) {
        targets.Release();
        return;
    }
    StampFollowerConfig(doc, targets);
    doc.m_nDataFramesSent.fetch_add(1, std::memory_order_relaxed);
    // Only this thread writes m_byDataFrame.
    const std::span<const std::uint8_t> frame = std::span(doc.m_byDataFrame).first(size);
    if (!scenario) {
        DeliverDataFrame(doc, frame, targets);
        // The last references to sessions dropped meanwhile go here, not
        // with the next frame, which may be a long time coming.
        targets.Release();
        return;
    }
    std::vector<DataSend> now;
    doc.m_scenarioPlayer.Emit(faults, frame, ScenarioPlayer::Clock::now(), now);
    for (const DataSend& send : now) {
        DeliverDataFrame(doc, send.bytes, targets, send.piece, send.frames);
    }
    targets.Release();
    doc.m_scenarioPlayer.HeadsHandedOver(ScenarioPlayer::Clock::now());
}

bool DeliverDataFrame(CSimulatorDoc& doc, std::span<const std::uint8_t> frame,
                      const FrameTargets& targets, SendPiece piece, std::uint32_t frames) {
    if (targets.pUdpSocket) {
        // A scenario that splits frames is refused where data goes by UDP.
        if (piece == SendPiece::Tail) {
            return false;
        }
        const bool sent =
            SendToDestinations(*targets.pUdpSocket, targets.destinations, frame, targets.nSoc,
                               targets.bPdcDataOn, targets.configSchedule, targets.config) > 0;
        if (sent) {
            doc.m_sentFrame.Publish(frame, doc.m_pFrameLayout);
        }
        return sent;
    }
    // Built once, handed to every PDC that wants data: with one PDC, this pass
    // runs only while data is on.
    const bool eachOwnSwitch = doc.ServesSeveralPdcs();
    bool wake = false;
    bool sent = false;
    for (const auto& session : targets.sessions) {
        // A second part goes to every PDC that took the first, whatever its
        // data switch says by now; the others skip it.
        if (eachOwnSwitch && !session->bSendData && piece != SendPiece::Tail) {
            continue;
        }
        const CClientSocket::Outcome outcome = session->Send(frame, piece, frames);
        wake = wake || outcome == CClientSocket::Outcome::Queued ||
               outcome == CClientSocket::Outcome::Overflow;
        sent = sent || outcome == CClientSocket::Outcome::Sent ||
               outcome == CClientSocket::Outcome::Queued;
    }
    if (wake) {
        doc.m_wakeNotice.Raise();
    }
    // The values pane shows a frame's start; a second part has none.
    if (sent && piece != SendPiece::Tail) {
        doc.m_sentFrame.Publish(frame, doc.m_pFrameLayout);
    }
    return sent;
}

void SendDueDataFrames(CSimulatorDoc& doc) {
    std::vector<DataSend> due;
    doc.m_scenarioPlayer.TakeDue(ScenarioPlayer::Clock::now(), due);
    DeliverEach(doc, due);
}

void EndScenarioFrames(CSimulatorDoc& doc) {
    if (!doc.m_bScenarioRunning) {
        return;
    }
    std::vector<DataSend> held;
    doc.m_scenarioPlayer.End(held);
    doc.m_bScenarioRunning = false;
    doc.m_nScenarioFired = 0;
    {
        std::lock_guard inbox(doc.m_csScenarioInbox);
        doc.m_pScenarioRun.reset();
    }
    {
        std::lock_guard lock(doc.m_csStream);
        doc.m_nScenarioPending =
            doc.m_pScenario ? static_cast<std::uint32_t>(doc.m_pScenario->scenario.events.size())
                            : 0;
    }
    DeliverHeld(doc, held);
}

void EndDataFlows(CSimulatorDoc& doc) {
    EndScenarioFrames(doc);
    UdpDestinations destinations;
    {
        std::lock_guard lock(doc.m_csStream);
        destinations = doc.m_arrUdpDestinations;
    }
    for (const auto& destination : destinations) {
        destination->bHadData = false;
    }
}

}  // namespace orvane
