/*
 * Turns snapshots into summed figures, a text line and a frame rate. Both rate users go through
 * RateBetween: StatsSampler measures from the previous line to this one, while RateMeter measures
 * across a sliding window of samples. Neither takes a lock or reads the clock; callers pass the
 * time in.
 */
#include "engine/StreamStats.h"

#include <cstdio>

#include "engine/SimulatorControl.h"

namespace orvane {

namespace {

// The rate is measured over this much recent history: long enough to smooth
// one burst per second, short enough to follow a change of rate.
constexpr auto kRateWindow = std::chrono::seconds(3);
constexpr auto kShortestSpan = std::chrono::milliseconds(500);

}  // namespace

StreamFigures FiguresOf(const StreamSnapshot& snapshot) {
    StreamFigures figures;
    figures.pdcs = snapshot.sessions.size();
    figures.frames = snapshot.nDataFramesSent;
    for (const PdcSessionSnapshot& session : snapshot.sessions) {
        figures.bytes += session.nBytesSent;
        figures.dropped += session.nFramesDropped;
        figures.queued += session.nQueuedBytes;
    }
    figures.udp = snapshot.strUdpDestination.empty() ? 0 : 1;
    return figures;
}

double RateBetween(RateClock::time_point from, std::uint64_t fromCount, RateClock::time_point to,
                   std::uint64_t toCount) {
    // Rules out a division by zero and the unsigned wrap of toCount - fromCount. Otherwise 90 more
    // frames over 3 s give 30.0.
    if (to <= from || toCount < fromCount) {
        return 0;
    }
    const double seconds = std::chrono::duration<double>(to - from).count();
    return static_cast<double>(toCount - fromCount) / seconds;
}

std::string StatsLine(const StreamFigures& f, double rate) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "pdcs=%zu frames=%llu rate=%.1f bytes=%llu dropped=%llu queued=%zu udp=%zu",
                  f.pdcs, static_cast<unsigned long long>(f.frames), rate,
                  static_cast<unsigned long long>(f.bytes),
                  static_cast<unsigned long long>(f.dropped), f.queued, f.udp);
    return text;
}

void StatsSampler::Restart(RateClock::time_point now) {
    m_when = now;
    m_count = 0;
}

// Moves the baseline on each call, even when the rate came out as 0, so a count that went back
// spoils one line only. Without a Restart first, the first rate would be spread over the time
// since the clock's epoch.
std::string StatsSampler::Line(const StreamSnapshot& snapshot, RateClock::time_point now) {
    const StreamFigures figures = FiguresOf(snapshot);
    const double rate = RateBetween(m_when, m_count, now, figures.frames);
    m_when = now;
    m_count = figures.frames;
    return StatsLine(figures, rate);
}

void RateMeter::Add(Clock::time_point when, std::uint64_t count) {
    if (!m_samples.empty() && count < m_samples.back().count) {
        m_samples.clear();  // a new start counts from zero again
    }
    m_samples.push_back({when, count});
    // The front goes only once the second sample is itself 3 s old, so the span does not shrink
    // below the window. With samples at 0, 1, 2, 3 and 4 s, adding the last drops the one at 0.
    while (m_samples.size() > 2 && when - m_samples[1].when >= kRateWindow) {
        m_samples.pop_front();
    }
}

double RateMeter::PerSecond() const {
    if (m_samples.size() < 2) {
        return 0;
    }
    const Sample& first = m_samples.front();
    const Sample& last = m_samples.back();
    // Over a very short span a single frame would swing the result widely.
    if (last.when - first.when < kShortestSpan) {
        return 0;
    }
    return RateBetween(first.when, first.count, last.when, last.count);
}

}  // namespace orvane
