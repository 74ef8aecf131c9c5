#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>

#include "engine/StreamSnapshot.h"

namespace orvane {

// Achieved frames per second from a running count sampled now and then: the
// frames counted over the last few seconds of samples.
class RateMeter {
  public:
    using Clock = std::chrono::steady_clock;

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

// The connection light's text: "Stopped", "Listening · no PDC" or
// "Streaming 30/s · 2 PDCs · UDP 127.0.0.1:4713".
std::string ConnectionText(const StreamSnapshot& snapshot, double rate);

}  // namespace orvane
