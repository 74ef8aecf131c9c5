#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "control/Command.h"
#include "control/ControlTarget.h"
#include "control/StreamValues.h"

namespace orvane::control {

// "pdcs=1 frames=300 rate=30.0 bytes=30640 dropped=0 queued=0 udp=0": the
// figures as key=value pairs, rate with one decimal; then late= when the
// figures count late frames, and streams= when they cover several streams.
std::string StatsLine(const Figures& figures, double rate);

// "relay=up relayed=300 away=0 reconnects=0 relay_latency_us=41/380": a
// relayed device's figures for the stats line, the latency's mean and max.
std::string RelayStatsText(const RelayStatus& relay);

// "stream 3: TCP port 4715, IDCODE 4, data on, 300 frames sent, ..."
std::string StatusText(const StreamStatus& status);

// "3 streams, 2 PDCs (1 with data on), 600 frames sent, ...; behind: none"
std::string SummaryText(const Figures& figures);

// The answer to one command: its line of text after "ok " or "error: ", and
// for the reports the figures themselves, so that a JSON answer carries the
// same figures as the line.
struct Reply {
    bool ok = true;
    std::string text;
    enum class Error { None, NoSuchStream, Refused } error = Error::None;
    std::optional<StreamStatus> status;  // status of one stream
    std::optional<Figures> figures;      // a summary, or stats with rate
    std::optional<double> rate;
    std::optional<PmuStat> stat;   // a STAT word changed on one stream
    std::optional<PdcStatus> pdc;  // one PDC of one stream
    std::optional<StreamValues> values;
};

// "ok ..." or "error: ..."; empty for a blank line.
std::string LineOf(const Reply& reply);

// Carries out live commands on a running process and answers each with one
// line: "ok ..." or "error: ..." (the help command's answer included); empty
// for a blank line. A command that names a stream or PMU the process lacks,
// or an event for a stream without a scenario, changes nothing. Lives on the
// thread that reads the commands.
class Controller {
  public:
    using Clock = std::chrono::steady_clock;

    explicit Controller(ControlTarget& target);

    std::string Answer(std::string_view line);
    Reply Carry(const Command& command);

    // The stats line printed every --stats-interval: the process's figures
    // with the rate since the line before (or since the start).
    std::string StatsLineNow();

    ControlTarget& Target() { return m_target; }

    // The folder that a scenario sent over HTTP may name replay files in;
    // empty: none, and such a scenario is refused.
    void ServeFilesFrom(std::string folder) { m_filesFolder = std::move(folder); }

  private:
    Reply Stats();
    Reply Values(std::size_t i);
    Reply CarryOnStreams(const Command& command, std::size_t first, std::size_t last);
    Reply Pdc(const Command& command, std::size_t stream);
    Reply ChangeScenario(const Command& command, std::size_t first, std::size_t last);

    ControlTarget& m_target;
    std::string m_filesFolder;
    // For the rate of the stats line: the frames at the line before.
    Clock::time_point m_statsWhen;
    std::uint64_t m_statsFrames = 0;
    // The frame the values command reads, its storage kept from one to the next.
    SentFrameSlot::Frame m_lastFrame;
};

}  // namespace orvane::control
