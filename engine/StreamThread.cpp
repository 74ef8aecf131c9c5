#include "engine/StreamThread.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>

#include "engine/SendDataFrame.h"
#include "engine/SimulatorControl.h"
#include "engine/SimulatorDoc.h"
#include "platform/Clock.h"
#include "platform/KernelClock.h"

namespace orvane {
namespace {

constexpr auto kSecond = std::chrono::milliseconds(1000);
constexpr std::int64_t kNsPerSecond = 1000000000;

// Floor division, so an instant before 1970 still falls in the second that holds it.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

bool CalendarStepped(StreamPort::Clock::time_point anchor, std::int64_t anchorNs,
                     StreamPort::Clock::time_point now, std::int64_t calendarNs) {
    const std::int64_t elapsed =
        std::chrono::duration_cast<std::chrono::nanoseconds>(now - anchor).count();
    const std::int64_t off = calendarNs - (anchorNs + elapsed);
    const std::int64_t limit = std::chrono::nanoseconds(kClockStepLimit).count();
    return off > limit || off < -limit;
}

FrameStamp StampFrame(std::int64_t t, std::uint32_t i, std::uint16_t rate, std::int32_t delayMs,
                      std::uint32_t timeBase) {
    const std::int64_t base = timeBase;
    const std::int64_t nominal = base * i / rate;
    const std::int64_t stamp = t * base + nominal - std::int64_t{delayMs} * base / 1000;
    // Floor division: a stamp before t borrows from the previous second.
    std::int64_t soc = stamp / base;
    std::int64_t fraction = stamp % base;
    if (fraction < 0) {
        fraction += base;
        --soc;
    }
    return {static_cast<std::uint32_t>(soc), static_cast<std::uint32_t>(fraction)};
}

std::chrono::steady_clock::time_point BurstFrameDue(std::chrono::steady_clock::time_point start,
                                                    std::uint32_t i, std::uint16_t rate) {
    constexpr std::uint16_t kWholeMillisecondRates = 1000;
    if (rate <= kWholeMillisecondRates) {
        return start + std::int64_t{i} * std::chrono::milliseconds(1000 / rate);
    }
    // Each due instant from the start, not from the one before, so that the
    // nanoseconds dropped by each division never add up.
    return start + std::chrono::nanoseconds(std::int64_t{i} * kNsPerSecond / rate);
}

std::int64_t AlignedInstantNs(std::int64_t t, std::uint32_t n, std::int16_t rate) {
    if (rate <= 0) {
        return t * kNsPerSecond;
    }
    return t * kNsPerSecond + std::int64_t{n} * kNsPerSecond / rate;
}

std::int64_t ReportPeriodNs(std::int16_t rate) {
    if (rate > 0) {
        return kNsPerSecond / rate;
    }
    return rate < 0 ? -std::int64_t{rate} * kNsPerSecond : kNsPerSecond;
}

FrameStamp AlignedStamp(std::int64_t t, std::uint32_t n, std::int16_t rate,
                        std::uint32_t timeBase) {
    std::int64_t soc = t;
    std::int64_t fraction = 0;
    if (rate > 0) {
        // Round half up: (2 n TIME_BASE + rate) / (2 rate).
        fraction = (2 * std::int64_t{n} * timeBase + rate) / (2 * std::int64_t{rate});
        if (fraction >= timeBase) {
            fraction -= timeBase;
            ++soc;
        }
    }
    return {static_cast<std::uint32_t>(soc), static_cast<std::uint32_t>(fraction)};
}

GridPoint FirstGridPointAtOrAfter(std::int64_t calendarNs, std::int16_t rate) {
    const std::int64_t t = FloorDiv(calendarNs, kNsPerSecond);
    if (rate < 0) {
        const std::int64_t every = -std::int64_t{rate};
        // The first multiple of N at or after the instant.
        const std::int64_t first =
            FloorDiv(calendarNs + every * kNsPerSecond - 1, every * kNsPerSecond) * every;
        return {first, 0};
    }
    const std::int64_t into = calendarNs - t * kNsPerSecond;
    // Smallest n with floor(n x 1e9 / rate) >= into.
    std::int64_t n = (into * rate + kNsPerSecond - 1) / kNsPerSecond;
    while (n > 0 && (n - 1) * kNsPerSecond / rate >= into) {
        --n;
    }
    while (n < rate && n * kNsPerSecond / rate < into) {
        ++n;
    }
    if (n >= rate) {
        return {t + 1, 0};
    }
    return {t, static_cast<std::uint32_t>(n)};
}

GridPoint NextGridPoint(GridPoint p, std::int16_t rate) {
    if (rate < 0) {
        return {p.t - rate, 0};
    }
    if (p.n + 1 >= static_cast<std::uint32_t>(rate)) {
        return {p.t + 1, 0};
    }
    return {p.t, p.n + 1};
}

std::int64_t DrawJitterNs(const PacingSettings& pacing, std::mt19937_64& random) {
    constexpr double kTwoPi = 6.283185307179586;
    const std::int64_t jitter = pacing.jitter.count();
    if (jitter <= 0) {
        return 0;
    }
    // Uniform in [0, 1) from the top 53 bits, and the normal by Box-Muller,
    // both written out so that every standard library draws the same values
    // from one seed.
    const auto uniform = [&] { return static_cast<double>(random() >> 11) * 0x1.0p-53; };
    double x = uniform();
    if (pacing.distribution == LatencyDistribution::Normal) {
        const double z = std::sqrt(-2.0 * std::log(1.0 - x)) * std::cos(kTwoPi * uniform());
        x = std::clamp(0.5 + z / 6.0, 0.0, 1.0);
    }
    return static_cast<std::int64_t>(x * static_cast<double>(jitter));
}

namespace {

constexpr auto kSleepSlice =
    std::chrono::duration_cast<StreamPort::Clock::duration>(kClockStepLimit) / 2;

void FollowSchedule(StreamPort& port, StreamSchedule& schedule) {
    const auto now = port.Now();
    const std::int64_t calendarNs = port.CalendarNanoseconds();
    const auto next = schedule.start + kSecond;
    if (schedule.bStreaming && now < next + kSecond &&
        !CalendarStepped(schedule.start, schedule.calendarAtStartNs, now, calendarNs)) {
        schedule.start = next;
        ++schedule.t;
        // Anchored afresh on this reading, so that a slow adjustment of the
        // calendar never adds up to a step.
        schedule.calendarAtStartNs =
            calendarNs - std::chrono::duration_cast<std::chrono::nanoseconds>(now - next).count();
    } else {
        schedule.bStreaming = true;
        schedule.start = now;
        schedule.t = FloorDiv(calendarNs, kNsPerSecond);
        schedule.calendarAtStartNs = calendarNs;
    }
}

// After an announced leap step, the grid moves through the second that the
// calendar repeats or skips once the reports measured before the step are out.
void SettleLeap(StreamSchedule& schedule) {
    if (!schedule.leap) {
        return;
    }
    const LeapSecond& leap = *schedule.leap;
    const std::int64_t target = leap.remove ? leap.at - 1 : leap.at;
    if (schedule.next.t == target) {
        schedule.next.t = leap.remove ? leap.at : leap.at - 1;
        schedule.leap.reset();
        schedule.leapShiftNs = 0;
    }
}

// Whether the calendar, read as calendarNs at now, has stepped by the leap
// second announced for the stream; if so the grid keeps its place.
bool FollowLeapStep(StreamPort& port, StreamSchedule& schedule, StreamPort::Clock::time_point now,
                    std::int64_t calendarNs) {
    const std::optional<LeapSecond> leap = port.Leap();
    if (!leap || schedule.leap) {
        return false;
    }
    const std::int64_t elapsed =
        std::chrono::duration_cast<std::chrono::nanoseconds>(now - schedule.start).count();
    const std::int64_t stepNs = calendarNs - (schedule.calendarAtStartNs + elapsed);
    if (!IsLeapStep(*leap, stepNs, calendarNs, std::chrono::nanoseconds(kClockStepLimit).count())) {
        return false;
    }
    schedule.leap = leap;
    schedule.leapShiftNs = leap->remove ? kNsPerSecond : -kNsPerSecond;
    SettleLeap(schedule);
    return true;
}

// Lays the grid out from the calendar read now: the first report still to be
// sent is the first whose stamp plus the fixed latency has not passed.
void RestartGrid(StreamPort& port, StreamSchedule& schedule, std::int16_t rate,
                 const PacingSettings& pacing) {
    if (!schedule.bStreaming || pacing != schedule.pacing) {
        schedule.latencyRandom.seed(pacing.seed);
    }
    schedule.bStreaming = true;
    schedule.pacing = pacing;
    schedule.gridRate = rate;
    schedule.leap.reset();
    schedule.leapShiftNs = 0;
    schedule.start = port.Now();
    schedule.calendarAtStartNs = port.CalendarNanoseconds();
    schedule.next =
        FirstGridPointAtOrAfter(schedule.calendarAtStartNs - pacing.latency.count(), rate);
}

// One aligned report: sleeps in slices to its send instant on the calendar,
// re-anchoring on every wake-up, and sends it. A calendar step, a change of
// rate or pacing, or a wait that fell a second behind lays the grid out afresh;
// data turned off or the PDC gone during a wait ends the pass with nothing sent.
StreamPass AlignedPass(StreamPort& port, StreamSchedule& schedule, std::int16_t rate,
                       const PacingSettings& pacing) {
    if (!schedule.bStreaming || rate != schedule.gridRate || pacing != schedule.pacing) {
        RestartGrid(port, schedule, rate, pacing);
    }
    const std::int64_t jitterNs = DrawJitterNs(schedule.pacing, schedule.latencyRandom);
    std::int64_t lateNs = 0;
    for (;;) {
        const auto now = port.Now();
        const std::int64_t calendarNs = port.CalendarNanoseconds();
        if (CalendarStepped(schedule.start, schedule.calendarAtStartNs, now, calendarNs) &&
            !FollowLeapStep(port, schedule, now, calendarNs)) {
            RestartGrid(port, schedule, rate, pacing);
            continue;
        }
        schedule.start = now;
        schedule.calendarAtStartNs = calendarNs;
        const std::int64_t dueNs = AlignedInstantNs(schedule.next.t, schedule.next.n, rate) +
                                   pacing.latency.count() + jitterNs + schedule.leapShiftNs;
        const auto wait = std::chrono::nanoseconds(dueNs - calendarNs);
        if (wait <= std::chrono::nanoseconds::zero()) {
            if (-wait >= kSecond) {
                RestartGrid(port, schedule, rate, pacing);
                continue;
            }
            lateNs = -wait.count();
            break;
        }
        const auto slice = std::min<StreamPort::Clock::duration>(
            std::chrono::duration_cast<StreamPort::Clock::duration>(wait), kSleepSlice);
        if (!port.SleepUntil(now + slice)) {
            return StreamPass::Stopped;
        }
        if (!port.SendDataEnabled() || !port.PdcConnected() ||
            SignedDataRate(port.DataRate()) != rate || port.Pacing() != pacing) {
            return StreamPass::Streaming;
        }
    }
    const FrameStamp stamp = AlignedStamp(schedule.next.t, schedule.next.n, rate, port.TimeBase());
    port.NoteLateness(lateNs, ReportPeriodNs(rate));
    port.SendFrame(stamp.fraction, stamp.soc);
    schedule.next = NextGridPoint(schedule.next, rate);
    SettleLeap(schedule);
    return StreamPass::Streaming;
}

StreamPass Pass(StreamPort& port, StreamSchedule& schedule) {
    const std::uint16_t rate = port.DataRate();
    // A rate of 0 would divide by zero; no frame can be sent at it, so the pass idles.
    if (!port.SendDataEnabled() || rate == 0) {
        // At once, and before the event that lets Stop take the sockets away.
        port.EndData();
        // Aligned reports start at the next grid instant after data on, so that
        // sleep ends when data goes on; a burst starts, as it always has, once
        // the idle second is over.
        const auto deadline = port.Now() + kSecond;
        const bool awaitData = rate != 0 && port.Pacing().mode == PacingMode::Aligned;
        if (!(awaitData ? port.IdleSleepUntil(deadline) : port.SleepUntil(deadline))) {
            return StreamPass::Stopped;
        }
        port.SetStreamEvent();
        return StreamPass::Idle;
    }
    // The data frames may go by UDP, but a PDC connection is still required.
    if (!port.PdcConnected()) {
        return port.SleepUntil(port.Now() + kSecond) ? StreamPass::Waiting : StreamPass::Stopped;
    }

    const std::int16_t signedRate = SignedDataRate(rate);
    const PacingSettings pacing = port.Pacing();
    if (pacing.mode == PacingMode::Aligned) {
        return AlignedPass(port, schedule, signedRate, pacing);
    }
    FollowSchedule(port, schedule);
    if (signedRate < 0) {
        // One frame every N seconds, on the seconds divisible by N.
        if (schedule.t % -signedRate == 0) {
            const FrameStamp stamp = StampFrame(schedule.t, 0, 1, port.DelayMs(), port.TimeBase());
            port.SendFrame(stamp.fraction, stamp.soc);
        }
        return port.SleepUntil(schedule.start + kSecond) ? StreamPass::Streaming
                                                         : StreamPass::Stopped;
    }
    const std::int64_t t = schedule.t;
    const auto start = schedule.start;
    // Frame i is due at BurstFrameDue(start, i); sleeping to that deadline rather than
    // for a period after each send keeps the burst from drifting by the build
    // and send times.
    for (std::uint32_t i = 0;; ++i) {
        // The rate may change within a burst; a negative one ends it.
        const std::int16_t rateNow = SignedDataRate(port.DataRate());
        if (rateNow <= 0 || i >= static_cast<std::uint32_t>(rateNow)) {
            break;
        }
        const FrameStamp stamp =
            StampFrame(t, i, static_cast<std::uint16_t>(rateNow), port.DelayMs(), port.TimeBase());
        port.SendFrame(stamp.fraction, stamp.soc);
        if (i + 1 >= static_cast<std::uint32_t>(rateNow)) {
            break;  // no sleep after the last frame
        }
        if (!port.SleepUntil(BurstFrameDue(start, i + 1, rate))) {
            return StreamPass::Stopped;
        }
    }
    // Fill the second; a burst that took a second or more starts the next at once.
    return port.SleepUntil(start + kSecond) ? StreamPass::Streaming : StreamPass::Stopped;
}

}  // namespace

StreamPass RunStreamPass(StreamPort& port, StreamSchedule& schedule) {
    const StreamPass pass = Pass(port, schedule);
    if (pass != StreamPass::Streaming) {
        schedule.bStreaming = false;
    }
    return pass;
}

bool DocStreamPort::SendDataEnabled() {
    return !m_doc.m_bDataHeld && (m_doc.m_bSendData || m_doc.UdpDataOn());
}
bool DocStreamPort::PdcConnected() {
    // A UDP destination with data of its own needs no TCP connection.
    if (m_doc.UdpDataOn()) {
        return true;
    }
    // The connection is replaced under the stream lock.
    std::lock_guard lock(m_doc.m_csStream);
    return !m_doc.m_arrSessions.empty();
}
std::uint16_t DocStreamPort::DataRate() {
    return m_doc.m_nDataRate;
}
std::int32_t DocStreamPort::DelayMs() {
    return m_doc.m_nDelayMs;
}
std::uint32_t DocStreamPort::TimeBase() {
    return m_doc.m_nTimeBase;
}
PacingSettings DocStreamPort::Pacing() {
    std::lock_guard lock(m_doc.m_csPacing);
    return m_doc.m_pacing;
}
std::optional<LeapSecond> DocStreamPort::Leap() {
    std::lock_guard lock(m_doc.m_csPacing);
    return m_doc.m_leap;
}
void DocStreamPort::SendFrame(std::uint32_t fraction, std::uint32_t soc) {
    SendDataFrame(&m_doc, fraction, soc);
}
void DocStreamPort::NoteLateness(std::int64_t lateNs, std::int64_t periodNs) {
    m_doc.m_lateness.Record(lateNs);
    // The same measure of late as a fleet's.
    if (lateNs > periodNs / 2) {
        m_doc.m_nLateFrames.fetch_add(1, std::memory_order_relaxed);
    }
}
void DocStreamPort::EndData() {
    EndDataFlows(m_doc);
}

void DocStreamPort::SetStreamEvent() {
    m_doc.m_hStreamEvent->Set();
}
StreamPort::Clock::time_point DocStreamPort::Now() {
    return Clock::now();
}
std::int64_t DocStreamPort::CalendarNanoseconds() {
    return orvane::CalendarNanoseconds();
}
bool DocStreamPort::SleepUntil(Clock::time_point deadline) {
    // Delayed frames of a scenario go out from within the sleeps, each at its
    // instant; the quit event still ends every wait at once.
    for (;;) {
        SendDueDataFrames(m_doc);
        const std::optional<Clock::time_point> due = m_doc.m_scenarioPlayer.NextDue();
        if (!due || *due >= deadline) {
            return !m_doc.m_hQuitEvent.WaitUntil(deadline);
        }
        if (m_doc.m_hQuitEvent.WaitUntil(*due)) {
            return false;
        }
    }
}

bool DocStreamPort::IdleSleepUntil(Clock::time_point deadline) {
    Event& dataOn = m_doc.m_bSendData.OnEvent();
    for (;;) {
        // The event is reset before data is looked at again, so a turn on
        // after the look sets it anew and none is missed.
        if (m_doc.m_hQuitEvent.IsSet()) {
            return false;
        }
        if (SendDataEnabled()) {
            return true;
        }
        SendDueDataFrames(m_doc);
        const std::optional<Clock::time_point> due = m_doc.m_scenarioPlayer.NextDue();
        const Clock::time_point until = due && *due < deadline ? *due : deadline;
        if (dataOn.WaitUntil(until)) {
            dataOn.Reset();
        } else if (until == deadline) {
            return !m_doc.m_hQuitEvent.IsSet();
        }
    }
}

std::uint32_t StreamThreadProc(CSimulatorDoc* pDoc) {
    DocStreamPort port(*pDoc);
    StreamSchedule schedule;
    ClockFollower follower;
    auto nextClockCheck = StreamPort::Clock::now();
    while (pDoc->m_bRunning) {
        // The machine's clock is looked at about once a second, between passes.
        if (pDoc->m_bClockSystem && StreamPort::Clock::now() >= nextClockCheck) {
            const std::optional<KernelClockState> reading = ReadKernelClock();
            FollowSystemClock(*pDoc, follower, reading);
            FollowKernelLeap(*pDoc, reading, orvane::CalendarNanoseconds() / 1000000000);
            nextClockCheck = StreamPort::Clock::now() + kSecond;
        }
        if (RunStreamPass(port, schedule) != StreamPass::Streaming) {
            EndScenarioFrames(*pDoc);
        }
    }
    return 0;
}

std::string DataRateText(std::int16_t rate) {
    return rate > 0 ? std::to_string(rate) + " frames/s"
                    : "1 frame every " + std::to_string(-std::int32_t{rate}) + " s";
}

}  // namespace orvane
