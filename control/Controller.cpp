/*
 * Carries out live commands against the process's streams and words the answers. Answer takes a
 * text line, has ParseCommandLine read it, and turns the reply into an "ok" or "error:" line;
 * Carry takes a command already read, resolves its stream number to an index range, and either
 * reports or hands the range to CarryOnStreams or ChangeScenario. Changes are checked against the
 * whole range before the target is touched, so a command refused by these checks leaves the
 * streams as they were. The controller keeps the previous stats reading and a reusable frame
 * buffer between calls with no lock here, which fits the target's rule that one thread makes the
 * calls.
 */
#include "control/Controller.h"

#include <cstdio>
#include <filesystem>

#include "control/FilesFolder.h"
#include "scenario/ScenarioFile.h"

#include "control/ValueText.h"
#include "engine/ScenarioPlayer.h"
#include "engine/StreamStats.h"
#include "platform/Clock.h"

namespace orvane::control {
namespace {

// Streams named by the summary when many fall behind; the count says the rest.
constexpr std::size_t kBehindNamed = 20;

// Ten characters, cut from the front of DescribeEvent's text by length alone when an event is
// reported as fired, so it has to match how that text opens.
constexpr std::string_view kScenarioPrefix = "Scenario: ";

// The result is six characters for any 16-bit word, zero-padded (0x2000 for 8192, 0x000F for 15),
// so with the terminator it needs seven of the eight bytes.
std::string StatText(std::uint16_t stat) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", stat);
    return text;
}

// FollowsPdcs leaves the switch and takes the return below it. With no default case, a compiler
// that checks switches over enums can point out an enumerator added later.
std::string UdpDataText(UdpData data) {
    switch (data) {
        case UdpData::On:
            return "on";
        case UdpData::Off:
            return "off";
        case UdpData::FollowsPdcs:
            break;
    }
    return "follows the PDCs";
}

// The kind lets a caller tell a stream or PDC number that does not exist from a command refused
// for another reason; LineOf writes both as the same "error: " line.
Reply Error(std::string text, Reply::Error kind = Reply::Error::Refused) {
    Reply reply;
    reply.ok = false;
    reply.text = std::move(text);
    reply.error = kind;
    return reply;
}

// A message about a file sent to a remote client: the folder's path taken
// out, and what a file was found to hold (", found \"...\"") cut off.
std::string WithoutFileText(std::string message, const std::string& folder) {
    // An empty folder is passed over because there is no path to take out.
    if (!folder.empty()) {
        // Joining with an empty name makes the prefix end in a separator, whether or not the
        // folder was given with one. Thus /srv/files turns "/srv/files/a.csv: bad" into "a.csv:
        // bad", while a path under /srv/files2 does not match.
        const std::string prefix = (std::filesystem::path(folder) / "").string();
        // The search resumes at the same position because the erase has moved the following text
        // there. Each pass shortens the message, so the loop ends.
        for (std::size_t at = message.find(prefix); at != std::string::npos;
             at = message.find(prefix, at)) {
            message.erase(at, prefix.size());
        }
    }
    // All from the first such mark to the end goes, not just the quoted part: "row 3, found
    // \"abc\" in column 2" becomes "row 3".
    if (const std::size_t found = message.find(", found \""); found != std::string::npos) {
        message.erase(found);
    }
    return message;
}

// Sets the text alone and leaves ok at its default, which has to be true for LineOf to write "ok
// ". Callers add figures, status, stat or values afterwards for readers that want data instead of
// text.
Reply Ok(std::string text) {
    Reply reply;
    reply.text = std::move(text);
    return reply;
}

// "3,0,1": counts in order, each after the separator but the first.
std::string JoinedCounts(const std::vector<std::uint64_t>& counts, const char* separator) {
    std::string text;
    for (std::size_t k = 0; k < counts.size(); ++k) {
        text += (k == 0 ? "" : separator) + std::to_string(counts[k]);
    }
    return text;
}

}  // namespace

// The fixed fields come first in a fixed order, and the optional ones are appended as further
// key=value pairs, so a reader of the line should look fields up by key and not count on the last
// ones being there.
std::string StatsLine(const Figures& f, double rate) {
    char text[320];
    std::snprintf(text, sizeof text,
                  "pdcs=%zu frames=%llu rate=%.1f bytes=%llu dropped=%llu queued=%zu udp=%zu",
                  f.pdcs, static_cast<unsigned long long>(f.frames), rate,
                  static_cast<unsigned long long>(f.bytes),
                  static_cast<unsigned long long>(f.dropped), f.queued, f.udp);
    std::string line = text;
    // No count at all leaves the field out, which differs from a count of zero: that prints
    // late=0.
    if (f.late) {
        line += " late=" + std::to_string(*f.late);
    }
    if (!f.workerLate.empty()) {
        line += " late_by_worker=" + JoinedCounts(f.workerLate, ",");
    }
    // A process with a single stream leaves this field out.
    if (f.streams > 1) {
        line += " streams=" + std::to_string(f.streams);
    }
    return line;
}

// Latencies are kept in nanoseconds and shown as mean/max in whole microseconds, rounded down: a
// sum of 9000 ns over 4 frames with a maximum of 2999 ns reads 2/2. With no frames counted the
// mean is 0.
std::string RelayStatsText(const RelayStatus& r) {
    return "relay=" + std::string(r.up ? "up" : "away") + " relayed=" + std::to_string(r.frames) +
           " away=" + std::to_string(r.awayFrames) + " reconnects=" + std::to_string(r.reconnects) +
           " relay_latency_us=" + std::to_string(r.LatencyMeanUs()) + "/" +
           std::to_string(r.latencyMaxNs / 1000);
}

// Builds one line from a snapshot. Commas separate the stream's own figures, and a semicolon opens
// each UDP destination, the relay and each PDC, so those parts can be told apart when there are
// several.
std::string StatusText(const StreamStatus& s) {
    std::string line = "stream " + std::to_string(s.stream) + (s.udpOnly ? ": UDP port " : ": TCP port ") +
                       std::to_string(s.port) + ", IDCODE " + std::to_string(s.idCode) + ", data " +
                       (s.data ? "on" : "off") + ", " + std::to_string(s.framesSent) +
                       " frames sent";
    // Left out when the stream does not count late frames, so a missing figure is not mistaken for
    // zero.
    if (s.late) {
        line += ", " + std::to_string(*s.late) + " late";
    }
    line +=
        ", time-quality " + std::to_string(s.timeQuality) + ", signal " + std::to_string(s.signal);
    for (const PmuStat& pmu : s.pmus) {
        line += ", " + pmu.station + " STAT " + StatText(pmu.stat);
    }
    if (s.scenario) {
        line += ", scenario " + std::to_string(s.fired) + " fired " + std::to_string(s.pending) +
                " pending";
    }
    for (const UdpStatus& udp : s.udp) {
        line += std::string(udp.multicast ? "; multicast " : "; UDP ") + udp.address + " data " +
                UdpDataText(udp.data) + ", " + std::to_string(udp.datagrams) + " datagrams, " +
                std::to_string(udp.dropped) + " dropped";
    }
    if (s.relay) {
        const RelayStatus& r = *s.relay;
        line += "; relaying " + r.device + " (" + (r.up ? "up" : "away") + "), " +
                std::to_string(r.frames) + " frames relayed, " + std::to_string(r.awayFrames) +
                " data-invalid, " + std::to_string(r.reconnects) + " reconnects, " +
                std::to_string(r.badFrames) + " bad CHK, " + std::to_string(r.foreignDatagrams) +
                " foreign datagrams, latency mean " + std::to_string(r.LatencyMeanUs()) +
                " us max " + std::to_string(r.latencyMaxNs / 1000) + " us";
    }
    for (const PdcStatus& pdc : s.pdcs) {
        line += "; PDC " + pdc.peer + " data " + (pdc.data ? "on" : "off") + ", " +
                std::to_string(pdc.frames) + " frames, " + std::to_string(pdc.bytes) + " bytes, " +
                std::to_string(pdc.dropped) + " dropped, " + std::to_string(pdc.queued) +
                " bytes queued";
    }
    return line;
}

// The process-wide counterpart of StatusText, given by Carry for a status command that names no
// stream when there is more than one.
std::string SummaryText(const Figures& f) {
    std::string line = std::to_string(f.streams) + " streams, " + std::to_string(f.pdcs) +
                       " PDCs (" + std::to_string(f.pdcsWithData) + " with data on), " +
                       std::to_string(f.frames) + " frames sent, ";
    if (f.late) {
        line += std::to_string(*f.late) + " late";
        if (!f.workerLate.empty()) {
            line += " (by worker: " + JoinedCounts(f.workerLate, "/") + ")";
        }
        // The separator belongs to the late part, since the text before it already ends in ", "
        // and the PDC count follows either way.
        line += ", ";
    }
    line += std::to_string(f.pdcsDropped) + " PDCs dropped, " + std::to_string(f.queued) +
            " bytes queued";
    if (f.udp > 0) {
        line += ", " + std::to_string(f.udpSent) + " UDP datagrams sent, " +
                std::to_string(f.udpDropped) + " dropped";
    }
    if (f.scenarioStreams > 0) {
        line += ", scenario on " + std::to_string(f.scenarioStreams) +
                " streams: " + std::to_string(f.fired) + " events fired, " +
                std::to_string(f.pending) + " pending";
    }
    line += "; behind: ";
    if (f.behind.empty()) {
        return line + "none";
    }
    // Names at most kBehindNamed streams to keep the line short. With 23 behind, the first 20 are
    // listed and " and 3 more" follows; with exactly 20 nothing is added.
    for (std::size_t i = 0; i < f.behind.size() && i < kBehindNamed; ++i) {
        line += (i == 0 ? "stream " : ", stream ") + std::to_string(f.behind[i]);
    }
    if (f.behind.size() > kBehindNamed) {
        line += " and " + std::to_string(f.behind.size() - kBehindNamed) + " more";
    }
    return line;
}

std::string LineOf(const Reply& reply) {
    // A good reply without text gives no line at all, not a bare "ok ". An error is written even
    // when its text is empty.
    if (reply.ok && reply.text.empty()) {
        return {};
    }
    return (reply.ok ? "ok " : "error: ") + reply.text;
}

// Starting the clock here gives the first stats answer a beginning for its rate: it covers the
// time since the controller was made.
Controller::Controller(ControlTarget& target) : m_target(target), m_statsWhen(Clock::now()) {}

std::string Controller::Answer(std::string_view line) {
    const ParsedLine parsed = ParseCommandLine(line);
    // A blank line is neither a command nor an error, and gets an empty answer. Past this point a
    // missing command means that parsed.error holds the reason.
    if (parsed.Blank()) {
        return {};
    }
    return LineOf(parsed.command ? Carry(*parsed.command) : Error(parsed.error));
}

// Gives the same text as the stats command but without the leading "ok ". It goes through Stats,
// so it also restarts the span that the next rate is measured over.
std::string Controller::StatsLineNow() {
    const Reply reply = Stats();
    return reply.text;
}

// The rate covers the span since the previous call, whoever made it: a stats command given between
// two calls of StatsLineNow shortens the span that the second one reports on. The old time and
// frame count must therefore be used before they are replaced.
Reply Controller::Stats() {
    const Figures figures = m_target.ProcessFigures();
    const Clock::time_point now = Clock::now();
    const double rate = RateBetween(m_statsWhen, m_statsFrames, now, figures.frames);
    m_statsWhen = now;
    m_statsFrames = figures.frames;
    Reply reply = Ok(StatsLine(figures, rate) + m_target.MoreStats());
    reply.figures = figures;
    reply.rate = rate;
    return reply;
}

// Works on a copy of the latest frame together with the layout it was built with, so that the
// bytes are read by the layout they belong to. The copy goes into m_lastFrame, whose storage is
// reused from call to call.
Reply Controller::Values(std::size_t i) {
    const std::int64_t stream = m_target.FirstStream() + static_cast<std::int64_t>(i);
    m_target.LastDataFrame(i, m_lastFrame);
    std::optional<StreamValues> values = ReadStreamValues(stream, m_lastFrame);
    if (!values) {
        // Empty bytes mean that nothing has gone out yet; otherwise there was a frame, but it
        // could not be read as this stream's data.
        return Error("stream " + std::to_string(stream) +
                     (m_lastFrame.bytes.empty()
                          ? " has sent no data frame yet"
                          : " last sent a frame that does not read as one of its data frames"));
    }
    Reply reply = Ok("stream " + std::to_string(stream) + " values: " + ValuesText(*values));
    reply.values = std::move(values);
    return reply;
}

// Turns the stream number, which is fleet-wide, into the half-open index range from..to within
// this process. If the first stream is 5 and there are 3, numbers 5 to 7 are accepted and stream 6
// becomes from 1, to 2. Without a stream the range covers them all. The number is checked before
// the verb is looked at, so even help is refused for a stream that is not here.
Reply Controller::Carry(const Command& command) {
    const std::int64_t first = m_target.FirstStream();
    const auto count = static_cast<std::int64_t>(m_target.StreamCount());
    std::size_t from = 0;
    std::size_t to = m_target.StreamCount();
    if (command.stream) {
        if (*command.stream < first || *command.stream >= first + count) {
            return Error(
                Quoted(std::to_string(*command.stream)) + " is not a stream of this process (" +
                    (count == 1
                         ? "its only stream is " + std::to_string(first)
                         : std::to_string(first) + " to " + std::to_string(first + count - 1)) +
                    ")",
                Reply::Error::NoSuchStream);
        }
        // The check above makes the difference zero or more and below the stream count, so the
        // conversion to an unsigned index cannot wrap.
        from = static_cast<std::size_t>(*command.stream - first);
        to = from + 1;
    }
    switch (command.verb) {
        case Verb::Help:
            return Ok("commands: " + CommandSummary());
        case Verb::Status: {
            // A process of one stream answers with that stream's details even when none is named;
            // otherwise a plain status gives the summary.
            if (command.stream || count == 1) {
                Reply reply;
                reply.status = m_target.Status(from);
                reply.text = StatusText(*reply.status);
                return reply;
            }
            Reply reply;
            reply.figures = m_target.ProcessFigures();
            reply.text = SummaryText(*reply.figures);
            return reply;
        }
        case Verb::Pdc:
            // PDC numbers count within one stream, so without a stream the command is clear only
            // when the process has just one.
            if (!command.stream && count != 1) {
                return Error("pdc names one PDC of one stream: stream <k> pdc <n>");
            }
            return Pdc(command, from);
        case Verb::Scenario:
            return ChangeScenario(command, from, to);
        case Verb::Values:
            // Without a stream named, from is 0, so this shows the first stream's values.
            return Values(from);
        case Verb::Stats:
            if (command.stream) {
                return Error("stats covers the process; stream " + std::to_string(*command.stream) +
                             " status shows one stream");
            }
            return Stats();
        default:
            return CarryOnStreams(command, from, to);
    }
}

// Handles the verbs that change streams. The order matters: each case makes its refusals first and
// only then loops over the range to apply the change, so that a command for every stream is not
// refused halfway with some streams already changed.
Reply Controller::CarryOnStreams(const Command& command, std::size_t from, std::size_t to) {
    const bool one = to - from == 1;
    // Who the answer names: nobody in a process of one stream, as it always
    // has; the stream when the command named it; otherwise every stream.
    std::string subject;
    if (command.stream) {
        subject = "stream " + std::to_string(*command.stream) + " ";
    } else if (!one) {
        subject = "every stream ";
    }
    const auto streamName = [&](std::size_t i) {
        return "stream " + std::to_string(m_target.FirstStream() + static_cast<std::int64_t>(i));
    };
    // Every stream must have what the command names before any is changed.
    const auto missingPmu = [&](std::uint32_t pmu) -> std::string {
        // Returns the complaint about the first stream that lacks the PMU, or empty when they all
        // have it. PMUs count from 1, so 0 is refused, and a negative command.pmu, converted to
        // unsigned by the caller, becomes a huge number and is refused as too high.
        for (std::size_t i = from; i < to; ++i) {
            const std::size_t has = m_target.PmuCount(i);
            if (pmu < 1 || pmu > has) {
                return m_target.StreamCount() == 1
                           ? "there is no PMU " + std::to_string(pmu) + " (the simulator has " +
                                 std::to_string(has) + ")"
                           : streamName(i) + " has no PMU " + std::to_string(pmu) + " (it has " +
                                 std::to_string(has) + ")";
            }
        }
        return {};
    };
    // What is built into the frames cannot be changed in frames that come
    // whole; saying "done" would be a lie.
    if (command.verb == Verb::Flag || command.verb == Verb::Unlocked ||
        command.verb == Verb::Trigger || command.verb == Verb::TimeQuality ||
        command.verb == Verb::Signal || command.verb == Verb::Leap) {
        // One such stream in the range refuses the command for all of them. Data and Event are
        // left out of this test: holding frames back does not alter them, and events have checks
        // of their own.
        for (std::size_t i = from; i < to; ++i) {
            if (const std::string source = m_target.WholeFramesFrom(i); !source.empty()) {
                return Error(streamName(i) + " sends the data frames of " + source +
                             " as they came: their STAT, time quality and values are not set "
                             "here (a scenario's stat-burst and time-quality events change them)");
            }
        }
    }
    switch (command.verb) {
        case Verb::Flag:
        case Verb::Unlocked:
        case Verb::Trigger: {
            // Has to pass before the edit, because EditStat requires an index below PmuCount and
            // the subtraction below turns the 1-based number into that index.
            if (const std::string missing = missingPmu(static_cast<std::uint32_t>(command.pmu));
                !missing.empty()) {
                return Error(missing);
            }
            ControlTarget::StatEdit edit;
            std::string what;
            if (command.verb == Verb::Flag) {
                edit.part = ControlTarget::StatEdit::Part::Flag;
                edit.flag = command.flag;
                edit.on = command.on;
                what = std::string(FlagName(command.flag)) + (command.on ? " on" : " off");
            } else {
                const bool unlocked = command.verb == Verb::Unlocked;
                edit.part = unlocked ? ControlTarget::StatEdit::Part::UnlockedTime
                                     : ControlTarget::StatEdit::Part::TriggerReason;
                edit.value = static_cast<unsigned>(command.value);
                what = (unlocked ? "unlocked " : "trigger ") + std::to_string(command.value);
            }
            const auto pmu = static_cast<std::size_t>(command.pmu) - 1;
            // Holds the result of the last stream edited, so it describes the answer only when the
            // range is one stream. For more, the STAT words and station names may differ, and the
            // reply gives just the PMU number and the change.
            PmuStat after;
            for (std::size_t i = from; i < to; ++i) {
                after = m_target.EditStat(i, pmu, edit);
            }
            if (!one) {
                return Ok("every stream: PMU " + std::to_string(command.pmu) + " " + what);
            }
            Reply reply =
                Ok(subject + after.station + " " + what + ", STAT " + StatText(after.stat));
            reply.stat = after;
            return reply;
        }
        case Verb::TimeQuality:
            for (std::size_t i = from; i < to; ++i) {
                m_target.SetTimeQuality(i, command.value);
            }
            return Ok(subject + "time-quality " + std::to_string(command.value));
        case Verb::Signal:
            for (std::size_t i = from; i < to; ++i) {
                m_target.SetSignal(i, command.value);
            }
            return Ok(subject + "signal " + std::to_string(command.value));
        case Verb::Leap: {
            if (!command.on) {
                for (std::size_t i = from; i < to; ++i) {
                    m_target.SetLeap(i, std::nullopt);
                }
                return Ok(subject + "leap clear");
            }
            // Worked out once, ahead of the loop, so that all streams get the same second even if
            // the clock ticks over meanwhile. The clock is cut to whole seconds: at 1000.7 s, a
            // relative 60 gives 1060.
            const std::int64_t at = command.leapRelative
                                        ? CalendarNanoseconds() / 1000000000 + command.leapAt
                                        : command.leapAt;
            const LeapSecond leap{at, command.leapDelete};
            for (std::size_t i = from; i < to; ++i) {
                m_target.SetLeap(i, leap);
            }
            return Ok(subject + "leap " + Describe(leap));
        }
        case Verb::Event: {
            // These checks establish what Fire requires of each stream: that it plays a scenario
            // and has the PMUs named. All three run over the whole range before the first event is
            // fired.
            for (std::size_t i = from; i < to; ++i) {
                if (!m_target.PlaysScenario(i)) {
                    return Error((m_target.StreamCount() == 1
                                      ? std::string("no scenario is loaded")
                                      : streamName(i) + " plays no scenario") +
                                 " (--scenario FILE; one without events holds {\"events\": []})");
                }
            }
            for (std::size_t i = from; i < to; ++i) {
                // Faults that shape TCP writes have nothing to act on when the stream's data
                // frames go by UDP.
                if (scenario::NeedsTcp(command.event->kind) && !m_target.SendsOnTcp(i)) {
                    return Error(
                        std::string(scenario::KindName(command.event->kind)) +
                        " needs the data frames on the PDC's TCP connection, and " +
                        (m_target.StreamCount() == 1 ? std::string("this stream") : streamName(i)) +
                        " sends them by UDP");
                }
            }
            // An event that lists no PMU numbers passes straight through this loop.
            for (const std::uint32_t pmu : command.event->pmus.numbers) {
                if (const std::string missing = missingPmu(pmu); !missing.empty()) {
                    return Error(
                        m_target.StreamCount() == 1
                            ? "the event names a PMU the simulator does not have (it has " +
                                  std::to_string(m_target.PmuCount(0)) + ")"
                            : "the event names PMU " + std::to_string(pmu) + ": " + missing);
                }
            }
            for (std::size_t i = from; i < to; ++i) {
                m_target.Fire(i, *command.event);
            }
            // The description opens with the log's own prefix, which is dropped so that the answer
            // reads on from the subject.
            return Ok(subject + DescribeEvent(*command.event).substr(kScenarioPrefix.size()) +
                      " fired");
        }
        case Verb::Data:
            for (std::size_t i = from; i < to; ++i) {
                m_target.SetData(i, command.on);
            }
            return Ok(subject + "data " + (command.on ? "on" : "off"));
        // Carry answers these itself and does not pass them on. They are listed so that the switch
        // names every verb without needing a default.
        case Verb::Status:
        case Verb::Stats:
        case Verb::Values:
        case Verb::Help:
        case Verb::Pdc:
        case Verb::Scenario:
            break;
    }
    return Ok({});
}

// The count and the entry come from one status snapshot, so a PDC that connects or leaves
// meanwhile cannot make them disagree.
Reply Controller::Pdc(const Command& command, std::size_t stream) {
    StreamStatus status = m_target.Status(stream);
    const auto n = static_cast<std::size_t>(command.pdcNumber);
    // Numbers count from 1 in the order of the status list: with two PDCs connected, 2 reads
    // pdcs[1] and 3 is refused. The refusal has the same kind as an unknown stream, so callers can
    // treat both as something not found.
    if (n > status.pdcs.size()) {
        return Error("stream " + std::to_string(status.stream) + " has " +
                         std::to_string(status.pdcs.size()) + " PDCs connected, not " +
                         std::to_string(n),
                     Reply::Error::NoSuchStream);
    }
    const PdcStatus& pdc = status.pdcs[n - 1];
    Reply reply =
        Ok("stream " + std::to_string(status.stream) + " PDC " + std::to_string(n) + ": " +
           pdc.peer + " data " + (pdc.data ? "on" : "off") + ", " + std::to_string(pdc.frames) +
           " frames, " + std::to_string(pdc.bytes) + " bytes, " + std::to_string(pdc.dropped) +
           " dropped, " + std::to_string(pdc.queued) + " bytes queued");
    reply.pdc = pdc;
    return reply;
}

// Gathers what the target needs and leaves the change to it in a single call for the whole range,
// since the target promises that either all the streams change or none does. Start and Clear need
// no scenario and go straight to that call.
Reply Controller::ChangeScenario(const Command& command, std::size_t from, std::size_t to) {
    ControlTarget::ScenarioChange change;
    change.action = command.scenarioAction;
    // Declared out here because change.scenario points into it when a file is loaded; it has to
    // live until the target's ChangeScenario has returned.
    std::optional<scenario::Scenario> read;
    // A request from HTTP names its files inside the files folder only, and
    // its errors show neither that folder nor what a file holds.
    const bool remote = command.scenario.has_value();
    if (change.action == ScenarioAction::Load) {
        if (remote) {
            // Each replay file is checked before the target sees the scenario, so one name outside
            // the folder refuses the whole request.
            for (const scenario::ReplaySource& replay : command.scenario->replays) {
                if (m_filesFolder.empty()) {
                    return Error("replay " + Quoted(replay.file) +
                                 ": files are read only from a folder given at start "
                                 "(--http-files DIR)");
                }
                std::string error;
                if (!FileInFolder(m_filesFolder, replay.file, error)) {
                    return Error("replay " + error);
                }
            }
            change.scenario = &*command.scenario;
            // With no files folder set, this point is reached only by a scenario without replays,
            // since any replay was refused above.
            change.folder = m_filesFolder.empty() ? "." : m_filesFolder;
            change.name = "scenario";
        } else {
            // A file that cannot be loaded throws; the exception becomes an ordinary error reply
            // here, before any stream is touched.
            try {
                read = scenario::LoadScenarioFile(command.scenarioFile);
            } catch (const std::exception& error) {
                return Error(error.what());
            }
            const std::filesystem::path file(command.scenarioFile);
            change.scenario = &*read;
            // Replay files are looked up beside the scenario file: /data/day.json gives the folder
            // /data and the name day.json. A bare day.json gives an empty folder.
            change.folder = file.parent_path().string();
            change.name = file.filename().string();
        }
    }
    const char* done = change.action == ScenarioAction::Load    ? "loaded"
                       : change.action == ScenarioAction::Start ? "started afresh"
                                                                : "cleared";
    if (std::string refusal = m_target.ChangeScenario(from, to, change); !refusal.empty()) {
        // Only a scenario carried in the request has its refusal trimmed; for a file named on a
        // command line the full path and the text found are kept, to help whoever typed it.
        return Error(remote ? WithoutFileText(refusal, m_filesFolder) : refusal);
    }
    const std::string subject = command.stream   ? "stream " + std::to_string(*command.stream) + " "
                                : to - from == 1 ? std::string()
                                                 : "every stream ";
    return Ok(subject + "scenario " + done);
}

}  // namespace orvane::control
