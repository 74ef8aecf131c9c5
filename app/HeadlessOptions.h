#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "capture/FlowReplay.h"
#include "engine/Pacing.h"
#include "engine/SimulatorControl.h"

namespace orvane {

enum class HeadlessAction { Run, Help, Version };

// Where --udp sends the data frames.
struct UdpTarget {
    std::uint32_t address;  // first field in the top byte
    std::int32_t port;
};

// What the command line asks for. Every value that is set overrides the one
// from the document file, or the form's default.
struct HeadlessOptions {
    HeadlessAction action = HeadlessAction::Run;
    std::optional<std::string> documentPath;
    std::optional<std::int32_t> pmuCount;
    std::optional<std::int32_t> localPort;
    // Frames per second, or -N for one frame every N seconds; never 0.
    std::optional<std::int32_t> frameRate;
    std::optional<float> rampPercent;
    std::optional<float> noisePercent;
    std::optional<std::uint32_t> delayMs;
    std::optional<std::int32_t> outputSignal;
    std::optional<std::int32_t> timeQuality;
    std::optional<UdpTarget> udp;    // the first --udp: the form's destination
    std::vector<UdpTarget> moreUdp;  // every further --udp
    std::vector<UdpTarget> multicast;
    std::optional<std::int32_t> multicastTtl;
    std::optional<std::string> multicastInterface;
    bool spontaneous = false;
    std::optional<std::int32_t> configEverySec;
    PacingSettings pacing;     // --pacing, --latency, --latency-jitter, --latency-dist, --seed
    bool clockSystem = false;  // --clock system
    // Real-time priority of the thread that paces the frames (--rt-priority).
    std::optional<int> rtPriority;
    bool noUdp = false;
    // A fleet that opens no TCP listener: its PDCs command it by UDP.
    bool noTcp = false;
    std::optional<std::uint8_t> protocolVersion;  // 1 (2005) or 2 (2011)
    std::optional<std::string> stationPath;
    std::optional<std::int32_t> maxPdcs;
    // A fleet's worker threads; none: the cores the process may use.
    std::optional<std::int32_t> threads;
    std::optional<std::string> scenarioPath;
    std::optional<std::string> truthPath;  // the truth CSV of a grid's frames
    // A capture whose flows are served as streams, and how they are replayed.
    std::optional<std::string> replayPcap;
    capture::ReplayOptions replay;
    bool replayHold = false;  // the last frame held at the end rather than looped
    bool replayOptionsGiven = false;
    // A fleet: N streams in one process (--streams), the fleet-wide number of
    // its first (--first-stream, or the pod's ordinal x N with
    // --ordinal-from-hostname) and sends spread over one period (--stagger).
    std::optional<std::int32_t> streams;
    std::optional<std::int32_t> firstStream;
    bool ordinalFromHostname = false;
    bool stagger = false;
    std::optional<double> statsInterval;  // seconds between stats lines
    // The HTTP API: where it listens (port 0: a free one), and the file whose
    // bearer token every request must carry.
    std::optional<UdpTarget> http;
    std::optional<std::string> httpTokenFile;
    std::optional<std::string> httpFiles;  // the folder HTTP requests may name files in
    // A real device relayed as the one stream (--relay HOST:PORT), the IDCODE
    // of the relay's commands to it and the local UDP port its data comes to.
    std::optional<std::string> relay;
    std::optional<std::uint16_t> relayIdCode;
    std::optional<std::uint16_t> relayUdpPort;
};

struct ParsedCommandLine {
    std::optional<HeadlessOptions> options;  // set when the command line is sound
    std::string error;                       // one line, when it is not
};

class OptionTable;

// Every option of the command line, in the order of the usage. To add one:
// give HeadlessOptions a field (std::optional, or a vector for an option that
// may be repeated), define the option here with its usage line and a reader
// that checks the value and stores it (ReadWhole, ReadReal ... in
// HeadlessOptions.cpp), and lay the field over the settings in ApplyOptions.
void DefineOptions(OptionTable& table, HeadlessOptions& options);

// Reads the arguments after the program name. Every value is checked against
// the range of its control-panel field here, so that nothing half-configured
// is ever started. --help and --version act as soon as they are met.
ParsedCommandLine ParseHeadlessOptions(std::span<const std::string_view> args);

// Lays the command line's values over settings (the defaults or the file's).
void ApplyOptions(const HeadlessOptions& options, SimulatorSettings& settings);

// True when a build with the window should open it: no --headless, --help or
// --version before an end-of-options "--".
bool ChoosesWindow(std::span<const std::string_view> args);

// Whether the window can open, from the environment's values (null when
// unset): a display server named by DISPLAY or WAYLAND_DISPLAY, or a Qt
// platform (QT_QPA_PLATFORM, which may list several with ";") that needs
// none. Qt aborts the process when it finds no platform it can open.
bool HasDisplay(const char* qpaPlatform, const char* display, const char* waylandDisplay);

// The text of --help, live commands included.
std::string HeadlessUsage();

}  // namespace orvane
