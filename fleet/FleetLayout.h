#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::fleet {

// Where the streams of one process sit among the streams of a whole fleet.
// Stream k (counted over the whole fleet) carries the IDCODEs k x pmus + 1 ..
// k x pmus + pmus, one per PMU, and the first of them is also its data
// frames' IDCODE; so stream 0 of one PMU keeps IDCODE 1, as a single stream
// has. Within a process, its i-th stream listens on basePort + i: each process
// (each pod) has an address of its own, so the ports repeat from pod to pod
// while the IDCODEs never do.
struct FleetLayout {
    std::int64_t firstStream = 0;  // fleet-wide index of this process's stream 0
    std::int64_t streams = 1;      // streams in this process
    std::int64_t pmus = 1;         // PMUs per stream
    std::int64_t basePort = 4712;  // 0: every stream takes a free port
};

inline constexpr std::int64_t kMaxStreams = 10000;

// Empty when every stream of the layout has a port and IDCODEs that fit their
// 16-bit fields, otherwise the one line that says why not.
std::string LayoutRefusal(const FleetLayout& layout);

// For the i-th stream of the process (0-based); the layout must be sound.
std::uint16_t StreamPort(const FleetLayout& layout, std::int64_t i);
std::uint16_t PmuIdCode(const FleetLayout& layout, std::int64_t i,
                        std::int64_t pmu);  // pmu 0-based
inline std::uint16_t StreamIdCode(const FleetLayout& layout, std::int64_t i) {
    return PmuIdCode(layout, i, 0);
}

// The streams pod `ordinal` of a StatefulSet serves when each pod serves
// perPod of them: perPod x ordinal .. perPod x ordinal + perPod - 1.
FleetLayout PodLayout(std::int64_t ordinal, std::int64_t perPod, std::int64_t pmus,
                      std::int64_t basePort);

// Which pod serves fleet stream k, and on which port.
struct StreamEndpoint {
    std::int64_t ordinal;
    std::uint16_t port;
};
StreamEndpoint EndpointOf(std::int64_t k, std::int64_t perPod, std::int64_t basePort);

// Pods needed for a fleet of n streams: ceil(n / perPod).
std::int64_t PodsFor(std::int64_t n, std::int64_t perPod);

// The ordinal of a StatefulSet pod from its host name ("pmu-fleet-12" -> 12):
// the digits after the last '-'; nothing when there are none or they overflow.
std::optional<std::int64_t> OrdinalOfHostname(std::string_view hostname);

}  // namespace orvane::fleet
