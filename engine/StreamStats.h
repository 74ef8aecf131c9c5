#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace orvane {

struct StreamSnapshot;

// The stream's figures at one instant, as the window's Stream pane and the
// headless stats line show them.
struct StreamFigures {
    std::size_t pdcs = 0;       // PDC connections
    std::uint64_t frames = 0;   // data frames built and sent since Start, each once
    std::uint64_t bytes = 0;    // bytes handed to the PDC connections, CFG frames included
    std::uint64_t dropped = 0;  // frames the PDC connections could not take
    std::size_t queued = 0;     // bytes waiting for the PDCs to read
    std::size_t udp = 0;        // UDP destinations
};

StreamFigures FiguresOf(const StreamSnapshot& snapshot);

using RateClock = std::chrono::steady_clock;

// Frames per second between two readings of the frame count; 0 when the
// second is not later than the first or the count went back (a new Start).
double RateBetween(RateClock::time_point from, std::uint64_t fromCount, RateClock::time_point to,
                   std::uint64_t toCount);

// "pdcs=1 frames=300 rate=30.0 bytes=30640 dropped=0 queued=0 udp=0": one line
// of key=value pairs, rate with one decimal.
std::string StatsLine(const StreamFigures& figures, double rate);

// Stats lines one after the other: each line's rate counts the frames sent
// since the line before, or since Restart (the Start) for the first.
class StatsSampler {
  public:
    void Restart(RateClock::time_point now);
    std::string Line(const StreamSnapshot& snapshot, RateClock::time_point now);

  private:
    RateClock::time_point m_when{};
    std::uint64_t m_count = 0;
};

// Achieved frames per second from a running count sampled now and then: the
// frames counted over the last few seconds of samples.
class RateMeter {
  public:
    using Clock = RateClock;

    void Add(Clock::time_point when, std::uint64_t count);
    void Reset() { m_samples.clear(); }
    // 0 until two samples at least a little apart are known.
    double PerSecond() const;

  private:
    struct Sample {
        Clock::time_point when;
        std::uint64_t count;
    };
    std::deque<Sample> m_samples;
};

}  // namespace orvane
