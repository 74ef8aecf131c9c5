#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "capture/FlowReplay.h"
#include "engine/CommandAnswer.h"
#include "engine/CommandCutter.h"
#include "engine/Frame.h"
#include "engine/FrameLayout.h"
#include "engine/GridFrame.h"
#include "engine/LeapSecond.h"
#include "engine/Pacing.h"
#include "engine/ScenarioPlayer.h"
#include "engine/StreamThread.h"
#include "model/Generators.h"
#include "model/PMU.h"
#include "model/PmuDescription.h"
#include "net/FrameQueue.h"

namespace orvane::fleet {

// One PDC connection of a fleet stream. The I/O loop makes and drops it and
// reads its commands; the pacing thread and the I/O loop both hand it frames
// (Deliver), which never waits on the PDC.
class FleetSession {
  public:
    FleetSession(int fd, std::string peer, std::uint64_t key, std::size_t queueLimit)
        : m_fd(fd), m_strPeer(std::move(peer)), m_key(key), m_queue(queueLimit) {}
    ~FleetSession();
    FleetSession(const FleetSession&) = delete;
    FleetSession& operator=(const FleetSession&) = delete;

    using Outcome = FrameQueue::Outcome;

    // Any thread: sends the whole frame at once or queues what the kernel does
    // not take, and asks epollFd to report when the socket can take more. A
    // frame that does not fit the queue is not sent at all; the connection is
    // then shut down, so that the I/O loop sees it end and drops it.
    // A block counts as `frames`, a frame's second part as none.
    Outcome Deliver(std::span<const std::uint8_t> frame, int epollFd,
                    SendPiece piece = SendPiece::Whole, std::uint32_t frames = 1);
    // I/O loop, when the socket can take more: sends what waits; false when
    // the connection failed.
    bool Drain(int epollFd);
    // I/O loop: closes the descriptor; later deliveries find it closed.
    void Close(int epollFd);

    const std::string& Peer() const { return m_strPeer; }
    std::uint64_t Key() const { return m_key; }
    int Handle() const { return m_fd; }
    bool Overflowed();
    std::size_t Queued();

    std::atomic<bool> bSendData{false};
    std::atomic<std::uint64_t> nFramesSent{0};
    std::atomic<std::uint64_t> nBytesSent{0};
    std::atomic<std::uint64_t> nFramesDropped{0};  // refused: the queue was full or the PDC gone
    std::int64_t nConnectedSince = 0;              // calendar seconds

    // The start of a command frame whose end a later receive brings; I/O
    // loop only.
    CommandReassembly m_received;

  private:
    void WatchWrites(int epollFd, bool on);

    const int m_fd;
    const std::string m_strPeer;
    const std::uint64_t m_key;

    // Guards the queue, the write watch and the descriptor's life: held for a
    // non-blocking send or a copy, never across a wait.
    std::mutex m_csQueue;
    FrameQueue m_queue;
    bool m_bWriteWatched = false;
    bool m_bClosed = false;
};

using FleetSessions = std::vector<std::shared_ptr<FleetSession>>;

// What one stream sends: its PMU set and rate, its version, its data frames'
// IDCODE and the extra delay of its sends after their stamps.
struct FleetStreamShape {
    std::uint16_t port = 0;  // 0: a free one
    std::uint16_t idCode = 1;
    std::uint16_t firstPmuIdCode = 1;
    std::int32_t pmus = 1;
    // DATA_RATE's 16 bits: frames per second, or -N for one frame every N
    // seconds (see SignedDataRate); never 0.
    std::uint16_t rate = 30;
    std::uint8_t version = frame::kVersion;
    SimulationParams params{3.0f, 1.0f, 30, 0};
    std::int32_t timeQuality = 0;
    // The send instant after the stamp: the fixed latency and the random
    // jitter (its seed moved by the stream's index, so that streams differ).
    // The mode is always aligned.
    PacingSettings pacing;
    // A station file's PMUs, in frame order; empty: pmus PMUs of the panel's
    // shape with the IDCODEs from firstPmuIdCode on.
    std::vector<PmuDescription> pmuShapes;
    std::uint8_t leapSecond = 0;  // FRACSEC leap-second bits (frame::leap), 2011 only
    // The grid the PMUs stand on (null: the output signals), and where the
    // truth of its frames goes (null: nowhere).
    std::shared_ptr<const GridSetup> grid;
    std::shared_ptr<TruthRecorder> truth;
    // The scenario the stream plays (null: none), as SetupForStream made it
    // for this stream: its values, faults and configuration changes.
    std::shared_ptr<const ScenarioSetup> scenario;
    // A captured flow whose data frames the stream sends in place of built
    // ones, re-stamped onto its grid (null: none); the shape's idCode,
    // version and rate are then the flow's. Looped, or its last frame held.
    std::shared_ptr<const capture::FlowReplay> replay;
    bool replayLoop = true;
    // A device relayed by relay/ ("192.0.2.7:4712"): its data frames and
    // answers are the device's, handed over by the relay's thread as they
    // come, and the pacing thread leaves the stream alone. Empty: the stream
    // builds its own frames.
    std::string relayFrom;
};

// A relayed device's figures, written by the relay's thread alone and read by
// any.
struct RelayFigures {
    std::atomic<bool> bDeviceUp{false};  // data frames are coming from the device
    std::atomic<std::uint64_t> nFramesRelayed{0};
    std::atomic<std::uint64_t> nAwayFrames{0};        // data-invalid frames sent while it was away
    std::atomic<std::uint64_t> nReconnects{0};        // connections made after the first
    std::atomic<std::uint64_t> nBadFrames{0};         // from the device with a bad CHK
    std::atomic<std::uint64_t> nForeignDatagrams{0};  // UDP from another address, dropped
    // Each relayed frame's time from its last byte read to its hand-over to
    // the PDC connections.
    std::atomic<std::uint64_t> nLatencyCount{0};
    std::atomic<std::int64_t> nLatencySumNs{0};
    std::atomic<std::int64_t> nLatencyMaxNs{0};

    void RecordLatency(std::int64_t ns) {
        nLatencyCount.fetch_add(1, std::memory_order_relaxed);
        nLatencySumNs.fetch_add(ns, std::memory_order_relaxed);
        if (ns > nLatencyMaxNs.load(std::memory_order_relaxed)) {
            nLatencyMaxNs.store(ns, std::memory_order_relaxed);
        }
    }
};

// What a relayed device gave: its answers (empty: it gave none) and what its
// data frames mean.
struct RelayedDevice {
    std::vector<std::uint8_t> header, config1, config2, config3;
    std::shared_ptr<const FrameLayout> layout;
};

// The sends of one report: with no scenario the one frame in the build
// buffer; with one, the writes its faults make of it (none for a drop, two for
// a duplicate, a block of frames, a frame's first part, ...), each its own
// bytes.
struct ReportSends {
    std::size_t built = 0;  // the frame in the buffer; 0: none built
    bool scenario = false;  // the sends are `frames`, not the buffer
    std::vector<DataSend> frames;
};

// One stream of the fleet: everything is its own (no process-wide state), so
// that a process can serve thousands of them from one I/O loop and one pacing
// thread.
class FleetStream {
  public:
    FleetStream(std::int64_t index, const FleetStreamShape& shape);
    FleetStream(const FleetStream&) = delete;
    FleetStream& operator=(const FleetStream&) = delete;

    std::int64_t Index() const { return m_index; }
    const FleetStreamShape& Shape() const { return m_shape; }
    bool Relayed() const { return !m_shape.relayFrom.empty(); }
    // The relayed device's figures; null for a stream that builds its frames.
    RelayFigures* Relay() const { return m_pRelay.get(); }
    // The relay's thread, which stands in for the pacing thread on a relayed
    // stream: the device's new configuration becomes the answers and the
    // layout of the frames kept from now on.
    void SetRelayedDevice(RelayedDevice device);
    // The relay's thread, while ScenarioTaken(): plays the scenario over one
    // device data frame in place (rate: the device's DATA_RATE) and turns it
    // into its sends, as BuildReport does with a frame it builds; `slot` is
    // when the frame came, which a delayed send counts from.
    void RelayFrame(std::span<std::uint8_t> frame, std::int16_t rate,
                    ScenarioPlayer::Clock::time_point slot, ReportSends& out);
    // "Stream 12", as log lines and answers name it.
    const std::string& Name() const { return m_strName; }

    // Pacing thread: builds the data frame of report p of the aligned grid into
    // buffer and, with a scenario, turns it into its sends; `slot` is the
    // report's send instant, which a delayed send counts from. Steps the PMU
    // values. A frame that does not fit leaves `built` 0.
    void BuildReport(std::span<std::uint8_t> buffer, GridPoint p,
                     ScenarioPlayer::Clock::time_point slot, ReportSends& out);
    // Pacing thread, when no report is wanted: a running scenario's timeline
    // ends and the frames it held back for reordering are appended to out.
    void EndReports(std::vector<DataSend>& out);
    // Pacing thread: the scenario's delayed sends, when the next is due and
    // those due by now.
    std::optional<ScenarioPlayer::Clock::time_point> NextDelayedDue() const {
        return m_player ? m_player->NextDue() : std::nullopt;
    }
    void TakeDelayed(ScenarioPlayer::Clock::time_point now, std::vector<DataSend>& out) {
        if (m_player) {
            m_player->TakeDue(now, out);
        }
    }
    // Pacing thread: the sends taken last have gone to every receiver by at
    // (see ScenarioPlayer::HeadsHandedOver).
    void HeadsHandedOver(ScenarioPlayer::Clock::time_point at) {
        if (m_player) {
            m_player->HeadsHandedOver(at);
        }
    }
    // Pacing thread: the random part of the next report's latency, and a
    // captured replay's lateness of its frame.
    std::int64_t DrawJitterNs();
    // The most DrawJitterNs ever adds.
    std::int64_t MaxExtraDelayNs() const {
        return m_shape.pacing.jitter.count() + (m_shape.replay ? m_shape.replay->maxLateNs : 0);
    }

    // The answers to command frames, built once (the PMU shapes never change)
    // and stamped when sent: the IDCODE ObeyCommand names and the current
    // second. CFG-3 may be several frames one after the other. Empty: a
    // relayed device has not given that frame.
    using Answer = AnswerFrame;
    std::vector<std::uint8_t> AnswerFrames(Answer answer, std::uint16_t idCode,
                                           std::uint32_t soc) const;
    // What kind of stream commands reach: one that answers every command is a
    // 2011 stream or a station file's (of either version), as in the single
    // stream; one of the panel's 2005 shape only logs the header, CFG-1 and
    // extended frame commands. Every fleet stream answers with its own IDCODE.
    CommandStream CommandKind() const;

    // Live controls, from any thread while the pacing thread builds reports;
    // each takes effect from the next report.
    std::size_t PmuCount() const { return m_arrPMU.size(); }
    // PMU pmu's station name and STAT word (pmu below PmuCount()).
    std::string StationName(std::size_t pmu) const;
    std::uint16_t Stat(std::size_t pmu) const { return m_arrPMU[pmu]->m_wStat; }
    // Changes PMU pmu's STAT word by one read-modify-write, as the pacing
    // thread marks it too; returns the word after.
    template <typename Change>
    std::uint16_t ChangeStat(std::size_t pmu, Change change) {
        return UpdateStat(*m_arrPMU[pmu], change);
    }
    // The time-quality code and output signal of the next reports.
    std::atomic<std::int32_t> nTimeQuality;
    std::atomic<std::int32_t> nFreqMode;
    // The leap second announced for the stream (nothing: none); its FRACSEC
    // bits join those of the shape's leapSecond.
    void SetLeap(const std::optional<LeapSecond>& leap);
    std::optional<LeapSecond> Leap() const;
    bool PlaysScenario() const { return m_bPlaysScenario.load(std::memory_order_relaxed); }
    // Any thread: the stream plays setup (as SetupForStream made it for this
    // stream) from its next report, a timeline of its own from the start;
    // null: the output signals again, and events fired by hand and not yet
    // placed are dropped.
    void SetScenario(std::shared_ptr<const ScenarioSetup> setup);
    // The scenario last set, or the shape's until one is.
    std::shared_ptr<const ScenarioSetup> Scenario() const;
    // Pacing thread: whether the reports play a scenario now.
    bool ScenarioTaken() const { return m_scenario != nullptr; }
    // Pacing thread, before a report: takes a scenario set since; the
    // timeline that ends appends the frames it held back to out.
    void TakeScenarioChange(std::vector<DataSend>& out) {
        if (m_bScenarioChanged.load(std::memory_order_acquire)) {
            SwapScenario(out);
        }
    }
    // An event fired by hand: placed at the next report of a running timeline.
    // The stream must play a scenario and have every PMU the event names.
    void Fire(scenario::Event event);
    // Fired events not yet placed.
    std::size_t FiredWaiting() const;

    // Pacing thread: keeps a data frame just built for the PDCs as the
    // newest, with the layout it reads by. A copy of a few hundred bytes under
    // a lock that a reader holds only for its own copy: no wait on the path of
    // a frame.
    void KeepLastFrame(std::span<const std::uint8_t> frame) {
        m_lastFrame.Publish(frame, m_pLayout);
    }
    // Any thread: the newest frame kept, into out.
    void CopyLastFrame(SentFrameSlot::Frame& out) const { m_lastFrame.CopyTo(out); }

    // The PDC sessions, oldest first: changed by the I/O loop, walked by the
    // pacing thread for each frame, both under m_csSessions.
    std::mutex m_csSessions;
    FleetSessions m_arrSessions;

    std::atomic<bool> bEnabled{true};  // the live `data on|off`
    std::atomic<std::uint64_t> nFramesBuilt{0};
    std::atomic<std::uint64_t> nLateFrames{0};
    std::atomic<std::uint64_t> nLateSinceStats{0};
    std::atomic<std::uint64_t> nSessionsDropped{0};
    std::atomic<std::uint16_t> nPort{0};  // the port really opened
    // The scenario's events taken effect and still to come on the running
    // timeline, published by the pacing thread after each report.
    std::atomic<std::uint32_t> nScenarioFired{0};
    std::atomic<std::uint32_t> nScenarioPending{0};

  private:
    const std::int64_t m_index;
    const FleetStreamShape m_shape;
    const std::string m_strName;
    // Rebuilds the answers and the layout from the PMU set; under m_csAnswers.
    void MakeAnswers();
    // A replay's answers: its configuration as captured, what the capture
    // lacks built from the PMUs it describes; under m_csAnswers.
    void MakeReplayAnswers();
    // Pacing thread: the captured frame of the replay's next report, if the
    // replay has one there, re-stamped for p into buffer and put through
    // the scenario; a gap the capture holds sends nothing.
    void BuildReplayReport(std::span<std::uint8_t> buffer, GridPoint p,
                           ScenarioPlayer::Clock::time_point slot, ReportSends& out);
    // The replay's frame at its report `report`, or null for a gap.
    const capture::ReplayFrame* ReplayFrameAt(std::int64_t report);
    // Pacing thread: moves the events fired by hand into m_fired.
    void TakeFired();
    // Pacing thread: the player's events fired and pending, for the status.
    void PublishScenarioCounts();
    // Plays the scenario over a frame that came whole (a capture's or a
    // relayed device's) and turns it into out's sends; pacing or relay thread.
    void PlayScenarioOver(std::span<std::uint8_t> built, std::int16_t rate,
                          ScenarioPlayer::Clock::time_point slot, ReportSends& out);
    void SwapScenario(std::vector<DataSend>& out);  // pacing thread

    std::vector<std::unique_ptr<CPMU>> m_arrPMU;  // pacing thread only, once built
    RandomSource m_random;                        // pacing thread only
    GridScratch m_gridScratch;                    // pacing thread only
    // Made only for a stream that plays a scenario, and the generator only
    // for one with jitter: a fleet of 10,000 plain streams carries neither.
    std::unique_ptr<ScenarioPlayer> m_player;         // pacing thread only
    std::shared_ptr<const ScenarioSetup> m_scenario;  // the one playing; pacing thread only
    // A scenario set by a live command, for the pacing thread to take; the
    // flag says one waits, so that a report looks without the lock.
    mutable std::mutex m_csScenario;
    std::shared_ptr<const ScenarioSetup> m_setScenario;  // under m_csScenario
    std::atomic<bool> m_bScenarioChanged{false};
    std::atomic<bool> m_bPlaysScenario;
    std::vector<scenario::Event> m_fired;              // fired by hand, for the next report
    bool m_bPlaying = false;                           // a scenario timeline runs
    std::uint32_t m_nConfigChanges = 0;                // CFGCNTs summed, to see a change
    std::unique_ptr<std::mt19937_64> m_latencyRandom;  // pacing thread only
    // A replay's next report since data on, and the frame found last (the
    // reports only go forward between the replay's starts); pacing thread.
    std::int64_t m_replayNext = 0;
    std::size_t m_replayCursor = 0;
    // The answers, built once and again after a scenario's configuration
    // change; the pacing thread rebuilds them while the I/O loop copies one.
    mutable std::mutex m_csAnswers;
    std::vector<std::uint8_t> m_header, m_config1, m_config2, m_config3;
    // What the data frames built since the last change mean; pacing thread
    // only (the constructor aside), shared with the frames kept.
    std::shared_ptr<const FrameLayout> m_pLayout;
    SentFrameSlot m_lastFrame;
    // The announced leap second: 0 for none, else its `at` times two plus
    // one for a deleted second, so that one load reads both.
    std::atomic<std::int64_t> m_leapCode{0};
    // Events fired by hand, waiting for the pacing thread: m_bFired says
    // there are some, so that a report looks without taking the lock.
    mutable std::mutex m_csFired;
    std::vector<scenario::Event> m_arrFired;
    std::atomic<bool> m_bFired{false};
    std::unique_ptr<RelayFigures> m_pRelay;  // a relayed stream's only
    // The relayed device's version and IDCODE, which its answers keep.
    std::atomic<std::uint8_t> m_relayVersion;
    std::atomic<std::uint16_t> m_relayIdCode;
};

// Stamps a built frame (or frames, one after the other) with idCode and soc and
// renews each CHK.
void RestampFrames(std::span<std::uint8_t> frames, std::uint16_t idCode, std::uint32_t soc);

}  // namespace orvane::fleet
