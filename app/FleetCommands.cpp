/*
 * Turns one line of command text into one reply about a running fleet. The line is split into
 * words, commands on the whole fleet are answered first, and the rest is reduced to a range of
 * stream positions that the status or data command then works on. Figures are read from the fleet
 * at each call; the one thing kept between calls is the baseline that `stats` measures its rates
 * from. That baseline has no lock here, so calls to Answer have to come one at a time.
 */
#include "app/FleetCommands.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

#include "app/ValueText.h"
#include "fleet/Fleet.h"

namespace orvane {
namespace {

// Streams named by `status` when many fall behind; the count says the rest.
constexpr std::size_t kBehindNamed = 20;

// The views point into line, so they last only as long as the caller's text. Blanks, tabs and
// carriage returns separate words in runs of any length: "all  data on\r" gives all, data and on,
// with nothing stray on the last word of a CR LF line.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t start = line.find_first_not_of(" \t\r", at);
        if (start == std::string_view::npos) {
            break;
        }
        const std::size_t end = line.find_first_of(" \t\r", start);
        // A last word with nothing after it has no end; npos as the length then takes the rest of
        // the line.
        words.push_back(line.substr(start, end == std::string_view::npos ? end : end - start));
        at = end == std::string_view::npos ? line.size() : end;
    }
    return words;
}

// Only the difference of two readings means anything. The steady clock is not moved when the wall
// clock is set, so a time correction does not spoil the rates of `stats`.
std::int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::string FleetCommands::Help() {
    return "stream K data on|off   stop or resume the data frames of stream K\n"
           "all data on|off        the same for every stream\n"
           "stream K status        stream K's port and PDC connections\n"
           "status                 streams, PDCs, frames, late frames, streams behind\n"
           "stats                  the same with frames per second since the last stats\n"
           "help                   this list\n";
}

// The line is built from a single snapshot. The UDP and scenario parts appear only when the fleet
// has such destinations or streams, so a missing part means none, not a count of zero.
std::string FleetCommands::Summary() {
    const fleet::FleetStats s = m_fleet.Stats();
    std::string line = std::to_string(s.streams) + " streams, " + std::to_string(s.sessions) +
                       " PDCs (" + std::to_string(s.sessionsWithData) + " with data on), " +
                       std::to_string(s.framesSent) + " frames sent, " +
                       std::to_string(s.lateFrames) + " late, " +
                       std::to_string(s.sessionsDropped) + " PDCs dropped, " +
                       std::to_string(s.bytesQueued) + " bytes queued";
    if (s.udpDestinations > 0) {
        line += ", " + std::to_string(s.udpSent) + " UDP datagrams sent, " +
                std::to_string(s.udpDropped) + " dropped";
    }
    if (s.scenarioStreams > 0) {
        line += ", scenario on " + std::to_string(s.scenarioStreams) +
                " streams: " + std::to_string(s.scenarioFired) + " events fired, " +
                std::to_string(s.scenarioPending) + " pending";
    }
    line += "; behind: ";
    if (s.behind.empty()) {
        return line + "none";
    }
    for (std::size_t i = 0; i < s.behind.size() && i < kBehindNamed; ++i) {
        line += (i == 0 ? "stream " : ", stream ") + std::to_string(s.behind[i]);
    }
    // With 23 streams behind, the loop names the first 20 and this adds " and 3 more"; with
    // exactly 20 it adds nothing.
    if (s.behind.size() > kBehindNamed) {
        line += " and " + std::to_string(s.behind.size() - kBehindNamed) + " more";
    }
    return line;
}

// Takes the position in this process, counted from 0, while the reply shows the fleet-wide
// Index(). The caller checks the range; Answer does so before it converts K.
std::string FleetCommands::StreamStatus(std::size_t i) {
    fleet::FleetStream& stream = m_fleet.Stream(i);
    std::string line =
        "stream " + std::to_string(stream.Index()) + ": TCP port " + std::to_string(stream.nPort) +
        ", IDCODE " + std::to_string(stream.Shape().idCode) + ", data " +
        (stream.bEnabled ? "on" : "off") + ", " + std::to_string(stream.nFramesBuilt) +
        " frames built, " + std::to_string(stream.nLateFrames) + " late";
    if (stream.Shape().scenario) {
        line += ", scenario: " + std::to_string(stream.nScenarioFired) + " events fired, " +
                std::to_string(stream.nScenarioPending) + " pending";
    }
    // A null pointer means that the stream has no UDP part, and the reply goes straight on to its
    // PDCs.
    if (const fleet::FleetUdp* udp = m_fleet.Udp(i)) {
        for (const auto& destination : udp->Destinations()) {
            // Stays for a destination switched neither on nor off.
            const char* data = "follows the PDCs";
            if (destination->eData == CUdpDestination::DataSwitch::On) {
                data = "on";
            } else if (destination->eData == CUdpDestination::DataSwitch::Off) {
                data = "off";
            }
            line +=
                std::string(destination->kind == CUdpDestination::Kind::Multicast ? "; multicast "
                                                                                  : "; UDP ") +
                destination->strAddress + " data " + data + ", " +
                std::to_string(destination->nDatagramsSent) + " datagrams, " +
                std::to_string(destination->nDatagramsDropped) + " dropped";
        }
    }
    // Held until the return, so that the list cannot change under the loop by anyone who takes the
    // same mutex.
    std::lock_guard lock(stream.m_csSessions);
    for (const auto& session : stream.m_arrSessions) {
        line += "; PDC " + session->Peer() + " data " + (session->bSendData ? "on" : "off") + ", " +
                std::to_string(session->nFramesSent) + " frames, " +
                std::to_string(session->Queued()) + " bytes queued";
    }
    return line;
}

// Commands on the whole fleet return early. What gets past them is an address, `stream K` or
// `all`, and the words after it: with streams numbered from 5, "stream 7 data off" leaves first 2,
// last 3 and rest 2.
std::string FleetCommands::Answer(std::string_view text) {
    const std::vector<std::string_view> w = Words(text);
    if (w.empty()) {
        return {};
    }
    if (w.size() == 1 && w[0] == "help") {
        std::string help = Help();
        // Help() ends in a newline, which a reply does not carry.
        help.pop_back();
        return "ok\n" + help;
    }
    if (w.size() == 1 && w[0] == "status") {
        return "ok " + Summary();
    }
    if (w.size() == 1 && w[0] == "stats") {
        // The rates and the next baseline both come from this snapshot; Summary() takes another
        // one for the totals.
        const fleet::FleetStats s = m_fleet.Stats();
        const std::int64_t now = SteadyNs();
        std::string rates;
        // Zero means that no `stats` came before, so the first reply has totals and no rates. The
        // second test keeps the divisor above zero. Later, 3000 more frames after 60 seconds read
        // as 50.0 frames/s.
        if (m_lastStatsNs != 0 && now > m_lastStatsNs) {
            const double seconds = static_cast<double>(now - m_lastStatsNs) / 1e9;
            char text[128];
            std::snprintf(text, sizeof text, "; since the last stats %.1f frames/s, %.1f late/s",
                          static_cast<double>(s.framesSent - m_lastFramesSent) / seconds,
                          static_cast<double>(s.lateFrames - m_lastLate) / seconds);
            rates = text;
        }
        // Moved only after the rates are worked out, and also when there were none, so that the
        // next `stats` measures from this one.
        m_lastStatsNs = now;
        m_lastFramesSent = s.framesSent;
        m_lastLate = s.lateFrames;
        return "ok " + Summary() + rates;
    }
    // stream K ... / all ...
    std::size_t first = 0;
    std::size_t last = m_fleet.StreamCount();
    // Where the words after the address begin: 1 after `all`, 2 after `stream K`.
    std::size_t rest = 1;
    std::string who = "every stream";
    if (w[0] == "stream" && w.size() >= 2) {
        const std::optional<std::int64_t> k = ParseWholeNumber(w[1]);
        // Turns the fleet-wide K into a position, which takes the numbers to be consecutive. From
        // base 5 with 4 streams, 5 to 8 are accepted and 7 is position 2.
        const std::int64_t base = m_fleet.StreamCount() > 0 ? m_fleet.Stream(0).Index() : 0;
        if (!k || *k < base || *k >= base + static_cast<std::int64_t>(m_fleet.StreamCount())) {
            return "error: " + Quoted(w[1]) + " is not a stream of this process (" +
                   std::to_string(base) + " to " +
                   std::to_string(base + static_cast<std::int64_t>(m_fleet.StreamCount()) - 1) +
                   ")";
        }
        first = static_cast<std::size_t>(*k - base);
        last = first + 1;
        rest = 2;
        who = "stream " + std::to_string(*k);
    } else if (w[0] != "all") {
        return "error: unknown command " + Quoted(w[0]) + " (help lists the commands)";
    }
    // Only `stream K` sets rest to 2, so `all status` falls through to the error at the end. The
    // size is tested first, so that w[rest] exists.
    if (w.size() == rest + 1 && w[rest] == "status" && rest == 2) {
        return "ok " + StreamStatus(first);
    }
    if (w.size() == rest + 2 && w[rest] == "data" &&
        (w[rest + 1] == "on" || w[rest + 1] == "off")) {
        const bool on = w[rest + 1] == "on";
        // One pass for `stream K`, the whole fleet for `all`. A stream already in that state is
        // set again, so a repeated command also answers ok.
        for (std::size_t i = first; i < last; ++i) {
            m_fleet.Stream(i).bEnabled = on;
        }
        return "ok " + who + " data " + (on ? "on" : "off");
    }
    return "error: " + std::string(w[0]) + " takes " +
           (rest == 2 ? "data on|off or status" : "data on|off");
}

}  // namespace orvane
