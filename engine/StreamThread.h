#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>

#include "engine/LeapSecond.h"
#include "engine/Pacing.h"

namespace orvane {

class CSimulatorDoc;

struct FrameStamp {
    std::uint32_t soc;
    std::uint32_t fraction;  // in units of 1/timeBase, always below timeBase
};

// When frame i of a burst that starts at start is due, at rate frames per
// second: i whole-millisecond periods of 1000 / rate ms while that period is
// at least 1 ms (33 ms at 30 frames per second, as the panel's stream has
// always been paced); above 1000 frames per second, where it would be 0 ms,
// i / rate of a second to the nanosecond. Requires rate > 0.
std::chrono::steady_clock::time_point BurstFrameDue(std::chrono::steady_clock::time_point start,
                                                    std::uint32_t i, std::uint16_t rate);

// Time stamp of frame i of a burst that began in calendar second t at rate
// frames per second: the nominal i / rate of that second, less delayMs. Frames
// whose stamp falls before t borrow from the previous second; a stamp that
// reaches a whole second is carried into the SOC, so the fraction never equals
// timeBase. Computed in 64 bits, so no rate overflows it. Requires rate > i.
FrameStamp StampFrame(std::int64_t t, std::uint32_t i, std::uint16_t rate, std::int32_t delayMs,
                      std::uint32_t timeBase);

// DATA_RATE is a signed 16-bit field (IEEE C37.118): a positive value counts
// frames per second, a negative one -N means one frame every N seconds. The
// document keeps the field's 16 bits, so a negative rate reaches the CFG-2
// frame unchanged.
constexpr std::int16_t SignedDataRate(std::uint16_t dataRate) {
    return static_cast<std::int16_t>(dataRate);
}

// A signed rate as the log says it: "30 frames/s", or "1 frame every 2 s".
std::string DataRateText(std::int16_t rate);

// Calendar instant of report n of second t at a signed rate: t + n / rate for
// rate > 0 (n below rate); t itself for a negative rate. Nanoseconds since 1970,
// floored.
std::int64_t AlignedInstantNs(std::int64_t t, std::uint32_t n, std::int16_t rate);

// The time between two reports at a signed rate: 1 / rate seconds, or -rate
// seconds for a negative one; a second for 0, which no stream has.
std::int64_t ReportPeriodNs(std::int16_t rate);

// Its time stamp: FRACSEC = round(n x timeBase / rate), carried into the SOC
// should it reach a whole second.
FrameStamp AlignedStamp(std::int64_t t, std::uint32_t n, std::int16_t rate, std::uint32_t timeBase);

// The random part of one report's latency, drawn from random as pacing
// says (uniform or normal in 0 to its jitter; 0 without jitter).
std::int64_t DrawJitterNs(const PacingSettings& pacing, std::mt19937_64& random);

// Position of a report on the aligned grid.
struct GridPoint {
    std::int64_t t = 0;
    std::uint32_t n = 0;
};

// The first report of the grid whose instant is at or after calendarNs. For a
// negative rate -N the reports fall on the seconds divisible by N.
GridPoint FirstGridPointAtOrAfter(std::int64_t calendarNs, std::int16_t rate);
// The report after p.
GridPoint NextGridPoint(GridPoint p, std::int16_t rate);

// What one pass of the streaming loop reads, sends, signals and sleeps on. The
// streaming thread's port is the document with the real clocks; tests use a
// simulated clock.
class StreamPort {
  public:
    using Clock = std::chrono::steady_clock;

    virtual ~StreamPort() = default;

    virtual bool SendDataEnabled() = 0;
    virtual bool PdcConnected() = 0;
    // DATA_RATE's 16 bits; see SignedDataRate.
    virtual std::uint16_t DataRate() = 0;
    virtual std::int32_t DelayMs() = 0;
    virtual std::uint32_t TimeBase() = 0;
    virtual PacingSettings Pacing() { return {}; }
    // The leap second announced for the stream, if any.
    virtual std::optional<LeapSecond> Leap() { return std::nullopt; }

    virtual void SendFrame(std::uint32_t fraction, std::uint32_t soc) = 0;
    // An aligned report is about to go out lateNs after its instant (stamp
    // plus latency); a period is periodNs.
    virtual void NoteLateness(std::int64_t lateNs, std::int64_t periodNs) {
        static_cast<void>(lateNs);
        static_cast<void>(periodNs);
    }
    // Data has gone off: what is still owed of the frames sent goes out now.
    virtual void EndData() {}
    virtual void SetStreamEvent() = 0;

    virtual Clock::time_point Now() = 0;
    // Nanoseconds since 1970-01-01 UTC: the calendar, which a clock step moves.
    virtual std::int64_t CalendarNanoseconds() = 0;
    // Sleeps until the deadline (at once when it has passed); false when shut-down
    // was asked for, before or during the sleep.
    virtual bool SleepUntil(Clock::time_point deadline) = 0;
    // The idle sleep of aligned pacing: as SleepUntil, but it also ends (true)
    // as soon as data goes on, so that reports start at the next grid instant.
    virtual bool IdleSleepUntil(Clock::time_point deadline) { return SleepUntil(deadline); }
};

enum class StreamPass {
    Idle,       // real-time data off (or no usable rate): one second's sleep, then the event;
                // under aligned pacing the sleep ends early when data goes on
    Waiting,    // real-time data on, no PDC connection: one second's sleep
    Streaming,  // one burst of rate frames and the rest of the second, or one aligned report
    Stopped,    // shut-down ended a sleep
};

// Consecutive bursts keep one schedule: each starts a second after the one
// before and carries the next calendar second, so wake-up delays cannot drift
// a long run into skipping or repeating a second. The calendar is read afresh
// when streaming (re)starts, when a burst falls a second behind, and when the
// calendar has moved more than kClockStepLimit away from the schedule's anchor
// plus the steady time elapsed (a clock step, a leap second).
//
// Aligned reports keep an anchor as well: a steady instant and the calendar
// reading taken with it. Deadlines on the calendar become steady deadlines
// through the anchor, and sleeps are cut into slices of at most
// kClockStepLimit / 2, so a step of the calendar is seen within kClockStepLimit
// and the grid restarts from the stepped calendar.
struct StreamSchedule {
    bool bStreaming = false;
    StreamPort::Clock::time_point start;  // steady instant of the current burst, or the anchor
    std::int64_t t = 0;                   // its calendar second
    std::int64_t calendarAtStartNs = 0;   // the calendar at the schedule's anchor, kept in step

    // Aligned pacing: the next report, the rate and settings the grid was laid
    // out for, and the latency draws.
    GridPoint next;
    std::int16_t gridRate = 0;
    PacingSettings pacing;
    std::mt19937_64 latencyRandom;

    // Across an announced leap second the calendar steps by a second and the
    // grid keeps its place: reports measured before the step still go out, their
    // send instants moved by leapShiftNs onto the stepped calendar, until the
    // grid reaches the second that the step repeats (inserted) or skips
    // (deleted); then the shift ends.
    std::optional<LeapSecond> leap;
    std::int64_t leapShiftNs = 0;
};

inline constexpr std::chrono::milliseconds kClockStepLimit{100};

// True when the calendar reading calendarNs, taken at steady instant now, lies
// more than kClockStepLimit from where the anchor (steady anchor, calendar
// anchorNs) and the steady time since put it.
bool CalendarStepped(StreamPort::Clock::time_point anchor, std::int64_t anchorNs,
                     StreamPort::Clock::time_point now, std::int64_t calendarNs);

// One pass of the streaming loop.
StreamPass RunStreamPass(StreamPort& port, StreamSchedule& schedule);

// The streaming thread's port: the document's flags and parameters, its data
// frames, the steady and calendar clocks, and sleeps that the document's quit
// event ends at once.
class DocStreamPort : public StreamPort {
  public:
    explicit DocStreamPort(CSimulatorDoc& doc) : m_doc(doc) {}

    bool SendDataEnabled() override;
    bool PdcConnected() override;
    std::uint16_t DataRate() override;
    std::int32_t DelayMs() override;
    std::uint32_t TimeBase() override;
    PacingSettings Pacing() override;
    std::optional<LeapSecond> Leap() override;
    void SendFrame(std::uint32_t fraction, std::uint32_t soc) override;
    void NoteLateness(std::int64_t lateNs, std::int64_t periodNs) override;
    void EndData() override;
    void SetStreamEvent() override;
    Clock::time_point Now() override;
    std::int64_t CalendarNanoseconds() override;
    bool SleepUntil(Clock::time_point deadline) override;
    bool IdleSleepUntil(Clock::time_point deadline) override;

  private:
    CSimulatorDoc& m_doc;
};

// Body of the streaming thread; runs until the document's m_bRunning is
// cleared and returns 0.
std::uint32_t StreamThreadProc(CSimulatorDoc* pDoc);

}  // namespace orvane
