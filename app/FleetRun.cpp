#include "app/FleetRun.h"

#include <chrono>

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
    f.rtPriority = o.rtPriority;
    return plan;
}

}  // namespace orvane
