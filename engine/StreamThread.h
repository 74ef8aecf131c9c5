#pragma once

#include <chrono>
#include <cstdint>

namespace orvane {

class CSimulatorDoc;

struct FrameStamp {
    std::uint32_t soc;
    std::uint32_t fraction;  // in units of 1/timeBase, always below timeBase
};

// Time stamp of frame i of a burst that began in calendar second t at rate
// frames per second: the nominal i / rate of that second, less delayMs. Frames
// whose stamp falls before t borrow from the previous second; a stamp that
// reaches a whole second is carried into the SOC, so the fraction never equals
// timeBase. Computed in 64 bits, so no rate overflows it. Requires rate > i.
FrameStamp StampFrame(std::int64_t t, std::uint32_t i, std::uint16_t rate, std::int32_t delayMs,
                      std::uint32_t timeBase);

// What one pass of the streaming loop reads, sends, signals and sleeps on. The
// streaming thread's port is the document with the real clocks; tests use a
// simulated clock.
class StreamPort {
  public:
    using Clock = std::chrono::steady_clock;

    virtual ~StreamPort() = default;

    virtual bool SendDataEnabled() = 0;
    virtual bool PdcConnected() = 0;
    virtual std::uint16_t DataRate() = 0;
    virtual std::int32_t DelayMs() = 0;
    virtual std::uint32_t TimeBase() = 0;

    virtual void SendFrame(std::uint32_t fraction, std::uint32_t soc) = 0;
    virtual void SetStreamEvent() = 0;

    virtual Clock::time_point Now() = 0;
    // Whole seconds since 1970-01-01 UTC.
    virtual std::int64_t CalendarSeconds() = 0;
    // Sleeps until the deadline (at once when it has passed); false when shut-down
    // was asked for, before or during the sleep.
    virtual bool SleepUntil(Clock::time_point deadline) = 0;
};

enum class StreamPass {
    Idle,       // real-time data off (or no usable rate): one second's sleep, then the event
    Waiting,    // real-time data on, no PDC connection: one second's sleep
    Streaming,  // one burst of rate frames and the rest of the second
    Stopped,    // shut-down ended a sleep
};

// Consecutive bursts keep one schedule: each starts a second after the one
// before and carries the next calendar second, so wake-up delays cannot drift
// a long run into skipping or repeating a second. The calendar is read afresh
// when streaming (re)starts, when a burst falls a second behind, and when the
// calendar has moved away from the schedule (a clock step).
struct StreamSchedule {
    bool bStreaming = false;
    StreamPort::Clock::time_point start;
    std::int64_t t = 0;
};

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
    void SendFrame(std::uint32_t fraction, std::uint32_t soc) override;
    void SetStreamEvent() override;
    Clock::time_point Now() override;
    std::int64_t CalendarSeconds() override;
    bool SleepUntil(Clock::time_point deadline) override;

  private:
    CSimulatorDoc& m_doc;
};

// Body of the streaming thread; runs until the document's m_bRunning is
// cleared and returns 0.
std::uint32_t StreamThreadProc(CSimulatorDoc* pDoc);

}  // namespace orvane
