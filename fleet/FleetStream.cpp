/*
 * Builds the frames of one stream and hands them to PDC connections. For each grid point
 * BuildReport takes one source: a captured replay, a scenario, the shared grid or the plain
 * simulation; a relayed stream passes its device's frames through RelayFrame instead. Answers to
 * commands are prepared ahead, then copied and stamped by AnswerFrames. The building thread owns
 * the player and the replay position; answers, fired events and a newly set scenario reach other
 * threads under a mutex each. A FleetSession keeps what its socket could not take, with sending,
 * draining and closing under one lock.
 */
#include "fleet/FleetStream.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iterator>

#include "engine/ConfigFrame.h"
#include "engine/DataFrame.h"
#include "engine/HeaderFrame.h"

namespace orvane::fleet {

FleetSession::~FleetSession() {
    // Normally closed by the I/O loop; a session let go while still open
    // (the fleet ending) closes here.
    if (!m_bClosed) {
        ::close(m_fd);
    }
}

// Call with m_csQueue held, as Deliver and Drain do: m_bWriteWatched mirrors what epoll was last
// told, and it spares a system call when nothing changes.
void FleetSession::WatchWrites(int epollFd, bool on) {
    if (m_bWriteWatched == on) {
        return;
    }
    epoll_event ev{};
    // EPOLL_CTL_MOD replaces the whole registration, so EPOLLIN and the key have to be given again
    // each time.
    ev.events = EPOLLIN | (on ? EPOLLOUT : 0u);
    ev.data.u64 = m_key;
    ::epoll_ctl(epollFd, EPOLL_CTL_MOD, m_fd, &ev);
    m_bWriteWatched = on;
}

FleetSession::Outcome FleetSession::Deliver(std::span<const std::uint8_t> frame, int epollFd,
                                            SendPiece piece, std::uint32_t frames) {
    // Held over the send, so that Close cannot give the descriptor back in between; the system
    // could reuse its number for another connection.
    std::lock_guard lock(m_csQueue);
    if (m_bClosed) {
        return Outcome::Closed;
    }
    // Read before Send, so that only the send that first overflows the queue shuts the connection
    // down.
    const bool overflowedBefore = m_queue.Overflowed();
    const Outcome outcome = m_queue.Send(m_fd, frame, piece);
    switch (outcome) {
        case Outcome::Sent:
        case Outcome::Queued:
            // Queued bytes count as sent here already, though the socket has yet to take them. The
            // counters order nothing between threads, so relaxed is enough.
            nFramesSent.fetch_add(frames, std::memory_order_relaxed);
            nBytesSent.fetch_add(frame.size(), std::memory_order_relaxed);
            // Bytes that wait behind a frame's first part wait for its second,
            // not for the socket.
            if (m_queue.Sendable() > 0) {
                WatchWrites(epollFd, true);
            }
            break;
        // Counts neither as sent nor as dropped.
        case Outcome::Skipped:
            break;
        case Outcome::Overflow:
            nFramesDropped.fetch_add(1, std::memory_order_relaxed);
            // The PDC has fallen behind: shut down, so that the I/O loop
            // sees the connection end and drops it.
            if (!overflowedBefore) {
                ::shutdown(m_fd, SHUT_RDWR);
            }
            break;
        case Outcome::Closed:
            nFramesDropped.fetch_add(1, std::memory_order_relaxed);
            // The I/O loop sees the failed connection and drops it.
            break;
    }
    return outcome;
}

// Sends on what Deliver left in the queue. False when the session is already closed or the queue's
// own drain reports failure.
bool FleetSession::Drain(int epollFd) {
    std::lock_guard lock(m_csQueue);
    if (m_bClosed || !m_queue.Drain(m_fd)) {
        return false;
    }
    // With level-triggered epoll, watching for writes with nothing to send would wake the loop
    // again and again while the socket has room.
    if (m_queue.Sendable() == 0) {
        WatchWrites(epollFd, false);
    }
    return true;
}

// May be called more than once: a later call finds m_bClosed and leaves the descriptor number
// alone, which may belong to another connection by then. The destructor relies on the same flag.
void FleetSession::Close(int epollFd) {
    std::lock_guard lock(m_csQueue);
    if (m_bClosed) {
        return;
    }
    ::epoll_ctl(epollFd, EPOLL_CTL_DEL, m_fd, nullptr);
    ::close(m_fd);
    m_bClosed = true;
    m_queue.Clear();
}

bool FleetSession::Overflowed() {
    std::lock_guard lock(m_csQueue);
    return m_queue.Overflowed();
}

std::size_t FleetSession::Queued() {
    std::lock_guard lock(m_csQueue);
    return m_queue.Queued();
}

// The PMUs come from the capture for a replay, else from the shapes given, else from the plain
// count. The jitter generator is seeded with the pacing seed plus the index, so streams draw
// different sequences that repeat from run to run: seed 7 gives stream 3 the seed 10.
FleetStream::FleetStream(std::int64_t index, const FleetStreamShape& shape)
    : nTimeQuality(shape.timeQuality),
      nFreqMode(shape.params.freqMode),
      m_index(index),
      m_shape(shape),
      m_strName("Stream " + std::to_string(index)),
      m_arrPMU(shape.replay ? MakePmuSet(shape.replay->pmus, 0, 1)
                            : MakePmuSet(shape.pmuShapes, shape.pmuShapes.empty() ? shape.pmus : 0,
                                         shape.firstPmuIdCode)),
      m_player(shape.scenario ? std::make_unique<ScenarioPlayer>() : nullptr),
      m_scenario(shape.scenario),
      m_setScenario(shape.scenario),
      m_bPlaysScenario(shape.scenario != nullptr),
      m_latencyRandom(shape.pacing.jitter.count() > 0
                          ? std::make_unique<std::mt19937_64>(shape.pacing.seed +
                                                              static_cast<std::uint64_t>(index))
                          : nullptr),
      m_pRelay(shape.relayFrom.empty() ? nullptr : std::make_unique<RelayFigures>()),
      m_relayVersion(shape.version),
      m_relayIdCode(shape.idCode) {
    if (m_player) {
        m_player->SetLogPrefix(m_strName + ": ");
    }
    // The sum BuildReport compares with later to notice a configuration change.
    for (const auto& pmu : m_arrPMU) {
        m_nConfigChanges += pmu->m_wCfgCnt;
    }
    // A relayed stream has nothing to answer until its device has spoken.
    if (Relayed()) {
        return;
    }
    // MakeAnswers and MakeReplayAnswers expect their caller to hold this lock.
    std::lock_guard lock(m_csAnswers);
    if (m_shape.replay) {
        MakeReplayAnswers();
    } else {
        MakeAnswers();
    }
}

// The four answers change under one lock, so that a command never meets a half-replaced set.
// m_pLayout is set outside it and PlayScenarioOver reads it without a lock, so this must not run
// at the same time as RelayFrame.
void FleetStream::SetRelayedDevice(RelayedDevice device) {
    {
        std::lock_guard lock(m_csAnswers);
        m_header = std::move(device.header);
        m_config1 = std::move(device.config1);
        m_config2 = std::move(device.config2);
        m_config3 = std::move(device.config3);
    }
    // Without a layout the version and IDCODE stay as they were, while m_pLayout becomes null.
    // They are read before the move below empties device.layout.
    if (device.layout) {
        m_relayVersion = device.layout->version;
        m_relayIdCode = device.layout->idCode;
    }
    m_pLayout = std::move(device.layout);
}

// Needs a scenario in force and a layout from SetRelayedDevice, since PlayScenarioOver
// dereferences both the player and the layout. The frame is worked on in the caller's buffer.
void FleetStream::RelayFrame(std::span<std::uint8_t> frame, std::int16_t rate,
                             ScenarioPlayer::Clock::time_point slot, ReportSends& out) {
    out.built = frame.size();
    out.frames.clear();
    PlayScenarioOver(frame, rate, slot, out);
}

void FleetStream::MakeReplayAnswers() {
    const capture::FlowReplay& replay = *m_shape.replay;
    std::vector<std::uint8_t> buffer(frame::kMaxFrameSize);
    ConfigFrameHeader header{
        m_shape.idCode, 0, replay.layout.timeBase, m_shape.rate, frame::FrameType::Config2,
        m_shape.version};
    // Frames found in the capture are preferred; one is built from the PMUs only where the capture
    // has none.
    m_config2 = replay.config2;
    if (m_config2.empty()) {
        m_config2.assign(buffer.begin(),
                         buffer.begin() + static_cast<std::ptrdiff_t>(
                                              BuildConfigFrame(buffer, m_arrPMU, header)));
    }
    // CFG-1 lays out what CFG-2 does; only its type differs.
    m_config1 = m_config2;
    // The low four bits hold the version and stay; the type above them becomes CFG-1's, so 0x32
    // turns into 0x22. This spoils the checksum, which RestampFrames computes anew for each
    // answer.
    m_config1[1] = static_cast<std::uint8_t>((m_config1[1] & 0x0F) | 0x20);
    m_config3 = replay.config3;
    // For another version m_config3 stays empty unless captured, and AnswerFrames then returns
    // nothing.
    if (m_config3.empty() && m_shape.version == frame::kVersion2011) {
        m_config3 = BuildConfig3Frames(m_arrPMU, header);
    }
    const std::string text =
        replay.header.value_or("Replay of the IEEE C37.118 flow " + replay.name + " of a capture");
    m_header.assign(buffer.begin(),
                    buffer.begin() + static_cast<std::ptrdiff_t>(BuildHeaderFrame(
                                         buffer, m_shape.idCode, 0, text, m_shape.version)));
    m_pLayout = std::make_shared<const FrameLayout>(replay.layout);
}

// Call with m_csAnswers held. BuildReport runs it again after a configuration change, so it must
// rebuild everything that depends on the PMUs.
void FleetStream::MakeAnswers() {
    // The answers carry the shapes only; their IDCODE and SOC are stamped per
    // answer.
    std::vector<std::uint8_t> buffer(frame::kMaxFrameSize);
    // The time base of 1000000 has to agree with the one BuildReport stamps its frames with.
    ConfigFrameHeader header{m_shape.idCode, 0, 1000000, m_shape.rate, frame::FrameType::Config2,
                             m_shape.version};
    m_config2.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(BuildConfigFrame(
                                                          buffer, m_arrPMU, header)));
    header.type = frame::FrameType::Config1;
    m_config1.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(BuildConfigFrame(
                                                          buffer, m_arrPMU, header)));
    const std::string text = HeaderText(m_arrPMU, m_shape.rate, m_shape.version);
    m_header.assign(buffer.begin(),
                    buffer.begin() + static_cast<std::ptrdiff_t>(BuildHeaderFrame(
                                         buffer, m_shape.idCode, 0, text, m_shape.version)));
    if (m_shape.version == frame::kVersion2011) {
        m_config3 = BuildConfig3Frames(m_arrPMU, header);
    }
    m_pLayout = std::make_shared<const FrameLayout>(
        LayoutOf(m_arrPMU, m_shape.version, m_shape.idCode, header.timeBase));
}

// Only looks at m_replayNext, which BuildReplayReport advances, so the jitter of a report has to
// be drawn before the report is built.
std::int64_t FleetStream::DrawJitterNs() {
    std::int64_t late = 0;
    if (m_shape.replay) {
        // Captured spacing: the next report's frame as late as it was captured.
        if (const capture::ReplayFrame* next = ReplayFrameAt(m_replayNext)) {
            late = next->lateNs;
        }
    }
    // The two add up: a frame captured 3 ms late with 2 ms drawn goes 5 ms late.
    return late + (m_latencyRandom ? orvane::DrawJitterNs(m_shape.pacing, *m_latencyRandom) : 0);
}

// The captured frame of a report, or null where the capture has a gap. The replay must hold at
// least one report and one frame.
const capture::ReplayFrame* FleetStream::ReplayFrameAt(std::int64_t report) {
    const capture::FlowReplay& replay = *m_shape.replay;
    // With 100 reports, report 250 is number 50 when looping; otherwise it stays at the last, 99.
    report = m_shape.replayLoop ? report % replay.reports : std::min(report, replay.reports - 1);
    const std::vector<capture::ReplayFrame>& frames = replay.frames;
    if (m_replayCursor >= frames.size() || frames[m_replayCursor].report > report) {
        m_replayCursor = 0;  // the replay starts again
    }
    // The cursor carries over between calls, so going forward costs a step or so rather than a
    // search from the start. It stops at the first frame not before the report: with frames 6 and
    // 8, report 7 stops at 8 and gives null.
    while (m_replayCursor + 1 < frames.size() && frames[m_replayCursor].report < report) {
        ++m_replayCursor;
    }
    const capture::ReplayFrame& found = frames[m_replayCursor];
    return found.report == report ? &found : nullptr;
}

// Moves the events left by Fire to m_fired, which the building thread uses without a lock. The
// flag is tested first, so a frame with no new event takes no lock.
void FleetStream::TakeFired() {
    if (m_bFired.load(std::memory_order_acquire)) {
        std::lock_guard lock(m_csFired);
        std::move(m_arrFired.begin(), m_arrFired.end(), std::back_inserter(m_fired));
        m_arrFired.clear();
        // Cleared while the lock is held; after it, this could wipe out the flag of an event fired
        // in between.
        m_bFired = false;
    }
}

void FleetStream::BuildReplayReport(std::span<std::uint8_t> buffer, GridPoint p,
                                    ScenarioPlayer::Clock::time_point slot, ReportSends& out) {
    // Advances even over a gap, so that the replay keeps its captured timing; the report then has
    // out.built 0.
    const capture::ReplayFrame* captured = ReplayFrameAt(m_replayNext++);
    if (captured == nullptr) {
        return;
    }
    const auto rate = static_cast<std::int16_t>(m_shape.rate);
    // Uses the capture's time base, since the captured frames' fraction is counted in it.
    const FrameStamp stamp = AlignedStamp(p.t, p.n, rate, m_pLayout->timeBase);
    const std::size_t size =
        capture::RestampFrame(captured->bytes, stamp.soc, stamp.fraction, buffer);
    out.built = size;
    // Without a scenario out.frames stays empty, and the report is the first out.built bytes of
    // buffer.
    if (!m_scenario) {
        return;
    }
    PlayScenarioOver(buffer.first(size), rate, slot, out);
}

void FleetStream::PlayScenarioOver(std::span<std::uint8_t> built, std::int16_t rate,
                                   ScenarioPlayer::Clock::time_point slot, ReportSends& out) {
    TakeFired();
    out.scenario = true;
    // Tells EndReports that the player has been started and needs ending.
    m_bPlaying = true;
    const scenario::FrameFaults faults =
        m_player->PlayBuiltFrame(m_scenario, built, *m_pLayout, rate, m_fired);
    m_player->Emit(faults, built, slot, out.frames);
    PublishScenarioCounts();
}

// The player belongs to the building thread, so its counts are copied to atomics that other
// threads can read.
void FleetStream::PublishScenarioCounts() {
    nScenarioFired.store(static_cast<std::uint32_t>(m_player->Fired()), std::memory_order_relaxed);
    nScenarioPending.store(static_cast<std::uint32_t>(m_player->Pending()),
                           std::memory_order_relaxed);
}

// The sources are tried in a fixed order, and the first that applies builds the report. out is
// reset first because the caller may reuse it; out.built 0 means no frame came of this report.
void FleetStream::BuildReport(std::span<std::uint8_t> buffer, GridPoint p,
                              ScenarioPlayer::Clock::time_point slot, ReportSends& out) {
    out.built = 0;
    out.scenario = false;
    out.frames.clear();
    if (m_shape.replay) {
        BuildReplayReport(buffer, p, slot, out);
        return;
    }
    const auto rate = static_cast<std::int16_t>(m_shape.rate);
    const FrameStamp stamp = AlignedStamp(p.t, p.n, rate, 1000000);
    const std::int32_t timeQuality = nTimeQuality.load(std::memory_order_relaxed);
    // The shape's fixed bits are joined with those the announced leap second calls for at this
    // frame's second.
    const auto leapBits =
        static_cast<std::uint8_t>(m_shape.leapSecond | LeapBits(Leap(), stamp.soc));
    if (m_scenario) {
        TakeFired();
        out.scenario = true;
        m_bPlaying = true;
        const ScenarioPlayer::Frame built = m_player->BuildFrame(
            m_scenario, buffer, m_arrPMU, timeQuality, stamp.fraction, stamp.soc, 1000000, rate,
            m_fired, m_shape.version, leapBits, m_shape.idCode);
        out.built = built.size;
        // A configuration change (CFGCNT up, maybe new counts) reaches the
        // answers, so that the next CFG-2 describes the frames that follow.
        std::uint32_t changes = 0;
        for (const auto& pmu : m_arrPMU) {
            changes += pmu->m_wCfgCnt;
        }
        // One PMU going from 4 to 5 beside another at 3 moves the sum from 7 to 8. Comparing sums
        // spares rebuilding the answers, and taking their lock, at each frame.
        if (changes != m_nConfigChanges) {
            m_nConfigChanges = changes;
            std::lock_guard lock(m_csAnswers);
            MakeAnswers();
        }
        if (built.size > 0) {
            m_player->Emit(built.faults, buffer.first(built.size), slot, out.frames);
        }
        PublishScenarioCounts();
        return;
    }
    if (m_shape.grid) {
        TruthFrame record;
        record.stream = m_index;
        // Null unless a truth sink is set; the record is pushed only when a frame was built.
        TruthFrame* pRecord = m_shape.truth ? &record : nullptr;
        out.built = BuildGridDataFrame(
            buffer, m_arrPMU, *m_shape.grid, timeQuality, stamp.fraction, stamp.soc, 1000000,
            {m_shape.version, leapBits, m_shape.idCode}, m_gridScratch, pRecord);
        if (out.built != 0 && pRecord != nullptr) {
            m_shape.truth->Push(std::move(record));
        }
        return;
    }
    // A copy, so that the live frequency mode applies without writing to m_shape, which command
    // handling reads too.
    SimulationParams params = m_shape.params;
    params.freqMode = nFreqMode.load(std::memory_order_relaxed);
    out.built = BuildDataFrame(buffer, m_arrPMU, timeQuality, stamp.fraction, stamp.soc, params,
                               m_random, {m_shape.version, leapBits, m_shape.idCode});
}

void FleetStream::EndReports(std::vector<DataSend>& out) {
    // A replay starts again from its first frame at the next data on.
    m_replayNext = 0;
    // The player is ended once per run of reports; a second call adds nothing to out.
    if (m_bPlaying) {
        m_bPlaying = false;
        m_player->End(out);
    }
}

std::string FleetStream::StationName(std::size_t pmu) const {
    return StationNameOf(*m_arrPMU[pmu]);
}

void FleetStream::SetLeap(const std::optional<LeapSecond>& leap) {
    // Time and direction share one atomic, so that a reader never sees them mixed: a second
    // removed at 1000 is stored as 2001, and Leap gets back 1000 and true. 0 stands for none.
    m_leapCode = leap ? leap->at * 2 + (leap->remove ? 1 : 0) : 0;
}

std::optional<LeapSecond> FleetStream::Leap() const {
    const std::int64_t code = m_leapCode.load(std::memory_order_relaxed);
    if (code == 0) {
        return std::nullopt;
    }
    return LeapSecond{code / 2, (code & 1) != 0};
}

// Only leaves the scenario for SwapScenario to take up; of several set before that, the last
// counts.
void FleetStream::SetScenario(std::shared_ptr<const ScenarioSetup> setup) {
    std::lock_guard lock(m_csScenario);
    m_bPlaysScenario = setup != nullptr;
    m_setScenario = std::move(setup);
    m_bScenarioChanged.store(true, std::memory_order_release);
}

// The scenario last set, which may not be playing yet.
std::shared_ptr<const ScenarioSetup> FleetStream::Scenario() const {
    std::lock_guard lock(m_csScenario);
    return m_setScenario;
}

void FleetStream::SwapScenario(std::vector<DataSend>& out) {
    std::shared_ptr<const ScenarioSetup> next;
    {
        std::lock_guard lock(m_csScenario);
        next = m_setScenario;
        // Cleared under the same lock as the copy, so that a scenario set right after raises the
        // flag again.
        m_bScenarioChanged = false;
    }
    // Has to come before m_scenario changes, so that the old scenario is ended first. It also
    // sends a replay back to its first frame.
    EndReports(out);
    m_scenario = std::move(next);
    if (m_scenario && !m_player) {
        m_player = std::make_unique<ScenarioPlayer>();
        m_player->SetLogPrefix(m_strName + ": ");
    }
    // With no scenario, waiting events would linger and take effect in one set later, so both
    // lists are emptied. When one scenario replaces another they are kept.
    if (!m_scenario) {
        m_fired.clear();
        {
            std::lock_guard lock(m_csFired);
            m_arrFired.clear();
            m_bFired = false;
        }
        nScenarioFired = 0;
        nScenarioPending = 0;
    }
}

void FleetStream::Fire(scenario::Event event) {
    std::lock_guard lock(m_csFired);
    m_arrFired.push_back(std::move(event));
    m_bFired.store(true, std::memory_order_release);
}

// Counts events not yet picked up by TakeFired; those already in m_fired are left out.
std::size_t FleetStream::FiredWaiting() const {
    std::lock_guard lock(m_csFired);
    return m_arrFired.size();
}

CommandStream FleetStream::CommandKind() const {
    // Both values are atomics because SetRelayedDevice can change them while commands come in.
    if (Relayed()) {
        // The device's own answers, with its IDCODE, whatever it is.
        return {true, m_relayVersion.load(), m_relayIdCode.load()};
    }
    // A station file's stream comes with its PMUs' shapes, a replay with a
    // capture's.
    const bool every = m_shape.version == frame::kVersion2011 || !m_shape.pmuShapes.empty() ||
                       m_shape.replay != nullptr;
    return {every, m_shape.version, m_shape.idCode};
}

// Stamps a copy, so the stored answers stay as they are for the next request. The result is empty
// when the stream has no such answer, such as a relayed stream whose device has not spoken.
std::vector<std::uint8_t> FleetStream::AnswerFrames(Answer answer, std::uint16_t idCode,
                                                    std::uint32_t soc) const {
    std::vector<std::uint8_t> frames;
    std::lock_guard lock(m_csAnswers);
    switch (answer) {
        case Answer::Header:
            frames = m_header;
            break;
        case Answer::Config1:
            frames = m_config1;
            break;
        case Answer::Config2:
            frames = m_config2;
            break;
        case Answer::Config3:
            frames = m_config3;
            break;
    }
    RestampFrames(frames, idCode, soc);
    return frames;
}

// Handles several frames laid end to end, stepping by each one's own size field: frames of 100 and
// 60 bytes are stamped at 0 and 100, and the loop ends at 160.
void RestampFrames(std::span<std::uint8_t> frames, std::uint16_t idCode, std::uint32_t soc) {
    for (std::size_t at = 0; at + frame::kHeaderSize + frame::kChkSize <= frames.size();) {
        const std::size_t size = frame::GetU16(frames.data() + at + frame::kFrameSizeOffset);
        // A size of 0 would loop forever, and one too small or too large would write outside its
        // frame. The rest is left unstamped.
        if (size < frame::kHeaderSize + frame::kChkSize || at + size > frames.size()) {
            return;
        }
        std::uint8_t* f = frames.data() + at;
        frame::PutU16(f + frame::kIdCodeOffset, idCode);
        frame::PutU32(f + frame::kSocOffset, soc);
        // Comes last, as the checksum covers the IDCODE and SOC just written and everything else
        // before its own bytes.
        frame::PutU16(f + size - frame::kChkSize,
                      frame::ComputeCRC(std::span<const std::uint8_t>(f, size - frame::kChkSize)));
        at += size;
    }
}

}  // namespace orvane::fleet
