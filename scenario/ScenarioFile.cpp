/*
 * Turns a scenario's JSON into a Scenario of events and replay sources, or throws ScenarioError
 * with the file and what was expected. LoadScenarioFile passes the text to ParseScenario, which
 * parses it and hands the document to ReadScenarioJson; that calls ReadEvent and ReadReplay for
 * the list items. Each object gets its own ObjectReader, which remembers the field names looked
 * up. Finish compares the object's keys with those names, so it must follow the last lookup.
 * Reading stops at the first problem, and nothing partial is returned.
 */
#include "scenario/ScenarioFile.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

namespace orvane::scenario {
namespace {

using nlohmann::json;

// The error message in ReadScenarioJson spells this number out, so the two change together.
constexpr std::size_t kMaxEvents = 100000;

const char* TypeName(const json& value) {
    if (value.is_number_integer()) {
        return "an integer";
    }
    if (value.is_number()) {
        return "a number";
    }
    if (value.is_string()) {
        return "a string";
    }
    if (value.is_boolean()) {
        return "a boolean";
    }
    if (value.is_array()) {
        return "a list";
    }
    if (value.is_object()) {
        return "an object";
    }
    return "null";
}

// A value as an error message shows it: scalars as written, containers by
// their type only (they may be long, or nested too deep to print).
std::string Shown(const json& value) {
    if (value.is_structured()) {
        return TypeName(value);
    }
    return value.dump();
}

// Reads the fields of one JSON object, failing with the file, the JSON path and
// what was expected. Fields not read by the end are reported as unknown.
class ObjectReader {
  public:
    // The reader keeps a reference to the object and a view of the file name, so both must outlive
    // it. Refusing anything but an object here lets Find and Finish use m_object without testing
    // its type again.
    ObjectReader(const json& object, std::string_view fileName, std::string path)
        : m_object(object), m_fileName(fileName), m_path(std::move(path)) {
        if (!object.is_object()) {
            Fail(m_path, std::string("expected an object, found ") + TypeName(object));
        }
    }

    [[noreturn]] void Fail(const std::string& path, const std::string& expected) const {
        throw ScenarioError(std::string(m_fileName) + ": " + (path.empty() ? "/" : path) + ": " +
                            expected);
    }
    std::string PathOf(std::string_view field) const { return m_path + "/" + std::string(field); }

    // Remembers the name even when the field is absent or its value goes unused; the lookup alone
    // makes a field known to Finish. A null pointer means absent, while a JSON null is a value and
    // is left to the caller's type test.
    const json* Find(std::string_view field) {
        m_known.emplace_back(field);
        const auto it = m_object.find(std::string(field));
        return it == m_object.end() ? nullptr : &*it;
    }
    const json& Require(std::string_view field, const char* expected) {
        const json* value = Find(field);
        if (value == nullptr) {
            Fail(PathOf(field), std::string("missing; expected ") + expected);
        }
        return *value;
    }

    // An absent optional field leaves out as it was, so the caller's default stands. Whole numbers
    // pass too, 5 being read as 5.0.
    void Number(std::string_view field, double& out, bool required = false) {
        const json* value = required ? &Require(field, "a number") : Find(field);
        if (value == nullptr) {
            return;
        }
        if (!value->is_number()) {
            Fail(PathOf(field), std::string("expected a number, found ") + TypeName(*value));
        }
        out = value->get<double>();
    }

    // The bounds must fit Int, since the final cast does not check, and high must not be negative.
    // A number written as 5.0 is a floating-point value to the JSON library and is refused. An
    // absent optional field leaves out alone.
    template <typename Int>
    void Integer(std::string_view field, Int& out, std::int64_t low, std::int64_t high,
                 bool required = false) {
        const json* value = required ? &Require(field, "an integer") : Find(field);
        if (value == nullptr) {
            return;
        }
        const std::string range =
            "an integer from " + std::to_string(low) + " to " + std::to_string(high);
        if (!value->is_number_integer()) {
            Fail(PathOf(field), "expected " + range + ", found " + TypeName(*value));
        }
        // The JSON parser stores non-negative integers as unsigned, and those past the signed
        // 64-bit range would turn negative if read as signed, so they are compared unsigned. A
        // negative low must not be cast: -65535 would become a huge bound and refuse 10.
        const bool fits =
            value->is_number_unsigned()
                ? (low <= 0 || value->get<std::uint64_t>() >= static_cast<std::uint64_t>(low)) &&
                      value->get<std::uint64_t>() <= static_cast<std::uint64_t>(high)
                : value->get<std::int64_t>() >= low && value->get<std::int64_t>() <= high;
        if (!fits) {
            Fail(PathOf(field), "expected " + range + ", found " + Shown(*value));
        }
        out = static_cast<Int>(value->get<std::int64_t>());
    }

    // A number from 1, a list of them, or "all".
    void Numbers(std::string_view field, Selection& out, const char* what, std::uint64_t from = 1) {
        const json* value = Find(field);
        if (value == nullptr) {
            return;
        }
        const std::string expected = std::string("a ") + what + " number from " +
                                     std::to_string(from) + " to 65535, a list of them, or \"all\"";
        if (value->is_string() && value->get<std::string>() == "all") {
            out = Selection::All();
            return;
        }
        // Checks one number; path names the single value or the list item, such as
        // /events/0/pmu/1. Negative numbers and fractions are not unsigned and fail the first
        // test, before get could convert them.
        auto numberAt = [&](const json& item, const std::string& path) {
            if (!item.is_number_unsigned() || item.get<std::uint64_t>() < from ||
                item.get<std::uint64_t>() > 65535) {
                Fail(path, "expected " + expected + ", found " + Shown(item));
            }
            return static_cast<std::uint32_t>(item.get<std::uint64_t>());
        };
        if (value->is_array()) {
            if (value->empty()) {
                Fail(PathOf(field), "expected " + expected + ", found an empty list");
            }
            std::vector<std::uint32_t> numbers;
            for (std::size_t i = 0; i < value->size(); ++i) {
                numbers.push_back(numberAt((*value)[i], PathOf(field) + "/" + std::to_string(i)));
            }
            out = Selection::Of(std::move(numbers));
            return;
        }
        out = Selection::Of({numberAt(*value, PathOf(field))});
    }

    // Call this after the last lookup, as a field not yet looked up counts as unknown. It catches
    // misspelt names and also fields that belong to another event kind.
    void Finish() const {
        for (const auto& [key, value] : m_object.items()) {
            bool known = false;
            for (const std::string& name : m_known) {
                known = known || name == key;
            }
            if (!known) {
                Fail(PathOf(key), "unknown field");
            }
        }
    }

  private:
    const json& m_object;
    std::string_view m_fileName;
    std::string m_path;
    std::vector<std::string> m_known;
};

std::string KindList() {
    std::string list;
    for (const EventKind kind : kAllEventKinds) {
        list += (list.empty() ? "" : ", ") + std::string(KindName(kind));
    }
    return list;
}

// Takes one flag name or a list of them. List items are combined with OR, so repeats and order
// make no difference, and an empty list adds no bits.
void ReadFlags(ObjectReader& reader, Event& event) {
    const json& value = reader.Require("flags", "a list of STAT flag names");
    const char* expected =
        "a STAT flag name: data-error, pmu-error, sync-error, data-sorting, pmu-trigger or "
        "conf-changed";
    auto flagAt = [&](const json& item, const std::string& path) -> std::uint16_t {
        const auto bit = item.is_string() ? StatFlagFromName(item.get<std::string>())
                                          : std::optional<std::uint16_t>{};
        if (!bit) {
            reader.Fail(path, std::string("expected ") + expected + ", found " + Shown(item));
        }
        return *bit;
    };
    if (value.is_array()) {
        for (std::size_t i = 0; i < value.size(); ++i) {
            event.statBits |= flagAt(value[i], reader.PathOf("flags") + "/" + std::to_string(i));
        }
    } else {
        event.statBits = flagAt(value, reader.PathOf("flags"));
    }
}

// Works in stages: the kind, the time, the targets, the kind's own fields, then the checks. The
// kind comes first because it decides which fields are looked up; one it does not use, such as
// delta_hz in a sag, is refused by Finish.
Event ReadEvent(const json& object, std::string_view fileName, const std::string& path) {
    ObjectReader reader(object, fileName, path);
    Event event;
    // Looked up only to make it known, so a note of whatever type is allowed and dropped.
    reader.Find("note");

    const json& kindValue = reader.Require("kind", "an event kind");
    const auto kind = kindValue.is_string() ? KindFromName(kindValue.get<std::string>())
                                            : std::optional<EventKind>{};
    if (!kind) {
        reader.Fail(reader.PathOf("kind"),
                    "expected one of " + KindList() + ", found " + Shown(kindValue));
    }
    event.kind = *kind;

    const json* utc = reader.Find("utc");
    const json* at = reader.Find("at");
    // True when both are given or both are missing, so only events with exactly one of them go on.
    if ((utc == nullptr) == (at == nullptr)) {
        reader.Fail(path, "expected either \"at\" (seconds after data on) or \"utc\"");
    }
    if (at != nullptr) {
        reader.Number("at", event.at);
    } else {
        event.utc = utc->is_string() ? ParseUtcInstant(utc->get<std::string>())
                                     : std::optional<std::int64_t>{};
        if (!event.utc) {
            reader.Fail(reader.PathOf("utc"),
                        "expected a UTC instant such as \"2026-12-17T06:30:00.250Z\", found " +
                            Shown(*utc));
        }
    }
    reader.Numbers("pmu", event.pmus, "PMU");
    reader.Numbers("streams", event.streams, "stream", 0);

    // Fields read with a final true must be present; the others keep the event's defaults when
    // left out.
    switch (event.kind) {
        case EventKind::FreqStep:
            reader.Number("delta_hz", event.deltaHz, true);
            break;
        case EventKind::FreqRamp:
            reader.Number("rocof_hz_s", event.rocofHzS, true);
            reader.Number("duration_s", event.duration, true);
            break;
        case EventKind::Oscillation:
            reader.Number("mode_hz", event.modeHz, true);
            reader.Number("amplitude_hz", event.amplitudeHz, true);
            reader.Number("damping_per_s", event.damping);
            break;
        case EventKind::PhaseJump:
            reader.Number("angle_deg", event.angleDeg, true);
            reader.Numbers("phasors", event.phasors, "phasor");
            break;
        case EventKind::MagStep:
            reader.Number("delta_pu", event.deltaPu, true);
            reader.Numbers("phasors", event.phasors, "phasor");
            break;
        case EventKind::Sag:
            reader.Number("depth_pu", event.depthPu, true);
            reader.Number("duration_s", event.duration, true);
            reader.Number("recovery_s", event.recovery);
            reader.Numbers("phasors", event.phasors, "phasor");
            break;
        case EventKind::Noise:
            reader.Number("sigma_pu", event.sigmaPu);
            reader.Number("sigma_deg", event.sigmaDeg);
            reader.Number("duration_s", event.duration);
            reader.Numbers("phasors", event.phasors, "phasor");
            break;
        case EventKind::Delay:
            reader.Number("delay_ms", event.delayMs, true);
            break;
        case EventKind::BadSize:
            reader.Integer("size_delta", event.sizeDelta, -65535, 65535);
            break;
        case EventKind::Truncate:
            reader.Integer("cut_bytes", event.cutBytes, 0, 65535);
            break;
        case EventKind::Coalesce:
            reader.Integer("frames_per_send", event.framesPerSend, 2, kMaxFramesPerSend, true);
            break;
        case EventKind::Split:
            reader.Number("gap_ms", event.gapMs, true);
            reader.Integer("head_bytes", event.headBytes, 0, 65534);
            break;
        case EventKind::StatBurst:
            ReadFlags(reader, event);
            break;
        case EventKind::TimeQuality:
            reader.Integer("code", event.code, 0, 15, true);
            reader.Number("duration_s", event.duration);
            break;
        case EventKind::ConfigChange: {
            reader.Number("warn_s", event.warn);
            // One count serves three fields, so each field is looked up before count is used. With
            // new_phasors 4 and no new_analogs, Integer would leave the 4 in place and it would be
            // stored as the number of analogs.
            std::uint16_t count = 0;
            if (reader.Find("new_phasors") != nullptr) {
                reader.Integer("new_phasors", count, 0, 65535);
                event.newPhasors = count;
            }
            if (reader.Find("new_analogs") != nullptr) {
                reader.Integer("new_analogs", count, 0, 65535);
                event.newAnalogs = count;
            }
            if (reader.Find("new_digitals") != nullptr) {
                reader.Integer("new_digitals", count, 0, 65535);
                event.newDigitals = count;
            }
            break;
        }
        default:
            break;
    }
    // For the kinds excluded here count is never looked up, so giving it ends in the unknown field
    // error.
    if (!IsSignalEvent(event.kind) && event.kind != EventKind::TimeQuality &&
        event.kind != EventKind::ConfigChange) {
        reader.Integer("count", event.count, 1, kMaxCount);
    }
    reader.Finish();
    // CheckEvent gets the complete event, after the unknown field test, so a misspelt field is
    // reported before a problem with the values. The field it names is appended to the event's
    // path for the message.
    if (const auto problem = CheckEvent(event)) {
        reader.Fail(reader.PathOf(problem->field), "expected " + problem->expected);
    }
    return event;
}

ReplaySource ReadReplay(const json& object, std::string_view fileName, const std::string& path) {
    ObjectReader reader(object, fileName, path);
    ReplaySource source;
    reader.Find("note");
    const json& file = reader.Require("file", "the name of a CSV file or a packet capture");
    if (!file.is_string() || file.get<std::string>().empty()) {
        reader.Fail(reader.PathOf("file"),
                    "expected the name of a CSV file or a packet capture, found " + Shown(file));
    }
    source.file = file.get<std::string>();
    reader.Numbers("pmu", source.pmus, "PMU");
    if (const json* loop = reader.Find("loop")) {
        if (!loop->is_boolean()) {
            reader.Fail(reader.PathOf("loop"), "expected true or false, found " + Shown(*loop));
        }
        source.loop = loop->get<bool>();
    }
    // emplace creates the number only once the field is known to be present, so an absent field
    // differs from a given 0. Integer then fills it or throws.
    if (reader.Find("flow") != nullptr) {
        reader.Integer("flow", source.flow.emplace(), 0, 65535);
    }
    if (reader.Find("source_pmu") != nullptr) {
        reader.Integer("source_pmu", source.sourcePmu.emplace(), 1, 65535);
    }
    reader.Finish();
    return source;
}

// Reads count digits at pos and moves pos past them. On failure pos and out are left partway, so
// the caller must give up.
bool ReadDigits(std::string_view text, std::size_t& pos, std::size_t count, std::int64_t& out) {
    out = 0;
    for (std::size_t i = 0; i < count; ++i, ++pos) {
        if (pos >= text.size() || !std::isdigit(static_cast<unsigned char>(text[pos]))) {
            return false;
        }
        out = out * 10 + (text[pos] - '0');
    }
    return true;
}

// Moves pos only on a match, so an optional character can be tried without losing the place.
bool Expect(std::string_view text, std::size_t& pos, char c) {
    if (pos < text.size() && text[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

// Days from 1970-01-01 to the given civil date (Howard Hinnant's algorithm).
std::int64_t DaysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
    // Years are counted from March, which puts the leap day last: January and February belong to
    // the year before.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    // Days since March 1. For 1970-01-01, y is 1969, era 4, yoe 369, doy 306 and doe 135080, and 4
    // * 146097 + 135080 - 719468 = 0.
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

}  // namespace

// Returns nanoseconds since 1970-01-01 UTC: "1970-01-01T00:00:01.25Z" gives 1250000000. The digit
// counts are fixed, T and Z must be capitals, and an offset such as +01:00 is refused.
std::optional<std::int64_t> ParseUtcInstant(std::string_view text) {
    std::size_t pos = 0;
    std::int64_t year, month, day, hour, minute, second;
    if (!ReadDigits(text, pos, 4, year) || !Expect(text, pos, '-') ||
        !ReadDigits(text, pos, 2, month) || !Expect(text, pos, '-') ||
        !ReadDigits(text, pos, 2, day) || !Expect(text, pos, 'T') ||
        !ReadDigits(text, pos, 2, hour) || !Expect(text, pos, ':') ||
        !ReadDigits(text, pos, 2, minute) || !Expect(text, pos, ':') ||
        !ReadDigits(text, pos, 2, second)) {
        return std::nullopt;
    }
    std::int64_t nanoseconds = 0;
    if (Expect(text, pos, '.')) {
        // Each digit is worth a tenth of the one before: .25 adds 2 * 100000000 and 5 * 10000000.
        // A tenth digit would be below a nanosecond and is refused, not rounded.
        std::int64_t scale = 100000000;
        const std::size_t first = pos;
        while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
            if (pos - first >= 9) {
                return std::nullopt;
            }
            nanoseconds += (text[pos] - '0') * scale;
            scale /= 10;
            ++pos;
        }
        if (pos == first) {
            return std::nullopt;
        }
    }
    if (!Expect(text, pos, 'Z') || pos != text.size()) {
        return std::nullopt;
    }
    static constexpr int kDaysIn[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The month must be tested before it indexes kDaysIn. February has 29 days in the table, so
    // common years need the leap test: 2000 has a February 29, 2100 does not. The year limit keeps
    // the result, about 7.3e18 at most, below the signed 64-bit maximum of about 9.2e18. A leap
    // second, written as 60, is refused.
    if (year < 1970 || year > 2200 || month < 1 || month > 12 || day < 1 ||
        day > kDaysIn[month - 1] || (month == 2 && day == 29 && !leap) || hour > 23 ||
        minute > 59 || second > 59) {
        return std::nullopt;
    }
    const std::int64_t seconds =
        DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    return seconds * 1000000000 + nanoseconds;
}

// jsonPath is the place of object in a larger document and starts the paths in messages; it is
// empty when the object is the root. Events keep the order of the list, and an empty list is
// accepted.
Scenario ReadScenarioJson(const json& object, std::string_view fileName,
                          std::string_view jsonPath) {
    ObjectReader reader(object, fileName, std::string(jsonPath));
    Scenario scenario;
    reader.Find("note");
    reader.Integer("seed", scenario.seed, 0, std::numeric_limits<std::int64_t>::max());
    const json& events = reader.Require("events", "a list of events");
    if (!events.is_array()) {
        reader.Fail(reader.PathOf("events"),
                    std::string("expected a list of events, found ") + TypeName(events));
    }
    if (events.size() > kMaxEvents) {
        reader.Fail(reader.PathOf("events"), "expected at most 100000 events");
    }
    for (std::size_t i = 0; i < events.size(); ++i) {
        scenario.events.push_back(
            ReadEvent(events[i], fileName, reader.PathOf("events") + "/" + std::to_string(i)));
    }
    if (const json* replays = reader.Find("replay")) {
        if (!replays->is_array()) {
            reader.Fail(
                reader.PathOf("replay"),
                std::string("expected a list of replay sources, found ") + TypeName(*replays));
        }
        for (std::size_t i = 0; i < replays->size(); ++i) {
            scenario.replays.push_back(ReadReplay(
                (*replays)[i], fileName, reader.PathOf("replay") + "/" + std::to_string(i)));
        }
    }
    reader.Finish();
    return scenario;
}

// The library's messages begin with an identifier in brackets, such as
// [json.exception.parse_error.101], and only the text after it is kept. Without "] " the message
// is passed on whole.
std::string JsonErrorText(const std::exception& error) {
    const std::string what = error.what();
    const std::size_t at = what.find("] ");
    return at == std::string::npos ? what : what.substr(at + 2);
}

Scenario ParseScenario(std::string_view text, std::string_view fileName) {
    json document;
    // Only the parse is inside the try, so a ScenarioError from the readers keeps its own path and
    // text.
    try {
        document = json::parse(text.begin(), text.end());
    } catch (const json::exception& error) {
        throw ScenarioError(std::string(fileName) + ": not valid JSON: " + JsonErrorText(error));
    }
    return ReadScenarioJson(document, fileName, "");
}

Scenario LoadScenarioFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw ScenarioError(path + ": cannot be opened");
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        throw ScenarioError(path + ": cannot be read");
    }
    // An empty file gives empty text, which ParseScenario reports as invalid JSON.
    return ParseScenario(text.str(), path);
}

}  // namespace orvane::scenario
