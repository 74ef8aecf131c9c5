/*
 * Writes control replies as JSON and the process's figures as Prometheus text. For JSON, ReplyJson
 * adds a section for each optional part that the reply holds, built by the small helpers above it.
 * For Prometheus, MetricsText first takes a status of each stream from the target, then passes
 * that one list to Metric and RelayMetrics, which append to a shared output string. Optional
 * figures that are absent leave out their key or metric, so a reader can tell "not measured" from
 * zero.
 */
#include "control/WebForms.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <iterator>
#include <vector>

namespace orvane::control {
namespace {

using Json = nlohmann::json;

// Shared by the pdcs list of a stream's status and by a reply about a single PDC, so both show the
// same keys.
Json PdcJson(const PdcStatus& p) {
    return {{"peer", p.peer},   {"data", p.data},       {"frames", p.frames},
            {"bytes", p.bytes}, {"dropped", p.dropped}, {"queued", p.queued}};
}

Json StatusJson(const StreamStatus& s) {
    // Made an array from the start: a default Json is null, and a stream without PMUs would then
    // show null instead of an empty list. The other lists here and in ValuesJson start the same
    // way.
    Json pmus = Json::array();
    for (const PmuStat& pmu : s.pmus) {
        pmus.push_back({{"station", pmu.station}, {"stat", pmu.stat}});
    }
    Json udp = Json::array();
    for (const UdpStatus& u : s.udp) {
        // A data mode other than On and Off is written as "follows-pdcs", so a new UdpData value
        // would need its own branch here.
        udp.push_back({{"address", u.address},
                       {"multicast", u.multicast},
                       {"data", u.data == UdpData::On    ? "on"
                                : u.data == UdpData::Off ? "off"
                                                         : "follows-pdcs"},
                       {"datagrams", u.datagrams},
                       {"dropped", u.dropped}});
    }
    Json pdcs = Json::array();
    for (const PdcStatus& p : s.pdcs) {
        pdcs.push_back(PdcJson(p));
    }
    Json json = {{"stream", s.stream}, {"port", s.port},         {"idcode", s.idCode},
                 {"data", s.data},     {"frames", s.framesSent}, {"time_quality", s.timeQuality},
                 {"signal", s.signal}, {"pmus", pmus},           {"udp", udp},
                 {"pdcs", pdcs}};
    // The keys from here on appear only when they apply; clients must take a missing key as "not
    // applicable", not as zero or false.
    if (s.late) {
        json["late"] = *s.late;
    }
    if (s.udpOnly) {
        json["udp_only"] = true;
    }
    if (s.relay) {
        const RelayStatus& r = *s.relay;
        // The longest latency is held in nanoseconds and divided by 1000 for this key, while
        // RelayMetrics gives the same field in seconds.
        json["relay"] = {{"device", r.device},
                         {"up", r.up},
                         {"frames", r.frames},
                         {"away_frames", r.awayFrames},
                         {"reconnects", r.reconnects},
                         {"bad_frames", r.badFrames},
                         {"foreign_datagrams", r.foreignDatagrams},
                         {"latency_mean_us", r.LatencyMeanUs()},
                         {"latency_max_us", r.latencyMaxNs / 1000}};
    }
    if (s.scenario) {
        json["scenario"] = {{"fired", s.fired}, {"pending", s.pending}};
    }
    return json;
}

// Totals for the whole process, as opposed to StatusJson's single stream. ReplyJson may add a
// "rate" key to this object afterwards.
Json FiguresJson(const Figures& f) {
    Json json = {{"streams", f.streams},
                 {"first_stream", f.firstStream},
                 {"pdcs", f.pdcs},
                 {"pdcs_with_data", f.pdcsWithData},
                 {"frames", f.frames},
                 {"bytes", f.bytes},
                 {"dropped", f.dropped},
                 {"queued", f.queued},
                 {"udp", f.udp},
                 {"udp_sent", f.udpSent},
                 {"udp_dropped", f.udpDropped},
                 {"pdcs_dropped", f.pdcsDropped},
                 {"scenario_streams", f.scenarioStreams},
                 {"fired", f.fired},
                 {"pending", f.pending},
                 {"behind", f.behind}};
    if (f.late) {
        json["late"] = *f.late;
    }
    // The position in this array is the worker's number, the same number that MetricsText puts in
    // its worker label.
    if (!f.workerLate.empty()) {
        json["late_by_worker"] = f.workerLate;
    }
    return json;
}

// Nests phasors and analogs as lists of objects inside each PMU, in the order of the reading.
// Digitals stay plain numbers, because they have no names to go with them.
Json ValuesJson(const StreamValues& v) {
    Json pmus = Json::array();
    for (const PmuReading& pmu : v.pmus) {
        Json phasors = Json::array();
        for (const PhasorReading& phasor : pmu.phasors) {
            phasors.push_back(
                {{"name", phasor.name}, {"magnitude", phasor.magnitude}, {"angle", phasor.angle}});
        }
        Json analogs = Json::array();
        for (const AnalogReading& analog : pmu.analogs) {
            analogs.push_back({{"name", analog.name}, {"value", analog.value}});
        }
        pmus.push_back({{"station", pmu.station},
                        {"stat", pmu.stat},
                        {"freq", pmu.freq},
                        {"dfreq", pmu.dfreq},
                        {"phasors", phasors},
                        {"analogs", analogs},
                        {"digitals", pmu.digitals}});
    }
    // The integers soc, fracsec and time_base give the exact stamp. "time" is the same instant as
    // a double, which near 1700000000 can tell apart steps of about 0.24 microseconds.
    return {{"stream", v.stream},   {"soc", v.soc},
            {"fracsec", v.fracsec}, {"time_base", v.timeBase},
            {"time", v.Seconds()},  {"time_quality", v.timeQuality},
            {"pmus", pmus}};
}

// One metric: its # HELP and # TYPE lines, then a sample per stream.
void Metric(std::string& out, const std::vector<StreamStatus>& streams, const char* name,
            const char* type, const char* help,
            const std::function<std::uint64_t(const StreamStatus&)>& value) {
    // The two header lines are written even when there are no streams, so the metric stays known
    // to a scraper without samples.
    out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
    // The text format wants all samples of a metric together under its header, so the loop over
    // streams sits inside each metric and not the other way round. A sample reads:
    // orvane_frames_sent_total{stream="47"} 1200.
    for (const StreamStatus& s : streams) {
        out += std::string(name) + "{stream=\"" + std::to_string(s.stream) + "\"} " +
               std::to_string(value(s)) + "\n";
    }
}

// Adds up one figure over a stream's PDC connections; field picks the figure from each. A stream
// without connections gives 0, so its sample is still written.
template <typename Field>
std::uint64_t SumPdcs(const StreamStatus& s, Field field) {
    std::uint64_t sum = 0;
    for (const PdcStatus& p : s.pdcs) {
        sum += field(p);
    }
    return sum;
}

// The same sum over the stream's UDP outputs.
template <typename Field>
std::uint64_t SumUdp(const StreamStatus& s, Field field) {
    std::uint64_t sum = 0;
    for (const UdpStatus& u : s.udp) {
        sum += field(u);
    }
    return sum;
}

// Seconds as Prometheus writes them: no exponent, no trailing zeros.
std::string SecondsText(std::int64_t ns) {
    // Adding 1'000'000'000 to the remainder and dropping the leading 1 keeps the zeros in front of
    // the fraction: 1,500,000 ns gives "1001500000", then "0.001500000", and "0.0015" after
    // trimming. This needs ns to be zero or more.
    std::string text = std::to_string(ns / 1'000'000'000) + "." +
                       std::to_string(1'000'000'000 + ns % 1'000'000'000).substr(1);
    // The point stops this loop, so zeros of the whole part are kept: "10.000000000" becomes "10."
    // and then "10".
    while (text.back() == '0') {
        text.pop_back();
    }
    if (text.back() == '.') {
        text.pop_back();
    }
    return text;
}

// The relayed devices' figures, for the streams that relay one.
void RelayMetrics(std::string& out, const std::vector<StreamStatus>& streams) {
    std::vector<StreamStatus> relayed;
    // The value functions below dereference relay without a check and rely on this filter; passing
    // them the full list would read an empty optional.
    std::copy_if(streams.begin(), streams.end(), std::back_inserter(relayed),
                 [](const StreamStatus& s) { return s.relay.has_value(); });
    // Without a relaying stream the relay metrics are left out entirely, headers included.
    if (relayed.empty()) {
        return;
    }
    Metric(out, relayed, "orvane_relay_device_up", "gauge",
           "1 while the relayed device's data frames are coming.",
           [](const StreamStatus& s) { return s.relay->up ? 1u : 0u; });
    Metric(out, relayed, "orvane_relay_frames_total", "counter",
           "Data frames of the relayed device handed to the PDCs.",
           [](const StreamStatus& s) { return s.relay->frames; });
    Metric(out, relayed, "orvane_relay_away_frames_total", "counter",
           "Data-invalid frames sent while the relayed device was away.",
           [](const StreamStatus& s) { return s.relay->awayFrames; });
    Metric(out, relayed, "orvane_relay_reconnects_total", "counter",
           "Connections to the relayed device after the first.",
           [](const StreamStatus& s) { return s.relay->reconnects; });
    // A summary without quantiles: the sum and count give the mean over any
    // span of scrapes; the max beside it is since the start.
    const std::string latency = "orvane_relay_latency_seconds";
    out += "# HELP " + latency +
           " Time from each relayed frame's last byte read to its hand-over to the PDC "
           "connections.\n# TYPE " +
           latency + " summary\n";
    // Metric can't write these samples, since it takes whole numbers and one name, while a summary
    // needs fractions of a second and the _sum and _count endings.
    for (const StreamStatus& s : relayed) {
        const std::string label = "{stream=\"" + std::to_string(s.stream) + "\"} ";
        out += latency + "_sum" + label + SecondsText(s.relay->latencySumNs) + "\n";
        out += latency + "_count" + label + std::to_string(s.relay->latencyCount) + "\n";
    }
    const std::string most = "orvane_relay_latency_max_seconds";
    out += "# HELP " + most + " The longest relay latency of a frame since the start.\n# TYPE " +
           most + " gauge\n";
    // A loop of its own, after the summary is complete, so that the samples of the two metrics
    // don't mix.
    for (const StreamStatus& s : relayed) {
        out += most + "{stream=\"" + std::to_string(s.stream) + "\"} " +
               SecondsText(s.relay->latencyMaxNs) + "\n";
    }
}

}  // namespace

// Builds the histogram from a snapshot: the per-bucket counts become running totals, and bounds
// and sum go from nanoseconds to seconds through SecondsText. The samples carry no stream label.
std::string LatenessMetric(const LatenessHistogram::Snapshot& lateness) {
    const std::string name = "orvane_frame_lateness_seconds";
    std::string out;
    out += "# HELP " + name +
           " How long after its instant on the schedule (stamp plus latency) each data frame "
           "was handed to the network.\n";
    out += "# TYPE " + name + " histogram\n";
    std::uint64_t cumulative = 0;
    for (std::size_t i = 0; i < LatenessHistogram::kBoundsNs.size(); ++i) {
        // Prometheus buckets count everything up to their bound, so counts of 3, 2 and 1 are
        // written as 3, 5 and 6.
        cumulative += lateness.counts[i];
        out += name + "_bucket{le=\"" + SecondsText(LatenessHistogram::kBoundsNs[i]) + "\"} " +
               std::to_string(cumulative) + "\n";
    }
    // The +Inf bucket has to equal _count, so both come from the same field of the snapshot.
    out += name + "_bucket{le=\"+Inf\"} " + std::to_string(lateness.count) + "\n";
    out += name + "_sum " + SecondsText(lateness.sumNs) + "\n";
    out += name + "_count " + std::to_string(lateness.count) + "\n";
    return out;
}

// Puts the outcome and its text first in the object it builds, then one section per optional part
// that is set. Sections are independent except for the rate, which lives inside "figures".
std::string ReplyJson(const Reply& reply) {
    Json json;
    json["ok"] = reply.ok;
    // Exactly one of the two keys is present, so a client can also tell a failure by the "error"
    // key.
    json[reply.ok ? "answer" : "error"] = reply.text;
    if (reply.status) {
        json["status"] = StatusJson(*reply.status);
    }
    if (reply.figures) {
        json["figures"] = FiguresJson(*reply.figures);
    }
    if (reply.rate) {
        // Must come after the figures are assigned, as that assignment would replace the object
        // and lose the rate. When the reply has no figures, the index creates an object that holds
        // just the rate.
        json["figures"]["rate"] = *reply.rate;
    }
    if (reply.pdc) {
        json["pdc"] = PdcJson(*reply.pdc);
    }
    if (reply.values) {
        json["values"] = ValuesJson(*reply.values);
    }
    if (reply.stat) {
        json["stat"] = {{"station", reply.stat->station}, {"stat", reply.stat->stat}};
    }
    return json.dump();
}

// Collects everything from the target first and formats afterwards. The order of the calls below
// is the order of the metrics in the text.
std::string MetricsText(ControlTarget& target) {
    std::vector<StreamStatus> streams;
    streams.reserve(target.StreamCount());
    for (std::size_t i = 0; i < target.StreamCount(); ++i) {
        // Each stream is asked once and the list serves all per-stream metrics. The index i is
        // just its place in the target; the label comes from the status's own stream number.
        streams.push_back(target.Status(i));
    }
    const Figures figures = target.ProcessFigures();
    std::string out;
    out += "# HELP orvane_streams Streams this process serves.\n# TYPE orvane_streams gauge\n";
    out += "orvane_streams " + std::to_string(figures.streams) + "\n";
    out +=
        "# HELP orvane_pdcs_dropped_total PDC connections dropped for a full queue.\n"
        "# TYPE orvane_pdcs_dropped_total counter\n";
    out += "orvane_pdcs_dropped_total " + std::to_string(figures.pdcsDropped) + "\n";
    Metric(out, streams, "orvane_frames_sent_total", "counter",
           "Data frames built and sent, each once however many PDCs took it.",
           [](const StreamStatus& s) { return s.framesSent; });
    // The process figure decides whether the metric exists at all; a stream without a late count
    // of its own then shows 0.
    if (figures.late) {
        Metric(out, streams, "orvane_frames_late_total", "counter",
               "Data frames sent later than their instant on the schedule allows.",
               [](const StreamStatus& s) { return s.late.value_or(0); });
    }
    // One histogram for the process: one per stream would be 14 series a
    // stream, 140,000 for a fleet of 10,000, where the late counts per
    // stream already name the streams that fall behind.
    if (figures.lateness) {
        out += LatenessMetric(*figures.lateness);
    }
    if (!figures.workerLate.empty()) {
        out +=
            "# HELP orvane_worker_frames_late_total Data frames the worker thread sent later than "
            "their instant on the schedule allows.\n"
            "# TYPE orvane_worker_frames_late_total counter\n";
        for (std::size_t w = 0; w < figures.workerLate.size(); ++w) {
            out += "orvane_worker_frames_late_total{worker=\"" + std::to_string(w) + "\"} " +
                   std::to_string(figures.workerLate[w]) + "\n";
        }
    }
    // The value is turned round from the status: data true means frames flow, so held is 0.
    Metric(out, streams, "orvane_data_held", "gauge",
           "1 while the data command holds the stream's data frames.",
           [](const StreamStatus& s) { return s.data ? 0u : 1u; });
    Metric(out, streams, "orvane_pdcs_connected", "gauge", "PDC connections.",
           [](const StreamStatus& s) { return s.pdcs.size(); });
    Metric(out, streams, "orvane_pdc_sent_bytes_total", "counter",
           "Bytes handed to the PDC connections, answers included.", [](const StreamStatus& s) {
               // The outer function serves one stream and the inner one picks the field to add, a
               // pattern that the next PDC and UDP metrics repeat.
               return SumPdcs(s, [](const PdcStatus& p) { return p.bytes; });
           });
    Metric(out, streams, "orvane_pdc_dropped_frames_total", "counter",
           "Frames the PDC connections could not take.", [](const StreamStatus& s) {
               return SumPdcs(s, [](const PdcStatus& p) { return p.dropped; });
           });
    Metric(out, streams, "orvane_pdc_queued_bytes", "gauge",
           "Bytes waiting in the PDC connections' queues.", [](const StreamStatus& s) {
               return SumPdcs(s, [](const PdcStatus& p) { return p.queued; });
           });
    Metric(out, streams, "orvane_udp_datagrams_sent_total", "counter",
           "UDP datagrams sent, CFG-2 and answers included.", [](const StreamStatus& s) {
               return SumUdp(s, [](const UdpStatus& u) { return u.datagrams; });
           });
    Metric(out, streams, "orvane_udp_datagrams_dropped_total", "counter",
           "UDP datagrams the kernel had no room for or refused.", [](const StreamStatus& s) {
               return SumUdp(s, [](const UdpStatus& u) { return u.dropped; });
           });
    Metric(out, streams, "orvane_scenario_events_fired_total", "counter",
           "Scenario events that have taken effect on the running timeline.",
           [](const StreamStatus& s) { return s.fired; });
    RelayMetrics(out, streams);
    return out;
}

}  // namespace orvane::control
