/*
 * Plays a scenario over a stream, one data frame at a time. BuildFrame makes a frame from computed
 * or replayed values, while PlayBuiltFrame patches one that came whole; both first place the frame
 * on the timeline as a report number. The faults they return go with the bytes to Emit, which
 * gives out what is to be sent now and keeps delayed frames and the second part of a split one.
 * NextDue and TakeDue bring those out later, and End releases held frames and drops the timeline.
 * The timeline starts afresh when the setup or the rate changes.
 */
#include "engine/ScenarioPlayer.h"

#include <algorithm>
#include <cstdio>

#include "engine/DataFrame.h"
#include "log/EventLog.h"
#include "wire/DataFrameReader.h"

namespace orvane {
namespace {

constexpr std::int64_t kNsPerSecond = 1000000000;

std::string Number(double value, bool sign = false) {
    char text[32];
    std::snprintf(text, sizeof text, sign ? "%+g" : "%g", value);
    return text;
}

std::string PmusText(const scenario::Selection& pmus) {
    if (pmus.all) {
        return "every PMU";
    }
    std::string text = pmus.numbers.size() == 1 ? "PMU " : "PMUs ";
    for (std::size_t k = 0; k < pmus.numbers.size(); ++k) {
        text += (k == 0 ? "" : ",") + std::to_string(pmus.numbers[k]);
    }
    return text;
}

// The text in brackets of a log line, such as "+0.5 Hz" for a frequency step, or "in halves 5 ms
// apart, 1 report" for a split whose headBytes is 0.
std::string DetailOf(const scenario::Event& e) {
    using scenario::EventKind;
    const std::string count = e.count == 1 ? "1 report" : std::to_string(e.count) + " reports";
    switch (e.kind) {
        case EventKind::FreqStep:
            return Number(e.deltaHz, true) + " Hz";
        case EventKind::FreqRamp:
            return Number(e.rocofHzS, true) + " Hz/s for " + Number(e.duration) + " s";
        case EventKind::Oscillation:
            return Number(e.modeHz) + " Hz mode, " + Number(e.amplitudeHz) + " Hz amplitude";
        case EventKind::PhaseJump:
            return Number(e.angleDeg, true) + " degrees";
        case EventKind::MagStep:
            return Number(e.deltaPu, true) + " pu";
        case EventKind::Sag:
            return Number(e.depthPu) + " pu for " + Number(e.duration) + " s";
        case EventKind::Noise:
            return Number(e.sigmaPu) + " pu, " + Number(e.sigmaDeg) + " degrees";
        case EventKind::Delay:
            return Number(e.delayMs) + " ms, " + count;
        case EventKind::BadSize:
            return "FRAMESIZE " + Number(e.sizeDelta, true) + ", " + count;
        case EventKind::Coalesce:
            return std::to_string(e.framesPerSend) + " frames per send, " + count;
        case EventKind::Split:
            return (e.headBytes == 0 ? std::string("in halves ")
                                     : "after byte " + std::to_string(e.headBytes) + " ") +
                   Number(e.gapMs) + " ms apart, " + count;
        case EventKind::StatBurst: {
            char bits[16];
            std::snprintf(bits, sizeof bits, "0x%04X", e.statBits);
            return std::string("STAT | ") + bits + ", " + count;
        }
        case EventKind::TimeQuality:
            return "code " + std::to_string(e.code);
        case EventKind::ConfigChange:
            return "CFGCNT + 1";
        case EventKind::Drop:
        case EventKind::Duplicate:
        case EventKind::Reorder:
        case EventKind::BadCrc:
        case EventKind::Truncate:
            return count;
    }
    return {};
}

// The report whose time stamp is nearest to stampNs on a grid of rate reports
// per second from originNs; 128-bit, so no stamp and rate overflow it.
std::int64_t ReportOf(std::int64_t stampNs, std::int64_t originNs, std::uint32_t rate) {
    // Rounding absorbs stamps cut to whole nanoseconds: at 30 reports per second the first one
    // after the origin is at 33333333 ns, which scales to 999999990 and would be report 0 if
    // truncated, but becomes 1. Negative values are mirrored because integer division truncates
    // towards zero.
    const __int128 scaled = static_cast<__int128>(stampNs - originNs) * rate;
    const __int128 half = kNsPerSecond / 2;
    const __int128 report =
        scaled >= 0 ? (scaled + half) / kNsPerSecond : -((-scaled + half) / kNsPerSecond);
    return static_cast<std::int64_t>(report);
}

// The fraction counts units of 1 / timeBase second: fraction 500000 with base 1000000 adds
// 500000000 ns. It is multiplied before the division to keep precision, and a time base of 0 is
// taken as 1 to avoid dividing by zero.
std::int64_t StampNs(std::uint32_t soc, std::uint32_t fraction, std::uint32_t timeBase) {
    return std::int64_t{soc} * kNsPerSecond +
           std::int64_t{fraction} * kNsPerSecond / std::max(timeBase, 1u);
}

// The standard heap functions keep the largest element in front, so the comparison is reversed to
// bring the earliest there. Equal times leave in the order they were queued.
bool Later(const auto& a, const auto& b) {
    return a.due != b.due ? a.due > b.due : a.order > b.order;
}

}  // namespace

std::string DescribeEvent(const scenario::Event& event) {
    return "Scenario: " + std::string(scenario::KindName(event.kind)) + " on " +
           PmusText(event.pmus) + " (" + DetailOf(event) + ")";
}

std::string DescribeEventValues(const scenario::Event& event) {
    return DetailOf(event);
}

// Begins a new timeline whose report 0 is at originNs. Delayed frames, a waiting second part and
// frames held for reordering are not touched, so sends under way carry on. The PMUs keep the shape
// and CFGCNT they have reached; with the applied counts cleared, the new timeline's changes are
// counted from zero.
void ScenarioPlayer::Restart(const std::shared_ptr<const ScenarioSetup>& setup,
                             std::int64_t originNs, std::uint32_t rate) {
    m_setup = setup;
    m_timeline.emplace(setup->scenario, originNs, rate);
    m_logged = 0;
    m_reorderCutLogged = false;
    m_byHand.clear();
    m_runChanged = true;
    m_appliedChanges.clear();
    m_shapeCounts.clear();
}

ScenarioPlayer::Frame ScenarioPlayer::BuildFrame(
    const std::shared_ptr<const ScenarioSetup>& setup, std::span<std::uint8_t> buffer,
    std::vector<std::unique_ptr<CPMU>>& pmus, std::int32_t timeQuality, std::uint32_t fraction,
    std::uint32_t soc, std::uint32_t timeBase, std::int16_t rate,
    std::vector<scenario::Event>& fired, std::uint8_t version, std::uint8_t leapSecond,
    std::uint16_t idCode) {
    const std::int64_t report = PlaceFrame(setup, StampNs(soc, fraction, timeBase), rate, fired);
    const scenario::Timeline& timeline = *m_timeline;
    // Configuration changes come first: the shapes, the samples and the frame itself must all use
    // the counts in force from this report on.
    ApplyConfigChanges(pmus, report);
    UpdateShapes(pmus);

    Frame frame;
    frame.faults =
        scenario::PlanFrameFaults(timeline, report, static_cast<std::uint32_t>(pmus.size()));
    const std::int32_t quality = frame.faults.timeQuality
                                     ? static_cast<std::int32_t>(*frame.faults.timeQuality)
                                     : timeQuality;
    m_samples.resize(pmus.size());
    m_extraStat.resize(pmus.size());
    const double t = timeline.TimeOf(report);
    for (std::size_t k = 0; k < pmus.size(); ++k) {
        const auto number = static_cast<std::uint32_t>(k + 1);
        // A replayed PMU takes its values from the track alone, so signal events do not alter
        // them, but STAT bits below still apply. The index check covers a setup with fewer feeds
        // than the stream has PMUs.
        const ReplayFeed* feed = k < setup->replays.size() ? &setup->replays[k] : nullptr;
        if (feed != nullptr && feed->track) {
            scenario::SampleReplay(*feed->track, t, feed->loop, m_samples[k]);
        } else {
            scenario::EvaluateSignal(timeline, number, m_shapes[k], report, m_samples[k]);
        }
        m_extraStat[k] = scenario::PlannedStatBits(timeline, report, number);
    }
    frame.size = BuildSampledDataFrame(buffer, pmus, quality, fraction, soc, m_samples, m_extraStat,
                                       {version, leapSecond, idCode});
    return frame;
}

std::int64_t ScenarioPlayer::PlaceFrame(const std::shared_ptr<const ScenarioSetup>& setup,
                                        std::int64_t stampNs, std::int16_t rate,
                                        std::vector<scenario::Event>& fired) {
    // One report every N seconds (a negative rate) counts the seconds.
    const std::uint32_t reportRate = rate > 0 ? static_cast<std::uint32_t>(rate) : 1;
    // Setups are compared by pointer, so loading the same scenario again as a new object also
    // restarts it. The frame that causes the restart becomes report 0.
    if (!m_timeline || m_setup != setup || m_timeline->Rate() != reportRate) {
        Restart(setup, stampNs, reportRate);
    }
    const std::int64_t report = ReportOf(stampNs, m_timeline->OriginUtcNs(), reportRate);
    m_report = report;
    // Events fired by hand are placed at the current report, before faults and signals are
    // planned, so they can act on this very frame. The caller's list is emptied afterwards, as its
    // events have been moved from.
    for (scenario::Event& event : fired) {
        m_byHand.push_back(m_timeline->Fire(std::move(event), report));
        m_runChanged = true;
    }
    fired.clear();
    LogNewEvents(report);
    return report;
}

scenario::FrameFaults ScenarioPlayer::PlayBuiltFrame(
    const std::shared_ptr<const ScenarioSetup>& setup, std::span<std::uint8_t> frame,
    const FrameLayout& layout, std::int16_t rate, std::vector<scenario::Event>& fired) {
    // A frame too short for a header and CHK is left as it is; fired is not emptied, so its events
    // wait for the next frame.
    if (frame.size() < frame::kHeaderSize + frame::kChkSize) {
        return {};
    }
    const std::uint32_t fracsec = frame::GetU32(frame.data() + frame::kFracSecOffset);
    const std::int64_t report = PlaceFrame(setup,
                                           StampNs(frame::GetU32(frame.data() + frame::kSocOffset),
                                                   fracsec & 0x00FFFFFFu, layout.timeBase),
                                           rate, fired);
    const auto pmuCount = static_cast<std::uint32_t>(layout.pmus.size());
    scenario::FrameFaults faults = scenario::PlanFrameFaults(*m_timeline, report, pmuCount);

    const std::span<std::uint8_t> body = frame.first(frame.size() - frame::kChkSize);
    std::uint8_t* chk = frame.data() + body.size();
    // IEEE C37.118: CHK covers every byte before it. A frame that came with a
    // wrong one keeps the same error after the changes below.
    const std::uint16_t chkError = frame::GetU16(chk) ^ frame::ComputeCRC(body);
    bool changed = false;
    if (faults.timeQuality) {
        std::uint8_t& quality = frame[frame::kFracSecOffset];
        // Only the low four bits carry the time quality code. The upper four, with the leap-second
        // bits, are kept: 0x25 with code 15 becomes 0x2F.
        quality = static_cast<std::uint8_t>((quality & 0xF0u) | (*faults.timeQuality & 0x0Fu));
        changed = true;
    }
    std::size_t at = frame::kHeaderSize;
    // Each PMU block starts with its STAT word. The walk stops where that word would no longer fit
    // before CHK, so a frame shorter than its layout is not written past its body.
    for (std::uint32_t k = 0; k < pmuCount && at + 2 <= body.size(); ++k) {
        const PmuLayout& pmu = layout.pmus[k];
        if (const std::uint16_t bits = scenario::PlannedStatBits(*m_timeline, report, k + 1)) {
            frame::PutU16(frame.data() + at, frame::GetU16(frame.data() + at) | bits);
            changed = true;
        }
        at += DataBlockSizeOf(pmu);
    }
    if (changed) {
        // A right CHK has error 0 and stays right. One stored as 0x1234 where 0x1230 was computed
        // has error 0x0004, so a new CRC of 0xABCD is written as 0xABC9.
        frame::PutU16(chk, frame::ComputeCRC(body) ^ chkError);
    }
    return faults;
}

// Relies on the events being in order of first report, so it can stop at the first one still to
// come. If reports were skipped, the events passed over are logged together. m_logged also serves
// Pending.
void ScenarioPlayer::LogNewEvents(std::int64_t report) {
    const auto events = m_timeline->Events();
    while (m_logged < events.size() && events[m_logged].firstReport <= report) {
        WriteLog(m_strLogPrefix + DescribeEvent(events[m_logged].event));
        ++m_logged;
    }
}

void ScenarioPlayer::ApplyConfigChanges(std::vector<std::unique_ptr<CPMU>>& pmus,
                                        std::int64_t report) {
    m_appliedChanges.resize(pmus.size(), 0);
    for (std::size_t k = 0; k < pmus.size(); ++k) {
        const scenario::PlannedConfig config =
            scenario::PlanConfig(*m_timeline, report, static_cast<std::uint32_t>(k + 1));
        // The planned count is a running total, so only the difference is applied: with 1 applied
        // and 3 planned, CFGCNT rises by 2, wrapping at 16 bits. A report that goes back undoes
        // nothing.
        if (config.changes <= m_appliedChanges[k]) {
            continue;
        }
        CPMU& pmu = *pmus[k];
        pmu.m_wCfgCnt =
            static_cast<std::uint16_t>(pmu.m_wCfgCnt + config.changes - m_appliedChanges[k]);
        m_appliedChanges[k] = config.changes;
        ++m_nShapeChanges;
        const std::uint16_t phasors = config.phasors.value_or(pmu.m_nPhasors);
        const std::uint16_t analogs = config.analogs.value_or(pmu.m_nAnalogs);
        const std::uint16_t digitals = config.digitals.value_or(pmu.m_nDigitals);
        // CFGCNT has risen even when the counts stay the same; the PMU is rebuilt only for a real
        // difference.
        if (phasors != pmu.m_nPhasors || analogs != pmu.m_nAnalogs || digitals != pmu.m_nDigitals) {
            pmu.Reshape(phasors, analogs, digitals);
        }
    }
}

void ScenarioPlayer::UpdateShapes(const std::vector<std::unique_ptr<CPMU>>& pmus) {
    constexpr std::size_t kCounts = 4;
    m_shapes.resize(pmus.size());
    // New slots are filled with 0xFFFF so that they differ from a PMU's real counts and its shape
    // is built on first use. Later frames rebuild a shape only when one of the four values
    // changes.
    m_shapeCounts.resize(pmus.size() * kCounts, 0xFFFF);
    for (std::size_t k = 0; k < pmus.size(); ++k) {
        const CPMU& pmu = *pmus[k];
        const std::uint16_t counts[kCounts] = {pmu.m_nPhasors, pmu.m_nAnalogs, pmu.m_nDigitals,
                                               pmu.m_nNominalFreq};
        if (std::equal(counts, counts + kCounts, m_shapeCounts.begin() + k * kCounts)) {
            continue;
        }
        std::copy(counts, counts + kCounts, m_shapeCounts.begin() + k * kCounts);
        m_shapes[k] = scenario::BalancedShape(pmu.m_nPhasors, pmu.m_nAnalogs, pmu.m_nDigitals,
                                              pmu.m_nNominalFreq);
        for (std::size_t p = 0; p < pmu.m_arrPhasors.size(); ++p) {
            m_shapes[k].phasors[p].current = pmu.m_arrPhasors[p]->m_nType == 1;
        }
    }
}

void ScenarioPlayer::SendOut(FaultedEmission&& emission, Clock::time_point at,
                             std::vector<DataSend>& out) {
    // At most one second part waits at a time, and it must leave before any byte of the next send,
    // or the frames would be mixed on the connection. It therefore goes even if its gap is not
    // over.
    TakeSecondPart(out);
    if (emission.splitAt == 0 || emission.splitAt >= emission.bytes.size()) {
        out.push_back({std::move(emission.bytes), SendPiece::Whole, emission.frames});
        return;
    }
    const auto gap = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double, std::milli>(emission.gapMs));
    // The tail is copied before the bytes are cut. A 100-byte send split at 40 leaves a head of 40
    // bytes now and 60 bytes due a gap later; the head carries the frame count and the tail 0, so
    // frames are counted once.
    m_secondPart =
        SecondPart{at + gap,
                   {emission.bytes.begin() + static_cast<std::ptrdiff_t>(emission.splitAt),
                    emission.bytes.end()},
                   gap};
    emission.bytes.resize(emission.splitAt);
    out.push_back({std::move(emission.bytes), SendPiece::Head, emission.frames});
}

void ScenarioPlayer::HeadsHandedOver(Clock::time_point at) {
    // Only the first call for a split counts, and it can only postpone the tail. With a 5 ms gap
    // planned from 100 ms the tail is due at 105; a head handed over at 103 moves it to 108.
    if (m_secondPart && !m_secondPart->handedOver) {
        m_secondPart->handedOver = true;
        m_secondPart->due = std::max(m_secondPart->due, at + m_secondPart->gap);
    }
}

void ScenarioPlayer::TakeSecondPart(std::vector<DataSend>& out) {
    if (m_secondPart) {
        out.push_back({std::move(m_secondPart->bytes), SendPiece::Tail, 0});
        m_secondPart.reset();
    }
}

void ScenarioPlayer::Emit(const scenario::FrameFaults& faults, std::span<const std::uint8_t> frame,
                          Clock::time_point slot, std::vector<DataSend>& now) {
    m_emissions.clear();
    const std::uint64_t runsCut = m_faulted.RunsCut();
    m_faulted.Push(faults, frame, m_emissions);
    if (m_faulted.RunsCut() != runsCut && !m_reorderCutLogged) {
        // Once per timeline: a long run would otherwise say it every 1025 reports.
        m_reorderCutLogged = true;
        WriteLog(m_strLogPrefix + "Scenario: reorder holds at most " +
                 std::to_string(FaultedSend::kMaxHeldFrames) +
                 " frames; a longer run is sent in parts of that many");
    }
    // A gap counts from when the first part really goes out, which a busy
    // machine may make later than the slot; the clock is read only then.
    std::optional<Clock::time_point> sentAt;
    for (FaultedEmission& emission : m_emissions) {
        if (emission.delayMs <= 0.0) {
            if (emission.splitAt != 0 && !sentAt) {
                sentAt = std::max(slot, Clock::now());
            }
            SendOut(std::move(emission), sentAt.value_or(slot), now);
            continue;
        }
        const auto delay = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double, std::milli>(emission.delayMs));
        // The delay runs from the frame's slot, not from the current time, so a late call does not
        // lengthen it. The running number keeps the order of frames due at the same moment.
        m_delayed.push_back({slot + delay, m_delayedCount++, std::move(emission)});
        std::push_heap(m_delayed.begin(), m_delayed.end(),
                       [](const Delayed& a, const Delayed& b) { return Later(a, b); });
    }
}

// Sends the frames still held for reordering and any waiting second part at once, without their
// delays or gaps. Frames already in the delay queue stay there for TakeDue. Without a timeline,
// the next frame starts the scenario from report 0 even if the setup is the same.
void ScenarioPlayer::End(std::vector<DataSend>& now) {
    m_emissions.clear();
    m_faulted.Flush(m_emissions);
    const Clock::time_point at = Clock::now();
    for (FaultedEmission& emission : m_emissions) {
        SendOut(std::move(emission), at, now);
    }
    TakeSecondPart(now);
    m_timeline.reset();
}

std::optional<ScenarioPlayer::Clock::time_point> ScenarioPlayer::NextDue() const {
    std::optional<Clock::time_point> due;
    if (!m_delayed.empty()) {
        due = m_delayed.front().due;
    }
    if (m_secondPart && (!due || m_secondPart->due < *due)) {
        due = m_secondPart->due;
    }
    return due;
}

void ScenarioPlayer::TakeDue(Clock::time_point now, std::vector<DataSend>& out) {
    const auto later = [](const Delayed& a, const Delayed& b) { return Later(a, b); };
    for (;;) {
        const bool delayedDue = !m_delayed.empty() && m_delayed.front().due <= now;
        // A due tail goes out before the next delayed frame. The loop checks again after each
        // frame because that frame may itself be split; with a gap of 0 its tail then leaves in
        // this same call.
        if (m_secondPart && m_secondPart->due <= now) {
            TakeSecondPart(out);
        }
        if (!delayedDue) {
            return;
        }
        std::pop_heap(m_delayed.begin(), m_delayed.end(), later);
        FaultedEmission emission = std::move(m_delayed.back().emission);
        m_delayed.pop_back();
        SendOut(std::move(emission), now, out);
    }
}

std::shared_ptr<const ScenarioRun> ScenarioPlayer::TakeChangedRun() {
    // Each change is handed out once, as a copy that stays fixed while the player goes on. Without
    // a timeline the flag is kept for a later call.
    if (!m_runChanged || !m_timeline) {
        return nullptr;
    }
    m_runChanged = false;
    return std::make_shared<const ScenarioRun>(
        ScenarioRun{m_setup, m_timeline->OriginUtcNs(), m_timeline->Rate(), m_byHand});
}

std::size_t ScenarioPlayer::Pending() const {
    // Counts the events whose first report has not been reached, since LogNewEvents passes each
    // one as it takes effect.
    return m_timeline ? m_timeline->Events().size() - m_logged : 0;
}

}  // namespace orvane
