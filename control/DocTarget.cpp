/*
 * Carries out the live commands on a single document and reads its figures back. Edits go through
 * the engine's control functions, which take the document as their first argument, and the stream
 * index is ignored throughout because there is one stream. Status and ProcessFigures both take one
 * stream snapshot and copy it into the reply types, then add what the scenario reports.
 * ChangeScenario answers with an empty string on success and with the reason on refusal.
 */
#include "control/DocTarget.h"

#include <filesystem>
#include <mutex>

#include "engine/ScenarioControl.h"
#include "engine/SimulatorControl.h"
#include "engine/SimulatorDoc.h"
#include "engine/TruthRecorder.h"

namespace orvane::control {

// The document's PMU set is replaced only on this thread, so it is read here
// without the stream lock.

std::size_t DocTarget::PmuCount(std::size_t) {
    return m_doc.m_arrPMU.size();
}

// Each part of the STAT word has its own engine call, and all of them return the changed word,
// which goes back with the station name. The pmu index is used directly on the document's set, so
// the caller must keep it below PmuCount.
PmuStat DocTarget::EditStat(std::size_t, std::size_t pmu, const StatEdit& edit) {
    StatChange change{};
    switch (edit.part) {
        case StatEdit::Part::Flag:
            change = SetStatFlag(m_doc, pmu, edit.flag, edit.on);
            break;
        case StatEdit::Part::UnlockedTime:
            change = SetUnlockedTime(m_doc, pmu, edit.value);
            break;
        case StatEdit::Part::TriggerReason:
            change = SetTriggerReason(m_doc, pmu, edit.value);
            break;
    }
    return {StationNameOf(*m_doc.m_arrPMU[pmu]), change.wStat};
}

void DocTarget::SetTimeQuality(std::size_t, std::int32_t code) {
    orvane::SetTimeQuality(m_doc, code);
}

void DocTarget::SetSignal(std::size_t, std::int32_t signal) {
    SetOutputSignal(m_doc, signal);
}

void DocTarget::SetLeap(std::size_t, const std::optional<LeapSecond>& leap) {
    SetLeapSecond(m_doc, leap);
}

bool DocTarget::PlaysScenario(std::size_t) {
    return GetScenarioStatus(m_doc).loaded;
}

bool DocTarget::SendsOnTcp(std::size_t) {
    // The socket pointer is read under the stream lock, unlike the PMU set. No UDP socket means
    // the stream goes out over TCP.
    std::lock_guard lock(m_doc.m_csStream);
    return !m_doc.m_pUdpSocket;
}

void DocTarget::Fire(std::size_t, const scenario::Event& event) {
    FireScenarioEvent(m_doc, event);
}

// The document stores the opposite sense, a hold, so on is negated here and m_bDataHeld is negated
// again in Status.
void DocTarget::SetData(std::size_t, bool on) {
    HoldData(m_doc, !on);
}

// The two stream positions are unnamed because the change can only concern the one stream.
std::string DocTarget::ChangeScenario(std::size_t, std::size_t, const ScenarioChange& change) {
    switch (change.action) {
        case ScenarioAction::Load: {
            std::shared_ptr<const ScenarioSetup> setup;
            try {
                // Building the setup may throw; the message becomes the refusal, and since
                // SetScenario has not run yet the scenario already loaded stays in place.
                setup = MakeScenarioSetup(
                    *change.scenario, m_doc,
                    (std::filesystem::path(change.folder) / change.name).string());
            } catch (const std::exception& error) {
                return error.what();
            }
            // The setup is also checked against the document's UDP use before it is installed, so
            // a refusal here changes nothing either.
            if (std::string refusal = ScenarioUdpRefusal(m_doc, *setup); !refusal.empty()) {
                return refusal;
            }
            SetScenario(m_doc, std::move(setup));
            return {};
        }
        case ScenarioAction::Start: {
            // The status is taken once and its setup copied from that same result, so the loaded
            // test and the copy refer to the same scenario.
            const ScenarioStatus status = GetScenarioStatus(m_doc);
            if (!status.loaded) {
                return "no scenario is loaded (scenario load FILE)";
            }
            // A setup of its own: the player starts a new timeline for it.
            SetScenario(m_doc, std::make_shared<const ScenarioSetup>(*status.setup));
            return {};
        }
        case ScenarioAction::Clear:
            // A null setup is how a scenario is removed.
            SetScenario(m_doc, nullptr);
            return {};
    }
    return {};
}

StreamStatus DocTarget::Status(std::size_t) {
    StreamStatus status;
    status.stream = 0;
    // Without a listening socket there is no port to report, and 0 stands for that.
    status.port = m_doc.m_pListenSocket ? m_doc.m_pListenSocket->LocalPort() : 0;
    status.idCode = m_doc.m_nStreamIdCode;
    status.data = !m_doc.m_bDataHeld;
    status.timeQuality = m_doc.m_nTimeQuality;
    status.signal = m_doc.m_nFreqMode;
    for (const auto& pmu : m_doc.m_arrPMU) {
        status.pmus.push_back({StationNameOf(*pmu), pmu->m_wStat});
    }
    if (const ScenarioStatus scenario = GetScenarioStatus(m_doc); scenario.loaded) {
        status.scenario = true;
        status.fired = scenario.fired;
        status.pending = scenario.pending;
    }
    // Frame counts, UDP destinations and PDC sessions all come from this one snapshot.
    const StreamSnapshot stream = TakeStreamSnapshot(m_doc);
    status.framesSent = stream.nDataFramesSent;
    status.late = stream.nLateFrames;
    for (const UdpDestinationSnapshot& udp : stream.udpDestinations) {
        // A destination here is either on or off; FollowsPdcs is not reported for a document.
        status.udp.push_back({udp.strAddress, udp.bMulticast,
                              udp.bSendData ? UdpData::On : UdpData::Off, udp.nDatagramsSent,
                              udp.nDatagramsDropped});
    }
    for (const PdcSessionSnapshot& pdc : stream.sessions) {
        status.pdcs.push_back({pdc.strPeer, pdc.bSendData, pdc.nFramesSent, pdc.nBytesSent,
                               pdc.nFramesDropped, pdc.nQueuedBytes});
    }
    return status;
}

void DocTarget::LastDataFrame(std::size_t, SentFrameSlot::Frame& out) {
    m_doc.m_sentFrame.CopyTo(out);
}

Figures DocTarget::ProcessFigures() {
    const StreamSnapshot stream = TakeStreamSnapshot(m_doc);
    Figures figures;
    figures.streams = 1;
    figures.frames = stream.nDataFramesSent;
    figures.late = stream.nLateFrames;
    figures.lateness = stream.lateness;
    figures.pdcs = stream.sessions.size();
    // The per-session figures are summed: two PDCs with 100 and 50 bytes queued give queued=150,
    // and only sessions with data on add to pdcsWithData.
    for (const PdcSessionSnapshot& pdc : stream.sessions) {
        figures.pdcsWithData += pdc.bSendData ? 1 : 0;
        figures.bytes += pdc.nBytesSent;
        figures.dropped += pdc.nFramesDropped;
        figures.queued += pdc.nQueuedBytes;
    }
    figures.udp = stream.udpDestinations.size();
    for (const UdpDestinationSnapshot& udp : stream.udpDestinations) {
        figures.udpSent += udp.nDatagramsSent;
        figures.udpDropped += udp.nDatagramsDropped;
    }
    // With no scenario loaded, the scenario figures keep their defaults.
    if (const ScenarioStatus scenario = GetScenarioStatus(m_doc); scenario.loaded) {
        figures.scenarioStreams = 1;
        figures.fired = scenario.fired;
        figures.pending = scenario.pending;
    }
    return figures;
}

std::string DocTarget::MoreStats() {
    return m_truth ? m_truth->StatsText() : std::string();
}

}  // namespace orvane::control
