#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace orvane {

// How late frames were handed to the network against their instants on the
// schedule (stamp plus latency), in fixed buckets, as a Prometheus histogram
// reads them. Written by the pacing thread, read by any; a frame handed over
// early counts as 0.
class LatenessHistogram {
  public:
    // Upper bounds of the buckets in nanoseconds; above the last: +Inf.
    static constexpr std::array<std::int64_t, 12> kBoundsNs = {
        100'000,    250'000,    500'000,    1'000'000,   2'000'000,   5'000'000,
        10'000'000, 20'000'000, 50'000'000, 100'000'000, 250'000'000, 1'000'000'000};

    struct Snapshot {
        // Frames per bucket, each counted once (not cumulative); the last is +Inf.
        std::array<std::uint64_t, kBoundsNs.size() + 1> counts{};
        std::uint64_t count = 0;
        std::int64_t sumNs = 0;

        // Another histogram's frames added to these (several pacing threads').
        Snapshot& operator+=(const Snapshot& other) {
            for (std::size_t b = 0; b < counts.size(); ++b) {
                counts[b] += other.counts[b];
            }
            count += other.count;
            sumNs += other.sumNs;
            return *this;
        }
    };

    void Record(std::int64_t lateNs);
    Snapshot Take() const;
    void Reset();

  private:
    std::array<std::atomic<std::uint64_t>, kBoundsNs.size() + 1> m_counts{};
    std::atomic<std::int64_t> m_sumNs{0};
};

}  // namespace orvane
