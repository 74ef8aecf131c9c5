#include "app/FleetRun.h"

#include <arpa/inet.h>

#include <chrono>

#include "net/Socket.h"

namespace orvane {

FleetPlan PlanFleet(const SimulatorSettings& s, const HeadlessOptions& o,
                    std::string_view hostname) {
    FleetPlan plan;
    if (!o.streams) {
        plan.error = "--first-stream, --ordinal-from-hostname and --stagger need --streams";
        return plan;
    }
    if (o.stationPath) {
        plan.error =
            "--station cannot be combined with --streams: every fleet stream has the "
            "panel's shape";
        return plan;
    }
    if (o.pacing.jitter.count() != 0) {
        plan.error = "--latency-jitter cannot be combined with --streams";
        return plan;
    }
    // Widened first, so that a rate that counts seconds per frame (below 1)
    // is refused whatever type the option keeps it in.
    if (o.frameRate && static_cast<std::int64_t>(*o.frameRate) < 1) {
        plan.error = "--rate below 1 (one frame every N seconds) cannot be combined with --streams";
        return plan;
    }
    if (o.firstStream && o.ordinalFromHostname) {
        plan.error = "--first-stream and --ordinal-from-hostname exclude each other";
        return plan;
    }
    fleet::FleetSettings& f = plan.settings;
    f.layout.streams = *o.streams;
    f.layout.pmus = s.nPMUCount;
    f.layout.basePort = s.nLocalPort;
    f.layout.firstStream = o.firstStream.value_or(0);
    if (o.ordinalFromHostname) {
        const std::optional<std::int64_t> ordinal = fleet::OrdinalOfHostname(hostname);
        if (!ordinal) {
            plan.error = "--ordinal-from-hostname: the host name \"" + std::string(hostname) +
                         "\" does not end in -NUMBER";
            return plan;
        }
        f.layout = fleet::PodLayout(*ordinal, *o.streams, s.nPMUCount, s.nLocalPort);
    }
    if (std::string refusal = fleet::LayoutRefusal(f.layout); !refusal.empty()) {
        plan.error = refusal;
        return plan;
    }
    f.rate = static_cast<std::uint16_t>(s.nFrameRate);
    f.version = s.nProtocolVersion;
    f.maxPdcs = s.nMaxPdcs;
    f.params = SimulationParams{s.fRampPercent, s.fNoisePercent, f.rate, s.nOutputSignal};
    f.timeQuality = o.timeQuality.value_or(0);
    f.latencyNs = std::chrono::duration_cast<std::chrono::nanoseconds>(o.pacing.latency).count();
    f.stagger = o.stagger;
    // Only UDP asked for on the command line: a fleet's data goes on the PDCs'
    // connections otherwise, whatever a document file says.
    const auto address = [](const UdpTarget& target) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(target.address);
        a.sin_port = htons(static_cast<std::uint16_t>(target.port));
        return a;
    };
    if (o.udp) {
        f.udp.unicast.push_back(address(*o.udp));
    }
    for (const UdpTarget& target : o.moreUdp) {
        f.udp.unicast.push_back(address(target));
    }
    for (const UdpTarget& target : o.multicast) {
        f.udp.multicast.push_back(address(target));
    }
    f.udp.multicastTtl = s.nMulticastTtl;
    if (const auto local = ResolveIPv4(s.strMulticastInterface, 0)) {
        f.udp.multicastInterface = local->sin_addr;
    }
    f.udp.spontaneous = o.spontaneous;
    f.udp.configEverySec = o.configEverySec.value_or(-1);
    if (!f.udp.Used() && (o.spontaneous || o.configEverySec)) {
        plan.error = std::string(o.spontaneous ? "--spontaneous" : "--cfg-every") +
                     " with --streams needs --udp or --multicast";
        return plan;
    }
    if (std::string refusal = fleet::UdpRefusal(f.udp, f.layout.streams); !refusal.empty()) {
        plan.error = refusal;
        return plan;
    }
    return plan;
}

}  // namespace orvane
