#include "engine/StreamThread.h"

#include <mutex>

#include "engine/SendDataFrame.h"
#include "engine/SimulatorDoc.h"
#include "platform/Clock.h"

namespace orvane {
namespace {

constexpr auto kSecond = std::chrono::milliseconds(1000);

}  // namespace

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

namespace {

void FollowSchedule(StreamPort& port, StreamSchedule& schedule) {
    const auto now = port.Now();
    const std::int64_t calendar = port.CalendarSeconds();
    const auto next = schedule.start + kSecond;
    const std::int64_t offBy = calendar - (schedule.t + 1);
    if (schedule.bStreaming && now < next + kSecond && offBy >= -1 && offBy <= 1) {
        schedule.start = next;
        ++schedule.t;
    } else {
        schedule = {true, now, calendar};
    }
}

StreamPass Pass(StreamPort& port, StreamSchedule& schedule) {
    const std::uint16_t rate = port.DataRate();
    // A rate of 0 would divide by zero; no frame can be sent at it, so the pass idles.
    if (!port.SendDataEnabled() || rate == 0) {
        if (!port.SleepUntil(port.Now() + kSecond)) {
            return StreamPass::Stopped;
        }
        port.SetStreamEvent();
        return StreamPass::Idle;
    }
    // The data frames may go by UDP, but a PDC connection is still required.
    if (!port.PdcConnected()) {
        return port.SleepUntil(port.Now() + kSecond) ? StreamPass::Waiting : StreamPass::Stopped;
    }

    const auto period = std::chrono::milliseconds(1000 / rate);
    FollowSchedule(port, schedule);
    const std::int64_t t = schedule.t;
    const auto start = schedule.start;
    // Frame i is due at start + i * period; sleeping to that deadline rather than
    // for a period after each send keeps the burst from drifting by the build
    // and send times.
    for (std::uint32_t i = 0;; ++i) {
        const std::uint16_t rateNow = port.DataRate();  // the rate may change within a burst
        if (i >= rateNow) {
            break;
        }
        const FrameStamp stamp = StampFrame(t, i, rateNow, port.DelayMs(), port.TimeBase());
        port.SendFrame(stamp.fraction, stamp.soc);
        if (i + 1 >= rateNow) {
            break;  // no sleep after the last frame
        }
        if (!port.SleepUntil(start + (i + 1) * period)) {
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
    return m_doc.m_bSendData;
}
bool DocStreamPort::PdcConnected() {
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
void DocStreamPort::SendFrame(std::uint32_t fraction, std::uint32_t soc) {
    SendDataFrame(&m_doc, fraction, soc);
}
void DocStreamPort::SetStreamEvent() {
    m_doc.m_hStreamEvent->Set();
}
StreamPort::Clock::time_point DocStreamPort::Now() {
    return Clock::now();
}
std::int64_t DocStreamPort::CalendarSeconds() {
    return orvane::CalendarSeconds();
}
bool DocStreamPort::SleepUntil(Clock::time_point deadline) {
    return !m_doc.m_hQuitEvent.WaitUntil(deadline);
}

std::uint32_t StreamThreadProc(CSimulatorDoc* pDoc) {
    DocStreamPort port(*pDoc);
    StreamSchedule schedule;
    while (pDoc->m_bRunning) {
        RunStreamPass(port, schedule);
    }
    return 0;
}

}  // namespace orvane
