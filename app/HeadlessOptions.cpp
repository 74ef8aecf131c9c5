#include "app/HeadlessOptions.h"

#include <set>

#include "app/LiveCommands.h"
#include "app/ValueText.h"

namespace orvane {
namespace {

std::string Quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

// Reads a whole number within lo..hi into out; returns the error line or "".
template <typename T>
std::string ReadWhole(std::string_view option, std::string_view text, std::int64_t lo,
                      std::int64_t hi, std::optional<T>& out) {
    const std::optional<std::int64_t> value = ParseWholeNumber(text);
    if (!value) {
        return std::string(option) + ": " + Quoted(text) + " is not a whole number";
    }
    if (*value < lo || *value > hi) {
        return std::string(option) + ": " + std::string(text) + " is not between " +
               std::to_string(lo) + " and " + std::to_string(hi);
    }
    out = static_cast<T>(*value);
    return {};
}

std::string ReadReal(std::string_view option, std::string_view text, std::optional<float>& out) {
    out = ParseRealNumber(text);
    return out ? std::string{} : std::string(option) + ": " + Quoted(text) + " is not a number";
}

std::string ReadTimeQuality(std::string_view option, std::string_view text,
                            std::optional<std::int32_t>& out) {
    const std::optional<std::int64_t> value = ParseWholeNumber(text);
    if (!value || !IsOfferedTimeQuality(*value)) {
        return std::string(option) + ": " + Quoted(text) +
               " is not a time-quality code (0 to 11, or 15)";
    }
    out = static_cast<std::int32_t>(*value);
    return {};
}

std::string ReadUdpTarget(std::string_view option, std::string_view text,
                          std::optional<UdpTarget>& out) {
    const std::size_t colon = text.rfind(':');
    const std::optional<std::uint32_t> address =
        colon == std::string_view::npos ? std::nullopt : ParseDottedAddress(text.substr(0, colon));
    if (!address) {
        return std::string(option) + ": " + Quoted(text) +
               " is not ADDR:PORT with a dotted IPv4 address";
    }
    // Port 0 would mean no UDP sender at all, which --no-udp says plainly.
    std::optional<std::int32_t> port;
    if (std::string error = ReadWhole(option, text.substr(colon + 1), 1, 65535, port);
        !error.empty()) {
        return error;
    }
    out = UdpTarget{*address, *port};
    return {};
}

struct KnownOption {
    std::string_view name;
    bool takesValue;
    std::string (*read)(std::string_view name, std::string_view value, HeadlessOptions& out);
};

constexpr KnownOption kOptions[] = {
    {"--headless", false, [](auto, auto, HeadlessOptions&) { return std::string{}; }},
    {"--help", false,
     [](auto, auto, HeadlessOptions& o) {
         o.action = HeadlessAction::Help;
         return std::string{};
     }},
    {"--version", false,
     [](auto, auto, HeadlessOptions& o) {
         o.action = HeadlessAction::Version;
         return std::string{};
     }},
    {"--pmus", true,
     [](auto n, auto v, HeadlessOptions& o) {
         return ReadWhole(n, v, 1, kMaxStreamedPMUs, o.pmuCount);
     }},
    {"--port", true,
     [](auto n, auto v, HeadlessOptions& o) { return ReadWhole(n, v, 0, 65535, o.localPort); }},
    {"--rate", true,
     [](auto n, auto v, HeadlessOptions& o) {
         return ReadWhole(n, v, 1, kMaxFrameRate, o.frameRate);
     }},
    {"--ramp", true,
     [](auto n, auto v, HeadlessOptions& o) { return ReadReal(n, v, o.rampPercent); }},
    {"--noise", true,
     [](auto n, auto v, HeadlessOptions& o) { return ReadReal(n, v, o.noisePercent); }},
    {"--delay", true,
     [](auto n, auto v, HeadlessOptions& o) { return ReadWhole(n, v, 0, kMaxDelayMs, o.delayMs); }},
    {"--signal", true,
     [](auto n, auto v, HeadlessOptions& o) {
         return ReadWhole(n, v, 0, kMaxOutputSignal, o.outputSignal);
     }},
    {"--time-quality", true,
     [](auto n, auto v, HeadlessOptions& o) { return ReadTimeQuality(n, v, o.timeQuality); }},
    {"--udp", true, [](auto n, auto v, HeadlessOptions& o) { return ReadUdpTarget(n, v, o.udp); }},
    {"--no-udp", false,
     [](auto, auto, HeadlessOptions& o) {
         o.noUdp = true;
         return std::string{};
     }},
};

const KnownOption* FindOption(std::string_view name) {
    for (const KnownOption& known : kOptions) {
        if (known.name == name) {
            return &known;
        }
    }
    return nullptr;
}

}  // namespace

ParsedCommandLine ParseHeadlessOptions(std::span<const std::string_view> args) {
    HeadlessOptions options;
    std::set<std::string_view> given;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            if (options.documentPath) {
                return {std::nullopt, "only one FILE may be given, not " +
                                          Quoted(*options.documentPath) + " and " + Quoted(arg)};
            }
            options.documentPath = std::string(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        const std::size_t equals = arg.find('=');
        const std::string_view name = arg.substr(0, equals);
        const KnownOption* known = FindOption(name);
        if (known == nullptr) {
            return {std::nullopt, "unknown option " + Quoted(name)};
        }
        // A switch said twice means the same; a value said twice is a contradiction.
        if (known->takesValue && !given.insert(known->name).second) {
            return {std::nullopt, std::string(known->name) + " is given twice"};
        }
        std::string_view value;
        if (equals != std::string_view::npos) {
            if (!known->takesValue) {
                return {std::nullopt, std::string(known->name) + " takes no value"};
            }
            value = arg.substr(equals + 1);
        } else if (known->takesValue) {
            if (i + 1 == args.size()) {
                return {std::nullopt, std::string(known->name) + " needs a value"};
            }
            value = args[++i];
        }
        if (std::string error = known->read(known->name, value, options); !error.empty()) {
            return {std::nullopt, std::move(error)};
        }
        if (options.action != HeadlessAction::Run) {
            return {options, {}};
        }
    }
    if (options.udp && options.noUdp) {
        return {std::nullopt, "--udp and --no-udp exclude each other"};
    }
    return {options, {}};
}

void ApplyOptions(const HeadlessOptions& o, SimulatorSettings& s) {
    s.nPMUCount = o.pmuCount.value_or(s.nPMUCount);
    s.nLocalPort = o.localPort.value_or(s.nLocalPort);
    s.nFrameRate = o.frameRate.value_or(s.nFrameRate);
    s.fRampPercent = o.rampPercent.value_or(s.fRampPercent);
    s.fNoisePercent = o.noisePercent.value_or(s.fNoisePercent);
    s.nDelay = o.delayMs.value_or(s.nDelay);
    s.nOutputSignal = o.outputSignal.value_or(s.nOutputSignal);
    if (o.udp) {
        s.bUdpUnicast = true;
        s.dwRemoteAddress = o.udp->address;
        s.nRemoteAddressFields = 4;
        s.nRemotePort = o.udp->port;
    }
    if (o.noUdp) {
        s.bUdpUnicast = false;
    }
}

bool ChoosesWindow(std::span<const std::string_view> args) {
    for (const std::string_view arg : args) {
        if (arg == "--") {
            break;
        }
        if (arg == "--headless" || arg == "--help" || arg == "--version") {
            return false;
        }
    }
    return true;
}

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
  --pmus N             number of PMUs, 1 to 139 (default 1)
  --port P             local TCP port, 0 to 65535; 0 takes a free port (default 4712)
  --rate R             frames per second, 1 to 65535 (default 30)
  --ramp X             ramp rate, a real number (default 3)
  --noise Y            noise rate, a real number (default 1)
  --delay MS           time-stamp delay in milliseconds, 0 to 999 (default 0)
  --signal 0|1|2       output signal: 0 60Hz+Random, 1 60Hz+Sin(2*PI*t),
                       2 60Hz+Sin(2*PI*t)+3Sin(4*PI*t) (default 0)
  --time-quality CODE  time-quality code in FRACSEC, 0 to 11 or 15 (default 0)
  --udp ADDR:PORT      send data frames as UDP datagrams to a dotted IPv4
                       address and a port of 1 to 65535 (default 127.0.0.1:4713)
  --no-udp             send data frames on the PDC's TCP connection
  --help               show this text and end
  --version            show the version and end
A value may also follow its option after "=" (--port=4712).

)" + LiveCommandsHelp() +
           R"(
Exit status: 0 after SIGINT or SIGTERM, or after --help and --version; 1 when
FILE cannot be loaded or the port cannot be opened; 2 for a bad command line.
Every failure is told in one line on standard error, before anything starts.
)";
}

}  // namespace orvane
