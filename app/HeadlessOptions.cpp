/*
 * Turns the words of the command line into a HeadlessOptions value and lays that value over the
 * simulator's settings. DefineOptions ties each option to a handler that reads its text through
 * one of the Read helpers and writes into the shared HeadlessOptions; a handler that takes a value
 * returns an error line, or an empty string when it accepts. ParseHeadlessOptions runs the table
 * first and only then checks options against each other, so their order on the command line does
 * not matter to those checks. ApplyOptions comes last and changes only what was given. The help
 * text is built from the same table, and two functions beside it judge whether a window is asked
 * for and whether a display exists to show it.
 */
#include "app/HeadlessOptions.h"

#include "app/OptionTable.h"
#include "control/Command.h"
#include "control/ValueText.h"
#include "fleet/FleetLayout.h"
#include "platform/Threads.h"
#include "relay/RelayFrames.h"

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <utility>

namespace orvane {
namespace {

// Reads a whole number within lo..hi into out; returns the error line or "".
template <typename T>
std::string ReadWhole(std::string_view option, std::string_view text, std::int64_t lo,
                      std::int64_t hi, std::optional<T>& out) {
    // A minus sign only where the range goes below zero.
    const bool negative = lo < 0 && text.starts_with('-');
    // Where a sign is allowed it is cut off here and put back below, so "-5" is parsed as 5 and
    // then negated. Where lo is 0 or more the text goes to the parser whole, sign included.
    std::optional<std::int64_t> value = ParseWholeNumber(negative ? text.substr(1) : text);
    if (!value) {
        return std::string(option) + ": " + Quoted(text) + " is not a whole number";
    }
    if (negative) {
        value = -*value;
    }
    // The comparison is made in 64 bits, before the cast to T. Callers must pass a range that fits
    // T, or the cast below could change an accepted value.
    if (*value < lo || *value > hi) {
        return std::string(option) + ": " + std::string(text) + " is not between " +
               std::to_string(lo) + " and " + std::to_string(hi);
    }
    // Written only on success: after an error out still holds what it held before the call.
    out = static_cast<T>(*value);
    return {};
}

// Unlike ReadWhole this assigns out before testing it, so text that does not parse leaves out
// empty. No range is checked here.
std::string ReadReal(std::string_view option, std::string_view text, std::optional<float>& out) {
    out = ParseRealNumber(text);
    return out ? std::string{} : std::string(option) + ": " + Quoted(text) + " is not a number";
}

// The codes have a gap from 12 to 14, so the lo and hi of ReadWhole cannot describe them.
// IsOfferedTimeQuality decides instead, and the error text has to be kept in line with what it
// accepts.
std::string ReadTimeQuality(std::string_view option, std::string_view text,
                            std::optional<std::int32_t>& out) {
    // Parsed without any handling of a sign, as no code is below zero.
    const std::optional<std::int64_t> value = ParseWholeNumber(text);
    if (!value || !IsOfferedTimeQuality(*value)) {
        return std::string(option) + ": " + Quoted(text) +
               " is not a time-quality code (0 to 11, or 15)";
    }
    out = static_cast<std::int32_t>(*value);
    return {};
}

std::string DottedText(std::uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

// Multicast is the block whose top four bits are 1110. A first byte of 224 (0xE0) to 239 (0xEF)
// passes, while 223 (0xDF) and 240 (0xF0) do not.
bool IsMulticastGroup(std::uint32_t address) {
    return (address >> 28) == 0xE;
}

// ADDR:PORT; the port from lowestPort to 65535.
std::string ReadUdpTarget(std::string_view option, std::string_view text,
                          std::optional<UdpTarget>& out, std::int32_t lowestPort = 1) {
    // The last colon splits address from port, so any earlier colon stays in the address part,
    // where ParseDottedAddress has to judge it.
    const std::size_t colon = text.rfind(':');
    // Without a colon the address stays empty and the function returns below. That return matters
    // for the later substr(colon + 1), since npos + 1 wraps to 0 and would read the whole text as
    // a port.
    const std::optional<std::uint32_t> address =
        colon == std::string_view::npos ? std::nullopt : ParseDottedAddress(text.substr(0, colon));
    if (!address) {
        return std::string(option) + ": " + Quoted(text) +
               " is not ADDR:PORT with a dotted IPv4 address";
    }
    // Port 0 would mean no UDP sender at all, which --no-udp says plainly.
    std::optional<std::int32_t> port;
    // --http passes a lowestPort of 0, where 0 asks for a free port; the UDP destinations keep the
    // default of 1. An empty text after the colon is handed to the parser like any other.
    if (std::string error = ReadWhole(option, text.substr(colon + 1), lowestPort, 65535, port);
        !error.empty()) {
        return error;
    }
    // Both optionals hold a value here: the address was tested above, and ReadWhole fills port
    // whenever it returns no error.
    out = UdpTarget{*address, *port};
    return {};
}

// The first --udp is the form's destination (the only one it has); each
// further one is a destination more.
std::string ReadMoreUdp(std::string_view option, std::string_view text, HeadlessOptions& o) {
    // Read into a local first, so a bad or refused target leaves the options as they were.
    std::optional<UdpTarget> target;
    if (std::string error = ReadUdpTarget(option, text, target); !error.empty()) {
        return error;
    }
    // ReadMulticast makes the opposite test, so an address is accepted by just one of the two
    // options and the unicast and multicast lists never mix.
    if (IsMulticastGroup(target->address)) {
        return std::string(option) + ": " + Quoted(text) + " is a multicast group: use --multicast";
    }
    // With --udp A --udp B --udp C, udp becomes A and moreUdp becomes B, C, in the order given.
    if (o.udp) {
        o.moreUdp.push_back(*target);
    } else {
        o.udp = target;
    }
    return {};
}

// Appends one destination for each --multicast, keeping the order of the command line. The target
// passes through a local, so the list grows only once the address is known to be a group.
std::string ReadMulticast(std::string_view option, std::string_view text,
                          std::vector<UdpTarget>& out) {
    std::optional<UdpTarget> target;
    if (std::string error = ReadUdpTarget(option, text, target); !error.empty()) {
        return error;
    }
    if (!IsMulticastGroup(target->address)) {
        return std::string(option) + ": " + Quoted(text) +
               " is not a multicast group (224.0.0.0 to 239.255.255.255)";
    }
    out.push_back(*target);
    return {};
}

// Reads a latency in milliseconds, 0 to the engine's bound, fractions allowed.
std::string ReadLatency(std::string_view option, std::string_view text,
                        std::chrono::nanoseconds& out) {
    const std::optional<float> ms = ParseRealNumber(text);
    // The limit in the check and in the message both come from kMaxLatency, so a change of that
    // constant needs no edit here.
    const double maxMs = std::chrono::duration<double, std::milli>(kMaxLatency).count();
    // Written as !(x >= 0) rather than x < 0 because each comparison with NaN is false: this form
    // refuses NaN, the plain one would let it through.
    if (!ms || !(*ms >= 0.0f) || *ms > maxMs) {
        return std::string(option) + ": " + Quoted(text) +
               " is not a number of milliseconds between 0 and " +
               std::to_string(static_cast<long>(maxMs));
    }
    // One millisecond is 1e6 ns, and adding 0.5 makes the truncating cast round to the nearest;
    // the value is known not to be negative. So 2.5 ms becomes 2500000 ns. The product is formed
    // in double because a float holds whole numbers exactly only up to 2^24, about 16.8 ms in
    // nanoseconds.
    out = std::chrono::nanoseconds(static_cast<std::int64_t>(double{*ms} * 1e6 + 0.5));
    return {};
}

// Below a tenth of a second the lines would flood the output; a day is the
// longest wait that is still a report.
constexpr double kMinStatsInterval = 0.1;
constexpr double kMaxStatsInterval = 86400;
// Both the error line and the help of --stats-interval print this text. It is not derived from the
// two bounds above, so all three must be changed together.
constexpr const char* kStatsIntervalText = "0.1 to 86400";

// Keeps seconds as a double, fractions included, and leaves out untouched on error.
std::string ReadStatsInterval(std::string_view option, std::string_view text,
                              std::optional<double>& out) {
    const std::optional<float> seconds = ParseRealNumber(text);
    // The bounds are doubles, so the float is widened for the comparison. The float nearest to 0.1
    // is about 0.1000000015, just above the double bound, so the lowest value named in the help is
    // accepted. The negated form refuses NaN as well.
    if (!seconds || !(*seconds >= kMinStatsInterval) || *seconds > kMaxStatsInterval) {
        return std::string(option) + ": " + Quoted(text) + " is not a number of seconds from " +
               kStatsIntervalText;
    }
    out = *seconds;
    return {};
}

// Reads one of the words of a choice.
template <typename T>
std::string ReadChoice(std::string_view option, std::string_view text,
                       std::initializer_list<std::pair<std::string_view, T>> words, T& out) {
    // Collects the words already passed over, so that when none matches it holds the full choice
    // for the message, such as "burst or aligned".
    std::string list;
    for (const auto& [word, value] : words) {
        // The whole word must match, in the same case; neither "Burst" nor "b" is taken for burst.
        // On a match the half-built list is simply dropped.
        if (word == text) {
            out = value;
            return {};
        }
        list += list.empty() ? std::string(word) : " or " + std::string(word);
    }
    return std::string(option) + ": " + Quoted(text) + " is not " + list;
}

// The options a relayed stream cannot honour: its shape, rate, clock and
// pacing are the device's, and it is one stream.
std::string RelayRefusal(const HeadlessOptions& o) {
    // Without --relay the only thing to refuse is an option that has no meaning alone. When both
    // are given the message names --relay-idcode.
    if (!o.relay) {
        if (o.relayIdCode || o.relayUdpPort) {
            return std::string(o.relayIdCode ? "--relay-idcode" : "--relay-udp") + " needs --relay";
        }
        return {};
    }
    // Most entries test an optional, which tells "given" from "not given" even when the value
    // equals the default. Pacing and clock are held as plain values, so they count only when they
    // differ from the ones tested: --pacing burst or --latency 0 passes beside --relay. A new
    // option that shapes the stream needs a row here.
    const std::pair<bool, const char*> excluded[] = {
        {o.documentPath.has_value(), "a document FILE"},
        {o.stationPath.has_value(), "--station"},
        {o.streams.has_value(), "--streams"},
        {o.firstStream.has_value(), "--first-stream"},
        {o.ordinalFromHostname, "--ordinal-from-hostname"},
        {o.stagger, "--stagger"},
        {o.pmuCount.has_value(), "--pmus"},
        {o.frameRate.has_value(), "--rate"},
        {o.protocolVersion.has_value(), "--protocol"},
        {o.rampPercent.has_value(), "--ramp"},
        {o.noisePercent.has_value(), "--noise"},
        {o.delayMs.has_value(), "--delay"},
        {o.outputSignal.has_value(), "--signal"},
        {o.timeQuality.has_value(), "--time-quality"},
        {o.clockSystem, "--clock system"},
        {o.pacing.mode != PacingMode::Burst || o.pacing.latency.count() != 0 ||
             o.pacing.jitter.count() != 0,
         "--pacing, --latency and --latency-jitter"},
        {o.rtPriority.has_value(), "--rt-priority"},
        {o.truthPath.has_value(), "--truth"},
        {o.replayPcap.has_value(), "--replay-pcap"},
        {o.replayOptionsGiven, "--replay-timing, --replay-faults and --replay-end"},
    };
    // Reports the first row that applies and stops, so with both a FILE and --rate the message
    // speaks of the FILE.
    for (const auto& [given, what] : excluded) {
        if (given) {
            return std::string("--relay cannot be combined with ") + what +
                   ": the relayed device's frames are sent as it sends them";
        }
    }
    return {};
}

}  // namespace

// The handlers capture o by reference and write to it while the table parses, so o must outlive
// each use of the table. The last argument, true, is passed for --udp and --multicast, the two
// options whose help says they may be repeated.
void DefineOptions(OptionTable& table, HeadlessOptions& o) {
    // The handler does nothing because ChoosesWindow is what acts on this word; the entry lets the
    // table know it as an option.
    table.Switch("--headless", {}, [] {});
    table.Value("--pmus", "N",
                "number of PMUs, 1 to " + std::to_string(kMaxStreamedPMUs) + " (default 1)",
                [&o](auto name, auto text) {
                    return ReadWhole(name, text, 1, kMaxStreamedPMUs, o.pmuCount);
                });
    table.Value(
        "--port", "P", "local TCP port, 0 to 65535; 0 takes a free port (default 4712)",
        [&o](auto name, auto text) { return ReadWhole(name, text, 0, 65535, o.localPort); });
    table.Value("--rate", "R",
                "frames per second, 1 to " + std::to_string(kMaxFrameRate) +
                    ", or -N for one frame every N seconds (N up to " +
                    std::to_string(kMaxSecondsPerFrame) + "; default 30)",
                [&o](auto name, auto text) {
                    // One call covers both forms, so its range runs from the negative limit
                    // through 0 to the highest rate, and 0 has to be refused separately below.
                    std::string error =
                        ReadWhole(name, text, -kMaxSecondsPerFrame, kMaxFrameRate, o.frameRate);
                    // An empty optional never equals 0, so this holds only when 0 was really read.
                    // The error replaces the empty string and the command line is refused, so the
                    // 0 left in frameRate is not used.
                    if (error.empty() && o.frameRate == 0) {
                        error = std::string(name) + ": 0 is not between -" +
                                std::to_string(kMaxSecondsPerFrame) + " and -1 nor between 1 and " +
                                std::to_string(kMaxFrameRate);
                    }
                    return error;
                });
    table.Value("--ramp", "X", "ramp rate, a real number (default 3)",
                [&o](auto name, auto text) { return ReadReal(name, text, o.rampPercent); });
    table.Value("--noise", "Y", "noise rate, a real number (default 1)",
                [&o](auto name, auto text) { return ReadReal(name, text, o.noisePercent); });
    table.Value(
        "--delay", "MS",
        "time-stamp delay in milliseconds, 0 to " + std::to_string(kMaxDelayMs) + " (default 0)",
        [&o](auto name, auto text) { return ReadWhole(name, text, 0, kMaxDelayMs, o.delayMs); });
    table.Value("--signal", "0|1|2",
                "output signal: 0 60Hz+Random, 1 60Hz+Sin(2*PI*t),\n"
                "2 60Hz+Sin(2*PI*t)+3Sin(4*PI*t) (default 0)",
                [&o](auto name, auto text) {
                    return ReadWhole(name, text, 0, kMaxOutputSignal, o.outputSignal);
                });
    table.Value("--time-quality", "CODE", "time-quality code in FRACSEC, 0 to 11 or 15 (default 0)",
                [&o](auto name, auto text) { return ReadTimeQuality(name, text, o.timeQuality); });
    table.Value(
        "--udp", "ADDR:PORT",
        "send data frames as UDP datagrams to a dotted IPv4\n"
        "address and a port of 1 to 65535 (default 127.0.0.1:4713);\n"
        "may be repeated, each one a destination more",
        [&o](auto name, auto text) { return ReadMoreUdp(name, text, o); }, true);
    // Only sets a flag. Whether it clashes with --udp can be told once all words have been read,
    // so that check waits for ParseHeadlessOptions.
    table.Switch("--no-udp", "send data frames on the PDC's TCP connection",
                 [&o] { o.noUdp = true; });
    table.Switch("--no-tcp",
                 "open no TCP listener: a fleet's PDCs reach each stream by UDP\n"
                 "alone, from a --udp destination's address (needs --udp or\n"
                 "--multicast, and --streams or a station file's list of streams)",
                 [&o] { o.noTcp = true; });
    table.Value(
        "--multicast", "GROUP:PORT",
        "send data frames to a multicast group as well, 224.0.0.0\n"
        "to 239.255.255.255; may be repeated",
        [&o](auto name, auto text) { return ReadMulticast(name, text, o.multicast); }, true);
    table.Value("--multicast-ttl", "N", "TTL of multicast datagrams, 0 to 255 (default 1)",
                [&o](auto name, auto text) {
                    return ReadWhole(name, text, 0, kMaxMulticastTtl, o.multicastTtl);
                });
    table.Value("--multicast-interface", "ADDR",
                "local IPv4 address of the interface that multicast\n"
                "goes out on (default: the kernel's choice)",
                [&o](auto name, auto text) -> std::string {
                    // The parsed address is only a test; the text itself is stored, because
                    // ApplyOptions hands it to a string setting.
                    if (!ParseDottedAddress(text)) {
                        return std::string(name) + ": " + Quoted(text) +
                               " is not a dotted IPv4 address";
                    }
                    o.multicastInterface = std::string(text);
                    return {};
                });
    table.Switch("--spontaneous",
                 "UDP data to every destination from the start, with no PDC\n"
                 "connection and no command; CFG-2 on the flow every 60 s",
                 [&o] { o.spontaneous = true; });
    table.Value("--cfg-every", "K",
                "CFG-2 on every UDP flow at data on and every K seconds\n"
                "(0: at data on only), 0 to " +
                    std::to_string(kMaxConfigEverySec) +
                    ";\ndefault: only on flows turned on by their own command\n"
                    "or by --spontaneous, and every 60 s with --spontaneous",
                [&o](auto name, auto text) {
                    // An optional keeps "not given" apart from 0, which has a meaning of its own
                    // here: configuration at data on and no repeats.
                    return ReadWhole(name, text, 0, kMaxConfigEverySec, o.configEverySec);
                });
    table.Value("--protocol", "2005|2011",
                "IEEE C37.118 version of the stream (default 2005); 2011\n"
                "answers every command, CFG-3 included",
                [&o](auto name, auto text) -> std::string {
                    if (text != "2005" && text != "2011") {
                        return std::string(name) + ": " + Quoted(text) + " is not 2005 or 2011";
                    }
                    // The year is turned into the number the settings use: 2005 becomes 1 and 2011
                    // becomes 2.
                    o.protocolVersion = text == "2011" ? 2 : 1;
                    return {};
                });
    table.Value("--station", "FILE",
                "run the stream a station file describes (docs/station-file.md),\n"
                "or the fleet of its list of streams (docs/scale.md); the options\n"
                "above still override a one-stream file's rate, ports and transport",
                [&o](auto, auto text) -> std::string {
                    // Only the path is kept; nothing is opened while the command line is read.
                    o.stationPath = std::string(text);
                    return {};
                });
    table.Value("--http", "ADDR:PORT",
                "serve the HTTP API, /metrics, /healthz and /readyz on a dotted\n"
                "IPv4 address and a port (0: a free one); an address other than\n"
                "127.x.x.x needs --http-token-file",
                [&o](auto name, auto text) { return ReadUdpTarget(name, text, o.http, 0); });
    table.Value("--http-token-file", "FILE",
                "every HTTP request but the probes must carry the token in\n"
                "this file (its first line) as \"Authorization: Bearer TOKEN\"",
                [&o](auto, auto text) -> std::string {
                    // Holds the name of the file, not the token.
                    o.httpTokenFile = std::string(text);
                    return {};
                });
    table.Value("--http-files", "DIR",
                "the folder whose files (a scenario's replay files) HTTP requests\n"
                "may name, by relative names that stay inside it; without it a\n"
                "scenario sent over HTTP names no file",
                [&o](auto, auto text) -> std::string {
                    o.httpFiles = std::string(text);
                    return {};
                });
    table.Value("--pacing", "burst|aligned",
                "burst: each second's frames in one run from the start (default);\n"
                "aligned: report n of second t stamped t + n/rate, sent at stamp + latency",
                [&o](auto name, auto text) {
                    return ReadChoice(name, text,
                                      {std::pair{std::string_view("burst"), PacingMode::Burst},
                                       std::pair{std::string_view("aligned"), PacingMode::Aligned}},
                                      o.pacing.mode);
                });
    table.Value("--latency", "MS",
                "aligned: fixed latency of each send in milliseconds (default 0)",
                [&o](auto name, auto text) { return ReadLatency(name, text, o.pacing.latency); });
    table.Value("--latency-jitter", "MS",
                "aligned: random latency added, 0 to MS milliseconds (default 0)",
                [&o](auto name, auto text) { return ReadLatency(name, text, o.pacing.jitter); });
    table.Value("--latency-dist", "uniform|normal",
                "distribution of the random latency (default uniform)", [&o](auto name, auto text) {
                    return ReadChoice(
                        name, text,
                        {std::pair{std::string_view("uniform"), LatencyDistribution::Uniform},
                         std::pair{std::string_view("normal"), LatencyDistribution::Normal}},
                        o.pacing.distribution);
                });
    table.Value("--seed", "N", "seed of the random latency, 0 to 2^63-1 (default 1)",
                [&o](auto name, auto text) {
                    std::optional<std::uint64_t> seed;
                    // ReadWhole works in signed 64 bits, so the seed stops at 2^63-1 although it
                    // is stored unsigned.
                    std::string error = ReadWhole(name, text, 0, INT64_MAX, seed);
                    // On an error seed is empty and value_or puts back the seed already there.
                    o.pacing.seed = seed.value_or(o.pacing.seed);
                    return error;
                });
    table.Value("--clock", "fixed|system",
                "system: time quality and sync bit follow the machine's clock\n"
                "(default fixed: --time-quality and the live commands)",
                [&o](auto name, auto text) {
                    // T is bool here: "system" sets the flag and "fixed" clears it.
                    return ReadChoice(name, text,
                                      {std::pair{std::string_view("fixed"), false},
                                       std::pair{std::string_view("system"), true}},
                                      o.clockSystem);
                });
    table.Value("--rt-priority", "N",
                "pace the frames from a real-time thread (first-in, first-out)\nat priority " +
                    std::to_string(kMinRealtimePriority) + " to " +
                    std::to_string(kMaxRealtimePriority) + "; needs CAP_SYS_NICE",
                [&o](auto name, auto text) {
                    return ReadWhole(name, text, kMinRealtimePriority, kMaxRealtimePriority,
                                     o.rtPriority);
                });
    table.Value(
        "--max-pdcs", "N",
        "PDC connections served at once, 1 to " + std::to_string(kMaxPdcs) +
            "; with 1 a new\nconnection takes over, with more each PDC has its own\n"
            "data switch (default 1)",
        [&o](auto name, auto text) { return ReadWhole(name, text, 1, kMaxPdcs, o.maxPdcs); });
    table.Value("--scenario", "FILE",
                "play the events and recorded values a scenario file describes\n"
                "(docs/scenarios.md) instead of the output signal",
                [&o](auto, auto text) -> std::string {
                    o.scenarioPath = std::string(text);
                    return {};
                });
    table.Value("--truth", "FILE",
                "write the true values of every report of a station's grid and\n"
                "what was sent, as CSV (docs/signals.md)",
                [&o](auto, auto text) -> std::string {
                    o.truthPath = std::string(text);
                    return {};
                });
    table.Value("--replay-pcap", "FILE",
                "serve each IEEE C37.118 flow of a pcap or pcapng capture as a\n"
                "stream of its own, flow k on port P + k, its frames re-stamped\n"
                "(docs/replay.md)",
                [&o](auto, auto text) -> std::string {
                    o.replayPcap = std::string(text);
                    return {};
                });
    table.Value("--replay-timing", "grid|captured",
                "replay: frames on the grid at the flow's rate (default), or\n"
                "each as late after its instant as it was captured",
                [&o](auto name, auto text) {
                    // The timing field holds a value whether or not the option was used, so this
                    // flag is what lets RelayRefusal see that a replay option was given, even one
                    // naming the default. The next two options set it for the same reason.
                    o.replayOptionsGiven = true;
                    return ReadChoice(
                        name, text,
                        {std::pair{std::string_view("grid"), capture::ReplayTiming::Grid},
                         std::pair{std::string_view("captured"), capture::ReplayTiming::Captured}},
                        o.replay.timing);
                });
    table.Value("--replay-faults", "keep|skip",
                "replay: frames captured with a bad CHK or size and missing\n"
                "reports replayed as they were (default), or left out",
                [&o](auto name, auto text) {
                    o.replayOptionsGiven = true;
                    return ReadChoice(
                        name, text,
                        {std::pair{std::string_view("keep"), capture::ReplayFaults::Keep},
                         std::pair{std::string_view("skip"), capture::ReplayFaults::Skip}},
                        o.replay.faults);
                });
    table.Value("--replay-end", "loop|hold",
                "replay: start again after the last frame (default), or send\n"
                "the last frame again at every report",
                [&o](auto name, auto text) {
                    o.replayOptionsGiven = true;
                    // The choice is stored as a flag: "hold" sets replayHold and "loop" clears it.
                    return ReadChoice(name, text,
                                      {std::pair{std::string_view("loop"), false},
                                       std::pair{std::string_view("hold"), true}},
                                      o.replayHold);
                });
    table.Value("--streams", "N",
                "a fleet of N streams, 1 to " + std::to_string(fleet::kMaxStreams) +
                    ", stream k on port P + k\nwith IDCODEs of its own, its --udp and "
                    "--multicast ports + k\n(docs/scale.md)",
                [&o](auto name, auto text) {
                    return ReadWhole(name, text, 1, fleet::kMaxStreams, o.streams);
                });
    table.Value(
        "--first-stream", "K",
        "fleet: the fleet-wide number of this process's first stream\n(default 0)",
        [&o](auto name, auto text) { return ReadWhole(name, text, 0, 65535, o.firstStream); });
    table.Switch(
        "--ordinal-from-hostname",
        "fleet: the first stream is N x the number that ends the\nhost name (pod-7: 7 x N)",
        [&o] { o.ordinalFromHostname = true; });
    table.Switch("--stagger", "fleet: spread the streams' sends over one frame period",
                 [&o] { o.stagger = true; });
    table.Value("--threads", "N",
                "fleet: worker threads, 1 to 256, each with its own share of\n"
                "the streams (stream i to worker i mod N), never more than the\n"
                "streams (default: the cores the process may use)",
                [&o](auto name, auto text) { return ReadWhole(name, text, 1, 256, o.threads); });
    table.Value("--relay", "HOST:PORT",
                "relay the device (a PMU or PDC) at HOST (a name or IPv4\n"
                "address) and TCP PORT as the one stream, its frames as it\n"
                "sends them, --scenario's faults on top (docs/replay.md)",
                [&o](auto name, auto text) -> std::string {
                    // Parsed only to refuse malformed text while the command line is being read.
                    // The result is dropped and the text is what the options carry.
                    if (!relay::ParseRelayEndpoint(text)) {
                        return std::string(name) + ": " + Quoted(text) +
                               " is not HOST:PORT with a port of 1 to 65535";
                    }
                    o.relay = std::string(text);
                    return {};
                });
    table.Value(
        "--relay-idcode", "N",
        "relay: the IDCODE of the commands sent to the device,\n1 to 65535 (default 1)",
        [&o](auto name, auto text) { return ReadWhole(name, text, 1, 65535, o.relayIdCode); });
    table.Value(
        "--relay-udp", "PORT",
        "relay: take the device's data frames as UDP datagrams on\n"
        "this local port, from the device's address only",
        [&o](auto name, auto text) { return ReadWhole(name, text, 1, 65535, o.relayUdpPort); });
    table.Value(
        "--stats-interval", "S",
        "print a stats line every S seconds, " + std::string(kStatsIntervalText) +
            ",\nfractions allowed (default none)",
        [&o](auto name, auto text) { return ReadStatsInterval(name, text, o.statsInterval); });
    // Records the action and nothing else. ParseHeadlessOptions looks at it before the checks
    // between options.
    table.Final("--help", "show this text and end", [&o] { o.action = HeadlessAction::Help; });
    table.Final("--version", "show the version and end",
                [&o] { o.action = HeadlessAction::Version; });
}

// Returns either the options with an empty error, or no options and one error line. The options
// are declared before the table, so the references held by the table's handlers stay valid until
// the table is gone.
ParsedCommandLine ParseHeadlessOptions(std::span<const std::string_view> args) {
    HeadlessOptions options;
    OptionTable table;
    DefineOptions(table, options);
    // The handlers fill options during this call; parsed carries only the outcome, the error line
    // and the FILE.
    OptionTable::Parsed parsed = table.Parse(args);
    if (!parsed.ok) {
        return {std::nullopt, std::move(parsed.error)};
    }
    // Leaves before the checks between options, so --help and --version are answered even beside
    // options that exclude each other.
    if (options.action != HeadlessAction::Run) {
        return {options, {}};
    }
    // Must come before RelayRefusal, which reads documentPath to refuse a FILE beside --relay.
    options.documentPath = std::move(parsed.file);
    // Checks between options, once every option has been read.
    if (options.udp && options.noUdp) {
        return {std::nullopt, "--udp and --no-udp exclude each other"};
    }
    if (options.noTcp && options.noUdp) {
        return {std::nullopt, "--no-tcp and --no-udp exclude each other: nothing would reach a PDC"};
    }
    // udp is known to be empty here, as --udp with --no-udp was refused above. That leaves a
    // multicast group as the one destination that can still make --spontaneous useful.
    if (options.spontaneous && options.noUdp && options.multicast.empty()) {
        return {std::nullopt, "--spontaneous needs a UDP destination: --no-udp leaves none"};
    }
    if (options.httpTokenFile && !options.http) {
        return {std::nullopt, "--http-token-file needs --http"};
    }
    if (options.httpFiles && !options.http) {
        return {std::nullopt, "--http-files needs --http"};
    }
    // An empty string means nothing to refuse, the same convention as the Read helpers.
    if (std::string refusal = RelayRefusal(options); !refusal.empty()) {
        return {std::nullopt, refusal};
    }
    // Anyone who can reach the port could otherwise drive the streams.
    if (options.http && (options.http->address >> 24) != 127 && !options.httpTokenFile) {
        return {std::nullopt, "--http " + DottedText(options.http->address) +
                                  ": an address other than loopback (127.x.x.x) needs "
                                  "--http-token-file"};
    }
    return {options, {}};
}

// Lays the options over s, which should already hold the defaults or the loaded document: value_or
// keeps the setting wherever an option was not given. Call it once for each settings object, since
// the destination lists are appended to and a second call would add them twice.
void ApplyOptions(const HeadlessOptions& o, SimulatorSettings& s) {
    s.nPMUCount = o.pmuCount.value_or(s.nPMUCount);
    s.nLocalPort = o.localPort.value_or(s.nLocalPort);
    // An empty optional compares less than any number, so without --rate this is false and the
    // branch below is skipped too. A positive rate must also clear nSecondsPerFrame, or a slow
    // rate from the loaded settings would remain beside it.
    if (o.frameRate > 0) {
        s.nFrameRate = static_cast<std::uint32_t>(*o.frameRate);
        s.nSecondsPerFrame = 0;
    } else if (o.frameRate) {
        // The option's -5 is stored as 5 seconds per frame. nFrameRate keeps its earlier value.
        s.nSecondsPerFrame = -*o.frameRate;
    }
    s.fRampPercent = o.rampPercent.value_or(s.fRampPercent);
    s.fNoisePercent = o.noisePercent.value_or(s.fNoisePercent);
    s.nDelay = o.delayMs.value_or(s.nDelay);
    s.nOutputSignal = o.outputSignal.value_or(s.nOutputSignal);
    s.nMaxPdcs = o.maxPdcs.value_or(s.nMaxPdcs);
    // Giving a destination also turns unicast on, even when the loaded settings had it off.
    if (o.udp) {
        s.bUdpUnicast = true;
        s.dwRemoteAddress = o.udp->address;
        s.nRemoteAddressFields = 4;
        s.nRemotePort = o.udp->port;
    }
    // Clears only the switch; the remote address and port stay in the settings.
    if (o.noUdp) {
        s.bUdpUnicast = false;
    }
    // The options hold addresses as numbers and UdpEndpoint is built from text, so each target
    // goes back to dotted form here.
    const auto endpoint = [](const UdpTarget& target) {
        return UdpEndpoint{DottedText(target.address), target.port};
    };
    for (const UdpTarget& target : o.moreUdp) {
        s.arrMoreUdp.push_back(endpoint(target));
    }
    for (const UdpTarget& target : o.multicast) {
        s.arrMulticast.push_back(endpoint(target));
    }
    s.nMulticastTtl = o.multicastTtl.value_or(s.nMulticastTtl);
    s.strMulticastInterface = o.multicastInterface.value_or(s.strMulticastInterface);
    // The option can turn this on but never off: a setting that is already true stays true without
    // it.
    s.bSpontaneous = s.bSpontaneous || o.spontaneous;
    s.nConfigEverySec = o.configEverySec.value_or(s.nConfigEverySec);
    s.nProtocolVersion = o.protocolVersion.value_or(s.nProtocolVersion);
}

// Looks through the raw words before any parsing, so it reports no errors. Only an exact match of
// one of the three words rules the window out; an empty command line chooses it.
bool ChoosesWindow(std::span<const std::string_view> args) {
    for (const std::string_view arg : args) {
        // Words after "--" are not options, so a FILE named "--help" behind it does not count.
        if (arg == "--") {
            break;
        }
        if (arg == "--headless" || arg == "--help" || arg == "--version") {
            return false;
        }
    }
    return true;
}

// Tells whether a window could be shown, from three texts that may each be null; null and empty
// both count as not set. With no platform named, either kind of display is enough.
bool HasDisplay(const char* qpaPlatform, const char* display, const char* waylandDisplay) {
    const bool x11 = display != nullptr && *display != '\0';
    const bool wayland = waylandDisplay != nullptr && *waylandDisplay != '\0';
    if (qpaPlatform == nullptr || *qpaPlatform == '\0') {
        return x11 || wayland;
    }
    // The value may list several platforms separated by semicolons, and one usable entry is
    // enough. For "wayland;xcb" with only an X display, the first entry fails and the second
    // returns true.
    std::string_view platforms = qpaPlatform;
    while (!platforms.empty()) {
        const std::size_t end = platforms.find(';');
        // A platform may carry options after a colon ("xcb:nograb").
        std::string_view name = platforms.substr(0, end);
        name = name.substr(0, name.find(':'));
        // xcb needs an X display, and names beginning with wayland, such as wayland-egl, need a
        // Wayland one. Any other name, such as offscreen, is taken to need neither, while an empty
        // entry, as in "xcb;;wayland", counts for nothing.
        if (name == "xcb" ? x11 : name.starts_with("wayland") ? wayland : !name.empty()) {
            return true;
        }
        // The last entry has to be handled apart: npos + 1 wraps to 0, so substr would return the
        // same text again and the loop would not end.
        platforms = end == std::string_view::npos ? std::string_view{} : platforms.substr(end + 1);
    }
    return false;
}

namespace {

// Fills a table only to print it. The handlers are bound to a throwaway HeadlessOptions and are
// not run, and because DefineOptions also serves the parser, an option added there appears in the
// help as well.
std::string OptionsUsage() {
    HeadlessOptions unused;
    OptionTable table;
    DefineOptions(table, unused);
    return table.Usage();
}

}  // namespace

// Joins fixed text with two generated parts, the options from the table and the live commands from
// CommandHelp. Line breaks inside the raw strings are printed as they stand, so the layout of the
// source here is the layout of the output. The exit statuses described at the end are fixed text
// and must be kept true by hand.
std::string HeadlessUsage() {
    return R"(Usage: orvane --headless [OPTIONS] [FILE]
       orvane --help | --version

Plays one or more IEEE C37.118 (2005) PMUs towards a PDC without a window: loads
FILE (a 32-byte document file saved by the window) when given, else the control
panel's defaults; lays the options over it; starts the simulator and serves PDCs
until SIGINT or SIGTERM, which stop it and end with exit status 0. Event-log
lines go to standard output, stamped, as they are written; once started, the
line "listening on TCP port P" names the port really opened.
In a build without the window --headless may be left out.

Options, each overriding FILE:
)" + OptionsUsage() +
           R"(A value may also follow its option after "=" (--port=4712).

)" + control::CommandHelp() +
           R"(
Exit status: 0 after SIGINT or SIGTERM, or after --help and --version; 1 when
FILE cannot be loaded or the port cannot be opened; 2 for a bad command line.
Every failure is told in one line on standard error, before anything starts.
)";
}

}  // namespace orvane
