/*
 * Carries out the live commands on a fleet of streams and gathers their figures. Streams are
 * addressed by position in the fleet, while replies and log lines use the stream's own number or
 * name. Simple edits are written straight to the stream; a scenario change is first prepared for
 * the whole range and then applied, so a refusal leaves the streams as they were. Status reads one
 * stream in detail, and ProcessFigures copies the fleet's own totals.
 */
#include "control/FleetTarget.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "control/Controller.h"
#include "engine/ScenarioControl.h"
#include "engine/TruthRecorder.h"
#include "fleet/Fleet.h"
#include "log/EventLog.h"
#include "model/PmuDescription.h"
#include "model/Stat.h"

namespace orvane::control {

// The number of the stream at position 0, which need not be 0 itself; an empty fleet has no such
// stream, so 0 is answered.
std::int64_t FleetTarget::FirstStream() const {
    return m_fleet.StreamCount() > 0 ? m_fleet.Stream(0).Index() : 0;
}

std::size_t FleetTarget::StreamCount() const {
    return m_fleet.StreamCount();
}

std::size_t FleetTarget::PmuCount(std::size_t i) {
    return m_fleet.Stream(i).PmuCount();
}

PmuStat FleetTarget::EditStat(std::size_t i, std::size_t pmu, const StatEdit& edit) {
    fleet::FleetStream& stream = m_fleet.Stream(i);
    // The edit is passed as a function from the old word to the new one, so ChangeStat applies it
    // to the word it holds, and the word it returns is the one reported.
    const std::uint16_t after = stream.ChangeStat(pmu, [&](std::uint16_t word) {
        switch (edit.part) {
            case StatEdit::Part::Flag:
                return stat::WithFlag(word, edit.flag, edit.on);
            case StatEdit::Part::UnlockedTime:
                return stat::WithUnlockedTime(word, edit.value);
            case StatEdit::Part::TriggerReason:
                // Leaves the switch for the return below, which handles the trigger reason and
                // gives the lambda a value on every path.
                break;
        }
        return stat::WithTriggerReason(word, edit.value);
    });
    return {stream.StationName(pmu), after};
}

void FleetTarget::SetTimeQuality(std::size_t i, std::int32_t code) {
    m_fleet.Stream(i).nTimeQuality = code;
}

void FleetTarget::SetSignal(std::size_t i, std::int32_t signal) {
    m_fleet.Stream(i).nFreqMode = signal;
}

void FleetTarget::SetLeap(std::size_t i, const std::optional<LeapSecond>& leap) {
    fleet::FleetStream& stream = m_fleet.Stream(i);
    stream.SetLeap(leap);
    WriteLog(stream.Name() + ": " +
             (leap ? "Leap second announced: " + Describe(*leap) : "Leap second withdrawn"));
}

// Names the source whose finished frames the stream passes on, a capture's flow before a relayed
// device; empty when the stream has neither.
std::string FleetTarget::WholeFramesFrom(std::size_t i) {
    const fleet::FleetStreamShape& shape = m_fleet.Stream(i).Shape();
    if (shape.replay) {
        return "the capture's flow " + shape.replay->name;
    }
    return shape.relayFrom.empty() ? std::string() : "the device " + shape.relayFrom;
}

bool FleetTarget::PlaysScenario(std::size_t i) {
    return m_fleet.Stream(i).PlaysScenario();
}

// A stream with no UDP side at its position sends on TCP.
bool FleetTarget::SendsOnTcp(std::size_t i) {
    return m_fleet.Udp(i) == nullptr;
}

void FleetTarget::Fire(std::size_t i, const scenario::Event& event) {
    m_fleet.Stream(i).Fire(event);
}

void FleetTarget::SetData(std::size_t i, bool on) {
    m_fleet.Stream(i).bEnabled = on;
}

// Works on positions from up to but not including to. With from 2 and to 5 there are three slots,
// and the stream at position 4 uses slot 2. For a clear, the first loop leaves each slot null, and
// a null setup removes the scenario.
std::string FleetTarget::ChangeScenario(std::size_t from, std::size_t to,
                                        const ScenarioChange& change) {
    // Every stream's setup is made, and checked, before any stream changes.
    std::vector<std::shared_ptr<const ScenarioSetup>> setups(to - from);
    // One setup per PMU shape: streams of one shape share the replay files
    // read for it, a capture of many megabytes among them.
    std::map<std::string, std::shared_ptr<const ScenarioSetup>> byShape;
    for (std::size_t i = from; i < to; ++i) {
        fleet::FleetStream& stream = m_fleet.Stream(i);
        const auto number = static_cast<std::uint32_t>(stream.Index());
        std::shared_ptr<const ScenarioSetup>& setup = setups[i - from];
        if (change.action == ScenarioAction::Start) {
            setup = stream.Scenario();
            if (!setup) {
                return stream.Name() + " plays no scenario (scenario load)";
            }
            // A setup of its own: the player starts a new timeline for it.
            setup = std::make_shared<const ScenarioSetup>(*setup);
        } else if (change.action == ScenarioAction::Load) {
            // The PMU shapes the stream started with: the replays are checked
            // against them, not against the set the pacing thread builds from.
            const fleet::FleetStreamShape& shape = stream.Shape();
            // The plain PMU count is passed only when no shapes are listed; otherwise the shapes
            // decide and 0 goes in its place.
            const auto pmus = MakePmuSet(shape.pmuShapes, shape.pmuShapes.empty() ? shape.pmus : 0,
                                         shape.firstPmuIdCode);
            // The key lists phasors, analogs and digitals per PMU in order: a PMU with 3, 2 and 1
            // followed by one with 1, 0 and 0 gives "3,2,1;1,0,0;". Streams with equal keys get
            // the same base setup.
            std::string counts;
            for (const auto& pmu : pmus) {
                counts += std::to_string(pmu->m_nPhasors) + "," + std::to_string(pmu->m_nAnalogs) +
                          "," + std::to_string(pmu->m_nDigitals) + ";";
            }
            std::shared_ptr<const ScenarioSetup>& made = byShape[counts];
            try {
                // Null the first time a key is seen, so the files are read then and reused
                // afterwards. If making the setup throws, the function returns before any stream
                // has changed.
                if (!made) {
                    made = MakeScenarioSetup(*change.scenario, pmus, change.folder, change.name);
                }
            } catch (const std::exception& error) {
                return stream.Name() + ": " + error.what();
            }
            // The shared base is adapted to this stream's number, and the checks below run on the
            // adapted setup.
            setup = SetupForStream(made, number);
            // A capture's or a relayed device's frames keep their measurements.
            if (shape.replay || stream.Relayed()) {
                if (std::string refusal = BuiltFrameRefusal(*setup); !refusal.empty()) {
                    return stream.Name() + ": " + refusal;
                }
            }
            // A stream that sends on UDP cannot take a scenario with TCP-only events, so it is
            // refused here, while nothing has been applied yet.
            if (!SendsOnTcp(i)) {
                if (std::string refusal = TcpOnlyRefusal(*setup, stream.Index(), 1);
                    !refusal.empty()) {
                    return refusal;
                }
            }
        }
    }
    // Reached only when each stream in the range has passed.
    for (std::size_t i = from; i < to; ++i) {
        m_fleet.Stream(i).SetScenario(std::move(setups[i - from]));
    }
    return {};
}

StreamStatus FleetTarget::Status(std::size_t i) {
    fleet::FleetStream& stream = m_fleet.Stream(i);
    StreamStatus status;
    status.stream = stream.Index();
    status.port = stream.nPort;
    status.udpOnly = !m_fleet.ListensOnTcp();
    // An IDCODE set in CommandKind takes precedence over the one in the stream's shape.
    status.idCode = stream.CommandKind().idCode.value_or(stream.Shape().idCode);
    status.data = stream.bEnabled;
    status.framesSent = stream.nFramesBuilt;
    status.late = stream.nLateFrames;
    status.timeQuality = stream.nTimeQuality;
    status.signal = stream.nFreqMode;
    for (std::size_t pmu = 0; pmu < stream.PmuCount(); ++pmu) {
        status.pmus.push_back({stream.StationName(pmu), stream.Stat(pmu)});
    }
    if (stream.PlaysScenario()) {
        status.scenario = true;
        status.fired = stream.nScenarioFired;
        // Events fired by command but still waiting count as pending too: 3 left in the scenario
        // and 1 waiting are reported as 4.
        status.pending =
            stream.nScenarioPending + static_cast<std::uint32_t>(stream.FiredWaiting());
    }
    // Null for a stream that relays no device; status.relay then stays empty, which MoreStats
    // relies on to skip it.
    if (const fleet::RelayFigures* relay = stream.Relay()) {
        status.relay =
            RelayStatus{stream.Shape().relayFrom, relay->bDeviceUp,     relay->nFramesRelayed,
                        relay->nAwayFrames,       relay->nReconnects,   relay->nBadFrames,
                        relay->nForeignDatagrams, relay->nLatencyCount, relay->nLatencySumNs,
                        relay->nLatencyMaxNs};
    }
    if (const fleet::FleetUdp* udp = m_fleet.Udp(i)) {
        for (const auto& destination : udp->Destinations()) {
            // The default covers a destination whose switch is neither On nor Off: its data
            // follows the PDCs.
            UdpData data = UdpData::FollowsPdcs;
            if (destination->eData == CUdpDestination::DataSwitch::On) {
                data = UdpData::On;
            } else if (destination->eData == CUdpDestination::DataSwitch::Off) {
                data = UdpData::Off;
            }
            status.udp.push_back({destination->strAddress,
                                  destination->kind == CUdpDestination::Kind::Multicast, data,
                                  destination->nDatagramsSent, destination->nDatagramsDropped});
        }
    }
    // The session list and the counters in it are read under the session lock, which is held until
    // the function returns. The fields above are read without it.
    std::lock_guard lock(stream.m_csSessions);
    for (const auto& session : stream.m_arrSessions) {
        status.pdcs.push_back({session->Peer(), session->bSendData, session->nFramesSent,
                               session->nBytesSent, session->nFramesDropped, session->Queued()});
    }
    return status;
}

void FleetTarget::LastDataFrame(std::size_t i, SentFrameSlot::Frame& out) {
    m_fleet.Stream(i).CopyLastFrame(out);
}

Figures FleetTarget::ProcessFigures() {
    const fleet::FleetStats s = m_fleet.Stats();
    Figures figures;
    figures.streams = s.streams;
    figures.firstStream = FirstStream();
    figures.pdcs = s.sessions;
    figures.pdcsWithData = s.sessionsWithData;
    figures.frames = s.framesBuilt;
    figures.late = s.lateFrames;
    // Late frames per worker are passed on only when there are several workers; with one, the list
    // would just repeat the total.
    if (s.workerLateFrames.size() > 1) {
        figures.workerLate = s.workerLateFrames;
    }
    figures.lateness = s.lateness;
    figures.bytes = s.bytesSent;
    figures.dropped = s.framesDropped;
    figures.queued = s.bytesQueued;
    figures.udp = s.udpDestinations;
    figures.udpSent = s.udpSent;
    figures.udpDropped = s.udpDropped;
    figures.pdcsDropped = s.sessionsDropped;
    figures.scenarioStreams = s.scenarioStreams;
    figures.fired = s.scenarioFired;
    figures.pending = s.scenarioPending;
    figures.behind = s.behind;
    return figures;
}

// Adds the figures of each relayed stream after the recorder's text. It builds the full status of
// every stream to find them, and so takes each stream's session lock in turn; it must not be
// called with one of those locks held.
std::string FleetTarget::MoreStats() {
    std::string more = m_truth ? m_truth->StatsText() : std::string();
    for (std::size_t i = 0; i < m_fleet.StreamCount(); ++i) {
        if (const std::optional<RelayStatus> relay = Status(i).relay) {
            more += " " + RelayStatsText(*relay);
        }
    }
    return more;
}

}  // namespace orvane::control
