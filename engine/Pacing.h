#pragma once

#include <chrono>
#include <cstdint>

namespace orvane {

// How the frames of a stream are placed in time.
enum class PacingMode : std::uint8_t {
    // Each second's frames go out in one run, a whole-millisecond period apart,
    // from the moment streaming began, all stamped with the second they start in.
    Burst,
    // Report n of second t is stamped t + n / rate exactly and sent a latency
    // after that instant on the real-time clock.
    Aligned,
};

enum class LatencyDistribution : std::uint8_t { Uniform, Normal };

// Pacing of a stream. The random part of the latency lies in 0 to jitter:
// uniform, or normal with mean jitter / 2 and standard deviation jitter / 6,
// cut at both ends; it is drawn from a generator seeded when streaming starts,
// so a run with the same seed repeats its latencies.
struct PacingSettings {
    PacingMode mode = PacingMode::Burst;
    std::chrono::nanoseconds latency{0};  // fixed part, aligned pacing only
    std::chrono::nanoseconds jitter{0};
    LatencyDistribution distribution = LatencyDistribution::Uniform;
    std::uint64_t seed = 1;

    bool operator==(const PacingSettings&) const = default;
};

}  // namespace orvane
