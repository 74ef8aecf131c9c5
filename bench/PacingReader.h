#pragma once
// What the pacing benchmarks share: a PDC's reading of the data frames as they
// arrive, the place of an aligned report on the real-time clock, and
// percentiles.

#include <sys/socket.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/Frame.h"
#include "engine/StreamThread.h"
#include "platform/Clock.h"

namespace orvane::bench {

inline constexpr std::int64_t kNsPerSecond = 1000000000;

// Reads fd to its end, cutting the bytes into frames, and calls
// onData(soc, fraction, arrivalNs) for each data frame: arrivalNs is the
// real-time clock when the receive holding its last byte returned. Returns the
// bytes read.
template <typename OnData>
long long ReadDataFrames(int fd, OnData&& onData) {
    long long bytes = 0;
    std::vector<std::uint8_t> pending;
    std::vector<std::uint8_t> buf(1 << 16);
    for (ssize_t n; (n = ::recv(fd, buf.data(), buf.size(), 0)) > 0;) {
        const std::int64_t arrivalNs = CalendarNanoseconds();
        bytes += n;
        pending.insert(pending.end(), buf.begin(), buf.begin() + n);
        std::size_t at = 0;
        while (pending.size() - at >= frame::kHeaderSize) {
            const std::uint8_t* f = pending.data() + at;
            const std::size_t size = frame::GetU16(f + frame::kFrameSizeOffset);
            if (size < frame::kHeaderSize || pending.size() - at < size) {
                break;
            }
            if (frame::GetU16(f) == frame::kSyncData) {
                onData(frame::GetU32(f + frame::kSocOffset),
                       frame::GetU32(f + frame::kFracSecOffset) & 0xFFFFFF, arrivalNs);
            }
            at += size;
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return bytes;
}

// Where an aligned report belongs: its exact instant t + n / rate, recovered
// from its stamp (rounded to the microsecond; the grid's points lie further
// apart).
inline std::int64_t AlignedInstantOfStamp(std::uint32_t soc, std::uint32_t fraction,
                                          std::int16_t rate, std::uint32_t timeBase) {
    const std::int64_t stampNs =
        std::int64_t{soc} * kNsPerSecond + std::int64_t{fraction} * kNsPerSecond / timeBase;
    const GridPoint p = FirstGridPointAtOrAfter(stampNs - kNsPerSecond / timeBase, rate);
    return AlignedInstantNs(p.t, p.n, rate);
}

// The value at fraction p (0 to 1) of v in rising order, v not empty.
inline double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5)];
}

}  // namespace orvane::bench
