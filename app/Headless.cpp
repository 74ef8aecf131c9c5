#include "app/Headless.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/FleetRun.h"
#include "app/HeadlessOptions.h"
#include "app/HttpApi.h"
#include "app/LineSplitter.h"
#include "app/OutputPrinter.h"
#include "control/Controller.h"
#include "control/DocTarget.h"
#include "control/FleetTarget.h"
#include "engine/ClockQuality.h"
#include "engine/DocumentFile.h"
#include "engine/ScenarioControl.h"
#include "engine/SimulatorControl.h"
#include "engine/SimulatorDoc.h"
#include "engine/StreamThread.h"
#include "engine/TruthRecorder.h"
#include "log/EventLog.h"
#include "platform/KernelClock.h"
#include "platform/NotificationLoop.h"
#include "platform/Threads.h"
#include "relay/Relay.h"
#include "scenario/Replay.h"
#include "scenario/ScenarioFile.h"

namespace orvane {
namespace {

constexpr int kExitFailure = 1;  // the file or the port
constexpr int kExitUsage = 2;    // the command line
constexpr std::size_t kMaxCommandLength = 1024;
// Standard output waiting for a reader: some thousands of log lines.
constexpr std::size_t kMaxPendingOutput = 256 * 1024;
// At the end, how long an output that takes nothing is waited for.
constexpr int kOutputIdleMs = 300;

// One whole line per call, so that lines from several threads never mix.
void PrintTo(std::FILE* stream, std::string_view text) {
    std::string line(text);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
}

void PrintLine(std::string_view text) {
    PrintTo(stdout, text);
}

void PrintError(std::string_view text) {
    PrintTo(stderr, std::string("orvane: ").append(text));
}

// A descriptor 0 to 2 that the caller left closed would be handed to the next
// socket, which would then be taken for standard input or output.
void KeepStandardDescriptorsOpen() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (opened >= 0 && opened != fd) {
                ::dup2(opened, fd);
                ::close(opened);
            }
        }
    }
}

// Reads the document file at path into settings; returns the line that says
// why it cannot be used, or "".
std::string LoadDocumentFile(const std::string& path, SimulatorSettings& settings) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return "cannot read the file " + path + ": " + std::strerror(errno);
    }
    std::vector<std::uint8_t> bytes(kDocumentFileSize);
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            return "cannot read the file " + path + ": " + std::strerror(error);
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);
    const DocumentFileResult result = DecodeDocumentFile(bytes);
    switch (result.status) {
        case DocumentFileStatus::Loaded:
            ApplyRecordToSettings(result.record, settings);
            return {};
        case DocumentFileStatus::Empty:
            // The window opens an empty file without a word; a script that
            // names one has almost surely named the wrong file.
            return "Unexpected format of the file " + path + ": it is empty";
        case DocumentFileStatus::BadVersion:
        case DocumentFileStatus::Truncated:
        case DocumentFileStatus::ValueOutOfRange:
            break;
    }
    return DocumentFileMessage(result, path);
}

// SIGINT and SIGTERM as readable notices on the loop. They are blocked in
// every thread (the streaming thread inherits the mask), so none of them is
// delivered any other way.
class StopSignals {
  public:
    StopSignals() {
        sigemptyset(&m_set);
        sigaddset(&m_set, SIGINT);
        sigaddset(&m_set, SIGTERM);
        ::pthread_sigmask(SIG_BLOCK, &m_set, nullptr);
        // A blocked signal is queued even when ignored, so a background job
        // that its shell started with SIGINT ignored still stops on it.
        m_fd = ::signalfd(-1, &m_set, SFD_NONBLOCK | SFD_CLOEXEC);
    }
    ~StopSignals() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    bool Valid() const { return m_fd >= 0; }
    int Handle() const { return m_fd; }

    // Takes the waiting signals; true when there was one.
    bool Take() {
        signalfd_siginfo info;
        bool any = false;
        while (::read(m_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            any = true;
        }
        return any;
    }

  private:
    sigset_t m_set;
    int m_fd = -1;
};

// Live commands from standard input, answered on standard output. The end of
// the input only ends the reading: a CI job without standard input must keep
// its simulator.
class CommandInput {
  public:
    using Answerer = std::function<std::string(std::string_view line)>;

    CommandInput(PollLoop& loop, Answerer answerer, OutputPrinter& output)
        : m_loop(loop),
          m_output(output),
          m_lines(kMaxCommandLength, [answerer, &output](std::string_view line, bool overlong) {
              const std::string answer = overlong ? "error: a command is at most " +
                                                        std::to_string(kMaxCommandLength) +
                                                        " characters long"
                                                  : answerer(line);
              if (!answer.empty()) {
                  output.Print(answer);
              }
          }) {
        m_loop.Watch(STDIN_FILENO, [this] { OnReadable(); });
    }
    ~CommandInput() { m_loop.Unwatch(STDIN_FILENO); }
    CommandInput(const CommandInput&) = delete;
    CommandInput& operator=(const CommandInput&) = delete;

  private:
    void OnReadable() {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n > 0) {
            m_lines.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            m_lines.Finish();
            m_loop.Unwatch(STDIN_FILENO);
            m_output.Print("end of standard input: SIGINT or SIGTERM stops the simulator");
        }
    }

    PollLoop& m_loop;
    OutputPrinter& m_output;
    LineSplitter m_lines;
};

std::string DottedAddress(std::uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

// The bearer token: the file's first line, without its end. Its text is
// never shown, not even in a refusal.
std::string ReadTokenFile(const std::string& path, std::string& token) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return "--http-token-file " + path + ": cannot be read: " + std::strerror(errno);
    }
    char buffer[4096];
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, file);
    std::fclose(file);
    token.assign(buffer, n);
    token = token.substr(0, token.find_first_of("\r\n"));
    if (token.size() < 16) {
        token.clear();
        return "--http-token-file " + path +
               ": its first line must hold a token of 16 characters or more";
    }
    return {};
}

bool HasGrid(const StationFile& station) {
    return station.grid || std::any_of(station.streams.begin(), station.streams.end(),
                                       [](const StationFile& s) { return s.grid.has_value(); });
}

// The most phasors of a PMU on the grid: the truth file's columns.
std::size_t MostGridPhasors(const StationFile& station) {
    std::size_t most = 0;
    const auto count = [&most](const StationFile& s) {
        for (const PmuDescription& pmu : s.pmus) {
            most = s.grid ? std::max(most, pmu.phasors.size()) : most;
        }
    };
    if (station.streams.empty()) {
        count(station);
    }
    for (const StationFile& s : station.streams) {
        count(s);
    }
    return most;
}

// Hands the scenario file of the command line, if any, to the document;
// returns the line that says why it cannot be used, or "".
std::string LoadScenario(CSimulatorDoc& doc, const SimulatorSettings& settings,
                         const HeadlessOptions& options) {
    const StationFile* station = settings.pStation.get();
    const bool held = station != nullptr && station->scenario;
    if (!options.scenarioPath && !held) {
        return {};
    }
    // Replays are read with the counts of the PMUs they replace, so the PMU
    // set is built first, as Start builds it.
    CreatePMUSet(doc, settings);
    try {
        SetScenario(doc, options.scenarioPath
                             ? LoadScenarioSetup(*options.scenarioPath, doc.m_arrPMU)
                             : LoadStationScenario(*station->scenario,
                                                   options.stationPath.value_or(""), doc.m_arrPMU));
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return {};
}

// A call every interval on the loop (a stats line, a look at the clock), from
// a timer descriptor: the interval is kept by the kernel, so it does not drift.
class Ticker {
  public:
    Ticker(PollLoop& loop, double seconds, std::function<void()> onTick)
        : m_loop(loop), m_onTick(std::move(onTick)) {
        m_fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (m_fd < 0) {
            return;
        }
        const auto whole = static_cast<time_t>(seconds);
        const auto nanoseconds = static_cast<long>((seconds - static_cast<double>(whole)) * 1e9);
        itimerspec interval{};
        interval.it_interval = {whole, nanoseconds};
        interval.it_value = interval.it_interval;
        ::timerfd_settime(m_fd, 0, &interval, nullptr);
        m_loop.Watch(m_fd, [this] {
            std::uint64_t expirations = 0;
            // One line however many intervals passed while the loop was busy.
            if (::read(m_fd, &expirations, sizeof expirations) == sizeof expirations) {
                m_onTick();
            }
        });
    }
    ~Ticker() {
        if (m_fd >= 0) {
            m_loop.Unwatch(m_fd);
            ::close(m_fd);
        }
    }
    Ticker(const Ticker&) = delete;
    Ticker& operator=(const Ticker&) = delete;

    bool Valid() const { return m_fd >= 0; }

  private:
    PollLoop& m_loop;
    std::function<void()> m_onTick;
    int m_fd = -1;
};

// Takes live commands (from standard input and, when asked for, HTTP) and
// prints stats lines for a running process until a stop signal; returns the
// exit status.
int ServeCommands(control::ControlTarget& target, const HeadlessOptions& options,
                  const std::optional<HttpSettings>& httpSettings, PollLoop& loop,
                  OutputPrinter& output, StopSignals& stopSignals) {
    control::Controller controller(target);
    HttpApi http(loop, controller);
    if (httpSettings) {
        controller.ServeFilesFrom(httpSettings->files);
        if (std::string error; !http.Start(*httpSettings, error)) {
            PrintError(error);
            return kExitFailure;
        }
        output.Print("HTTP API on http://" + httpSettings->address + ":" +
                     std::to_string(http.Port()) + "/");
    }
    bool stop = false;
    loop.Watch(stopSignals.Handle(), [&] { stop = stopSignals.Take() || stop; });
    std::optional<Ticker> ticker;
    if (options.statsInterval) {
        ticker.emplace(loop, *options.statsInterval,
                       [&] { output.Print(controller.StatsLineNow()); });
        if (!ticker->Valid()) {
            output.Print(std::string("error: no stats lines: cannot make a timer: ") +
                         std::strerror(errno));
        }
    }
    {
        CommandInput input(
            loop, [&controller](std::string_view line) { return controller.Answer(line); }, output);
        while (!stop) {
            loop.RunOnce(-1);
            // Every line has been printed as it was written; nothing
            // displays the queue, so it must not grow.
            while (TheEventLog().TakeLine()) {
            }
        }
    }
    loop.Unwatch(stopSignals.Handle());
    http.Stop();
    return 0;
}

// Serves a fleet until a stop signal; returns the exit status.
int ServeFleet(const fleet::FleetSettings& settings, const HeadlessOptions& options,
               const std::optional<HttpSettings>& http, PollLoop& loop, OutputPrinter& output,
               StopSignals& stopSignals, const std::shared_ptr<TruthRecorder>& truth,
               const std::optional<relay::RelaySettings>& relaySettings) {
    fleet::Fleet fleet;
    std::string error;
    if (!fleet.Start(settings, error)) {
        PrintError(error);
        return kExitFailure;
    }
    const std::string kind = settings.noTcp ? "UDP" : "TCP";
    if (relaySettings) {
        // Its thread ends before the fleet's: it hands frames to the fleet.
        relay::Relay relay(fleet, 0);
        if (!relay.Start(*relaySettings, error)) {
            fleet.Stop();
            PrintError(error);
            return kExitFailure;
        }
        WriteLog("Relay of " + *options.relay + " started");
        output.Print("listening on " + kind + " port " + std::to_string(fleet.Stream(0).nPort) +
                     ": relaying " + *options.relay);
        control::FleetTarget target(fleet, truth);
        const int status = ServeCommands(target, options, http, loop, output, stopSignals);
        relay.Stop();
        fleet.Stop();
        WriteLog("Relay stopped");
        return status;
    }
    const std::int64_t first = settings.layout.firstStream;
    const std::size_t n = fleet.StreamCount();
    const std::size_t workers = fleet.WorkerCount();
    if (settings.shapes.empty()) {
        WriteLog("Fleet started: " + std::to_string(n) + " streams of " +
                 std::to_string(settings.layout.pmus) + " PMUs at " +
                 DataRateText(SignedDataRate(settings.rate)));
    } else if (settings.shapes.front().replay) {
        WriteLog("Fleet started: " + std::to_string(n) + " streams of a capture");
        for (std::size_t i = 0; i < n; ++i) {
            WriteLog(fleet.Stream(i).Name() + " replays " +
                     capture::DescribeReplay(*settings.shapes[i].replay, options.replay));
        }
    } else {
        WriteLog("Fleet started: " + std::to_string(n) + " streams of a station file");
    }
    if (workers > 1) {
        WriteLog("Fleet: " + std::to_string(workers) + " workers, stream i on worker i mod " +
                 std::to_string(workers));
    }
    // --clock system: every stream follows the kernel's clock state, read
    // once a second as the single stream reads it.
    std::optional<ClockQuality> clockApplied;
    const auto followClock = [&] {
        const std::optional<KernelClockState> reading = ReadKernelClock();
        const ClockQuality quality = reading ? QualityOf(*reading) : ClockQuality{};
        fleet.ApplyClockQuality(quality);
        if (clockApplied != quality) {
            clockApplied = quality;
            WriteLog("Fleet: " + Describe(quality));
        }
    };
    std::optional<Ticker> clockTicker;
    if (options.clockSystem) {
        followClock();
        clockTicker.emplace(loop, 1.0, followClock);
    }
    // A station file's list may have ports of its own, not one range.
    bool range = settings.layout.basePort != 0;
    for (std::size_t i = 1; i < n && range; ++i) {
        range = fleet.Stream(i).nPort == fleet.Stream(0).nPort + i;
    }
    if (!range) {
        for (std::size_t i = 0; i < n; ++i) {
            output.Print("stream " + std::to_string(first + static_cast<std::int64_t>(i)) +
                         " listening on " + kind + " port " + std::to_string(fleet.Stream(i).nPort));
        }
    } else {
        output.Print("listening on " + kind + " ports " + std::to_string(fleet.Stream(0).nPort) + " to " +
                     std::to_string(fleet.Stream(n - 1).nPort) + ": streams " +
                     std::to_string(first) + " to " +
                     std::to_string(first + static_cast<std::int64_t>(n) - 1));
    }
    control::FleetTarget target(fleet, truth);
    const int status = ServeCommands(target, options, http, loop, output, stopSignals);
    fleet.Stop();
    WriteLog("Fleet stopped");
    return status;
}

// Runs the streaming thread at the real-time priority the options ask for;
// returns why it cannot, or empty.
std::string StreamPriorityRefusal(CSimulatorDoc& doc, const HeadlessOptions& options) {
    if (!options.rtPriority) {
        return {};
    }
    const std::string refused = SetRealtimePriority(doc.m_hStreamThread, *options.rtPriority);
    return refused.empty() ? refused
                           : "--rt-priority: cannot run the streaming thread at real-time "
                             "priority " +
                                 std::to_string(*options.rtPriority) + ": " + refused;
}

// Serves PDCs with settings until a stop signal; returns the exit status.
int Serve(const SimulatorSettings& settings, const HeadlessOptions& options,
          const std::optional<fleet::FleetSettings>& fleetPlan,
          const std::shared_ptr<TruthRecorder>& truth, const std::optional<HttpSettings>& http,
          const std::optional<relay::RelaySettings>& relaySettings) {
    KeepStandardDescriptorsOpen();
    // A reader of our output that goes away must not end the simulator.
    ::signal(SIGPIPE, SIG_IGN);
    // Run in the background of an interactive shell, a read of the terminal
    // would stop the whole process, PDCs and all; ignored, the read fails and
    // only the live commands end.
    ::signal(SIGTTIN, SIG_IGN);
    // Likewise a write under "stty tostop" would stop it at its first log line;
    // ignored, the write goes through.
    ::signal(SIGTTOU, SIG_IGN);
    StopSignals stopSignals;  // before any thread starts, so that all inherit the mask
    if (!stopSignals.Valid()) {
        PrintError(std::string("cannot watch for SIGINT and SIGTERM: ") + std::strerror(errno));
        return kExitFailure;
    }
    PollLoop loop;
    SetNotificationLoop(&loop);
    // Log lines, answers and notices share one output, so that they keep
    // their order; no thread ever waits on its reader.
    OutputPrinter output(STDOUT_FILENO, kMaxPendingOutput);
    output.Attach(loop);
    TheEventLog().SetLineObserver([&output](const std::string& line) { output.Print(line); });

    int status = 0;
    if (fleetPlan) {
        status =
            ServeFleet(*fleetPlan, options, http, loop, output, stopSignals, truth, relaySettings);
    } else {
        CSimulatorDoc doc;
        doc.OnNewDocument();
        if (options.timeQuality) {
            SetTimeQuality(doc, *options.timeQuality);
        }
        SetPacing(doc, options.pacing);  // in range: the options checked it
        doc.m_bClockSystem = options.clockSystem;
        doc.m_pTruth = truth;
        if (const std::string problem = LoadScenario(doc, settings, options); !problem.empty()) {
            PrintError(problem);
            status = kExitFailure;
        } else if (const std::string refused = StreamPriorityRefusal(doc, options);
                   !refused.empty()) {
            PrintError(refused);
            status = kExitFailure;
        } else if (const StartResult started = StartSimulation(doc, settings).start;
                   !started.Started()) {
            // The window stays silent when the port cannot be bound; a script
            // must be told.
            PrintError(started.strMessage.empty()
                           ? "Cannot open socket " + std::to_string(settings.nLocalPort) +
                                 " for listening"
                           : started.strMessage);
            status = kExitFailure;
        } else {
            output.Print("listening on TCP port " +
                         std::to_string(doc.m_pListenSocket->LocalPort()));
            control::DocTarget target(doc, truth);
            status = ServeCommands(target, options, http, loop, output, stopSignals);
            StopSimulation(doc, settings);
        }
    }
    if (truth) {
        truth->Close();  // every stream has stopped: the file is complete
    }
    TheEventLog().SetLineObserver({});
    output.Detach();
    output.Drain(kOutputIdleMs);
    SetNotificationLoop(nullptr);
    return status;
}

}  // namespace

int RunHeadless(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const ParsedCommandLine parsed = ParseHeadlessOptions(args);
    if (!parsed.options) {
        PrintError(parsed.error + " (see orvane --help)");
        return kExitUsage;
    }
    const HeadlessOptions& options = *parsed.options;
    switch (options.action) {
        case HeadlessAction::Help:
            std::fputs(HeadlessUsage().c_str(), stdout);
            return 0;
        case HeadlessAction::Version:
            PrintLine("orvane " ORVANE_VERSION);
            return 0;
        case HeadlessAction::Run:
            break;
    }
    bool fleet =
        options.streams || options.firstStream || options.ordinalFromHostname || options.stagger;
    SimulatorSettings settings;
    if (options.documentPath) {
        if (std::string problem = LoadDocumentFile(*options.documentPath, settings);
            !problem.empty()) {
            PrintError(problem);
            return kExitFailure;
        }
    }
    if (options.stationPath) {
        auto station = std::make_shared<StationFile>();
        if (std::string problem; !LoadStationFile(*options.stationPath, *station, problem)) {
            PrintError(problem);
            return kExitFailure;
        }
        if (options.scenarioPath && HasGrid(*station)) {
            PrintError("--scenario " + *options.scenarioPath +
                       " cannot be combined with the grid of the station file " +
                       *options.stationPath + " (see orvane --help)");
            return kExitUsage;
        }
        if (options.scenarioPath &&
            (station->scenario ||
             std::any_of(station->streams.begin(), station->streams.end(),
                         [](const StationFile& s) { return s.scenario.has_value(); }))) {
            PrintError("--scenario " + *options.scenarioPath +
                       " cannot be combined with the scenario of the station file " +
                       *options.stationPath + " (see orvane --help)");
            return kExitUsage;
        }
        fleet = fleet || !station->streams.empty();
        ApplyStation(std::move(station), settings);
    }
    ApplyOptions(options, settings);
    if (const std::string refusal = ReplayOptionsRefusal(options); !refusal.empty()) {
        PrintError(refusal + " (see orvane --help)");
        return kExitUsage;
    }
    std::optional<ReplayPlan> replay;
    if (options.replayPcap) {
        replay = PlanReplay(settings, options);
        if (!replay->error.empty()) {
            PrintError(replay->error);
            return kExitFailure;
        }
        fleet = true;
    }
    if (options.threads && !fleet) {
        PrintError("--threads spreads the streams of a fleet over workers: give --streams N or a "
                   "station file with a list of streams (see orvane --help)");
        return kExitUsage;
    }
    if (options.noTcp && !fleet && !options.relay) {
        PrintError("--no-tcp serves the streams of a fleet: give --streams N (1 for one stream) or "
                   "a station file with a list of streams (see orvane --help)");
        return kExitUsage;
    }
    std::optional<fleet::FleetSettings> fleetPlan;
    std::optional<relay::RelaySettings> relaySettings;
    if (options.relay) {
        FleetPlan plan = PlanRelay(settings, options);
        if (!plan.error.empty()) {
            PrintError(plan.error + " (see orvane --help)");
            return kExitUsage;
        }
        std::string problem;
        const std::optional<sockaddr_in> device =
            relay::ResolveRelayEndpoint(*relay::ParseRelayEndpoint(*options.relay), problem);
        if (!device) {
            PrintError(problem);
            return kExitFailure;
        }
        if (options.scenarioPath) {
            try {
                // The device's PMUs are not known before it answers: a
                // scenario that needs them is refused below.
                plan.settings.shapes[0].scenario = LoadScenarioSetup(*options.scenarioPath, {});
            } catch (const std::runtime_error& error) {
                PrintError(error.what());
                return kExitFailure;
            }
            if (const std::string refusal = BuiltFrameRefusal(*plan.settings.shapes[0].scenario);
                !refusal.empty()) {
                PrintError("--relay: " + refusal);
                return kExitFailure;
            }
        }
        relaySettings =
            relay::RelaySettings{*device, options.relayIdCode.value_or(1), options.relayUdpPort};
        fleetPlan = plan.settings;
    }
    if (fleet) {
        char hostname[256] = {};
        ::gethostname(hostname, sizeof hostname - 1);
        FleetPlan plan = PlanFleet(settings, options, hostname, replay ? &replay->shapes : nullptr);
        if (!plan.error.empty()) {
            PrintError(plan.error + " (see orvane --help)");
            return kExitUsage;
        }
        if (const std::string problem = LoadFleetScenarios(plan.settings, settings, options);
            !problem.empty()) {
            PrintError(problem);
            return kExitFailure;
        }
        fleetPlan = plan.settings;
    }
    std::shared_ptr<TruthRecorder> truth;
    if (options.truthPath) {
        if (!settings.pStation || !HasGrid(*settings.pStation)) {
            PrintError("--truth needs a station file with a grid (see orvane --help)");
            return kExitUsage;
        }
        truth = std::make_shared<TruthRecorder>(MostGridPhasors(*settings.pStation));
        if (std::string problem; !truth->Open(*options.truthPath, problem)) {
            PrintError(problem);
            return kExitFailure;
        }
        if (fleetPlan) {
            for (fleet::FleetStreamShape& shape : fleetPlan->shapes) {
                shape.truth = shape.grid ? truth : nullptr;
            }
        }
    }
    std::optional<HttpSettings> http;
    if (options.http) {
        http = HttpSettings{DottedAddress(options.http->address),
                            static_cast<std::uint16_t>(options.http->port),
                            {},
                            {}};
        if (options.httpTokenFile) {
            if (std::string problem = ReadTokenFile(*options.httpTokenFile, http->token);
                !problem.empty()) {
                PrintError(problem);
                return kExitFailure;
            }
        }
        if (options.httpFiles) {
            std::error_code ec;
            if (!std::filesystem::is_directory(*options.httpFiles, ec)) {
                PrintError("--http-files " + *options.httpFiles + ": not a folder");
                return kExitFailure;
            }
            http->files = *options.httpFiles;
        }
    }
    return Serve(settings, options, fleetPlan, truth, http, relaySettings);
}

}  // namespace orvane
