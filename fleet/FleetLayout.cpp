/*
 * Integer arithmetic that ties a stream's place in the fleet to its port, its IDCODEs and its pod.
 * LayoutRefusal checks the ranges; StreamPort and PmuIdCode narrow to 16 bits without checking
 * again, so a layout has to pass it before they are used.
 */
#include "fleet/FleetLayout.h"

#include <limits>

namespace orvane::fleet {

std::string LayoutRefusal(const FleetLayout& l) {
    if (l.streams < 1 || l.streams > kMaxStreams) {
        return "the number of streams must be between 1 and " + std::to_string(kMaxStreams);
    }
    if (l.pmus < 1 || l.pmus > 65535) {
        return "the number of PMUs per stream must be between 1 and 65535";
    }
    if (l.firstStream < 0) {
        return "the first stream must not be negative";
    }
    if (l.basePort < 0 || l.basePort > 65535) {
        return "the port must be between 0 and 65535";
    }
    // Port 0 is exempt, as no run of ports follows from it. Otherwise the last port counts: 2
    // streams from 65534 fit, 3 do not.
    if (l.basePort != 0 && l.basePort + l.streams - 1 > 65535) {
        return std::to_string(l.streams) + " streams from port " + std::to_string(l.basePort) +
               " pass port 65535";
    }
    // IDCODE is 16 bits (IEEE C37.118), and 0 names no device.
    const std::int64_t lastId = (l.firstStream + l.streams) * l.pmus;
    // Streams 10 to 14 of 4 PMUs end at IDCODE 15 x 4 = 60, which is what PmuIdCode gives for i 4,
    // pmu 3.
    if (l.firstStream > 65535 || lastId > 65535) {
        return "streams " + std::to_string(l.firstStream) + " to " +
               std::to_string(l.firstStream + l.streams - 1) + " of " + std::to_string(l.pmus) +
               " PMUs need IDCODEs up to " + std::to_string(lastId) +
               ", past the 16-bit field's 65535";
    }
    return {};
}

std::uint16_t StreamPort(const FleetLayout& l, std::int64_t i) {
    return l.basePort == 0 ? 0 : static_cast<std::uint16_t>(l.basePort + i);
}

std::uint16_t PmuIdCode(const FleetLayout& l, std::int64_t i, std::int64_t pmu) {
    return static_cast<std::uint16_t>((l.firstStream + i) * l.pmus + pmu + 1);
}

FleetLayout PodLayout(std::int64_t ordinal, std::int64_t perPod, std::int64_t pmus,
                      std::int64_t basePort) {
    return FleetLayout{ordinal * perPod, perPod, pmus, basePort};
}

StreamEndpoint EndpointOf(std::int64_t k, std::int64_t perPod, std::int64_t basePort) {
    // Stream 25 at 10 per pod from port 4712 is on pod 2, port 4717. perPod must not be 0.
    return {k / perPod, static_cast<std::uint16_t>(basePort + k % perPod)};
}

std::int64_t PodsFor(std::int64_t n, std::int64_t perPod) {
    return perPod <= 0 ? 0 : (n + perPod - 1) / perPod;
}

std::optional<std::int64_t> OrdinalOfHostname(std::string_view hostname) {
    const std::size_t dash = hostname.rfind('-');
    if (dash == std::string_view::npos || dash + 1 == hostname.size()) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (const char c : hostname.substr(dash + 1)) {
        // The bound is tested before the multiplication, so that value * 10 + 9 still fits.
        if (c < '0' || c > '9' || value > (std::numeric_limits<std::int64_t>::max() - 9) / 10) {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace orvane::fleet
