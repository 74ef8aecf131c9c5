/*
 * Turns the words of a live command into an Event, and builds the usage text from the same table.
 * The kind's row in Forms fixes how many values may follow the PMU word and what each is called;
 * those names then decide whether a word is read as an integer, a flag list or a decimal number,
 * and which Event field receives it. Range checks are left to CheckEvent, which runs once after
 * all the fields are filled. Failures come back as text in EventCommand, and nothing is kept
 * between calls except the constant table.
 */
#include "scenario/EventCommand.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace orvane::scenario {
namespace {

// The values each kind takes, in order; those after `required` may be left out.
struct CommandForm {
    // The strings in values are both the usage text and the keys ParseEventCommand compares
    // against, so a renamed value must be renamed there too. Values are matched by position, so an
    // optional one can be given only if those before it are: a COUNT for Split needs HEAD_BYTES
    // first.
    EventKind kind;
    std::size_t required;
    std::vector<std::string_view> values;
};

// Needs a row for every EventKind, because ParseEventCommand uses the row it finds without testing
// for null. The table is built on the first call and shared afterwards.
const std::vector<CommandForm>& Forms() {
    static const std::vector<CommandForm> forms = {
        {EventKind::FreqStep, 1, {"DELTA_HZ"}},
        {EventKind::FreqRamp, 2, {"ROCOF_HZ_S", "DURATION_S"}},
        {EventKind::Oscillation, 2, {"MODE_HZ", "AMPLITUDE_HZ", "DAMPING_PER_S"}},
        {EventKind::PhaseJump, 1, {"ANGLE_DEG"}},
        {EventKind::MagStep, 1, {"DELTA_PU"}},
        {EventKind::Sag, 2, {"DEPTH_PU", "DURATION_S", "RECOVERY_S"}},
        {EventKind::Noise, 2, {"SIGMA_PU", "SIGMA_DEG", "DURATION_S"}},
        {EventKind::Drop, 0, {"COUNT"}},
        {EventKind::Delay, 1, {"DELAY_MS", "COUNT"}},
        {EventKind::Duplicate, 0, {"COUNT"}},
        {EventKind::Reorder, 0, {"COUNT"}},
        {EventKind::BadCrc, 0, {"COUNT"}},
        {EventKind::BadSize, 0, {"SIZE_DELTA", "COUNT"}},
        {EventKind::Truncate, 0, {"CUT_BYTES", "COUNT"}},
        {EventKind::Coalesce, 1, {"FRAMES_PER_SEND", "COUNT"}},
        {EventKind::Split, 1, {"GAP_MS", "HEAD_BYTES", "COUNT"}},
        {EventKind::StatBurst, 1, {"FLAG[,FLAG...]", "COUNT"}},
        {EventKind::TimeQuality, 1, {"CODE", "DURATION_S"}},
        {EventKind::ConfigChange, 0, {"WARN_S"}},
    };
    return forms;
}

// Drops a leading plus; false when another sign follows it.
bool DropPlus(std::string_view& word) {
    if (!word.empty() && word.front() == '+') {
        word.remove_prefix(1);
        return word.empty() || (word.front() != '+' && word.front() != '-');
    }
    return true;
}

// A decimal number, with an optional sign; no infinities or NaN.
std::optional<double> Number(std::string_view word) {
    if (!DropPlus(word)) {
        return std::nullopt;
    }
    double value = 0.0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    // The end test demands that the whole word was used, so "0.2x" fails instead of reading as
    // 0.2.
    if (ec != std::errc() || end != word.data() + word.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Follows the same pattern as Number: "1.5" stops at the point and is refused, and a value too
// large for 64 bits is refused as well, not wrapped.
std::optional<std::int64_t> Integer(std::string_view word) {
    if (!DropPlus(word)) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec != std::errc() || end != word.data() + word.size()) {
        return std::nullopt;
    }
    return value;
}

// Takes one item per turn and cuts it off with its comma; the last item has no comma, so substr
// runs to the end of the word. "1,3" gives 1 and 3, while "1,,3" and "1," fail on the empty item.
// Order and duplicates are kept, and "all" counts only as the whole word.
std::optional<Selection> Pmus(std::string_view word) {
    if (word == "all") {
        return Selection::All();
    }
    std::vector<std::uint32_t> numbers;
    while (true) {
        const std::size_t comma = word.find(',');
        const auto n = Integer(word.substr(0, comma));
        if (!n || *n < 1 || *n > 65535) {
            return std::nullopt;
        }
        numbers.push_back(static_cast<std::uint32_t>(*n));
        if (comma == std::string_view::npos) {
            return Selection::Of(std::move(numbers));
        }
        word.remove_prefix(comma + 1);
    }
}

// Walks the list as Pmus does and joins the bits with OR, so naming a flag twice changes nothing.
// One unknown name refuses the whole list.
std::optional<std::uint16_t> Flags(std::string_view word) {
    std::uint16_t bits = 0;
    while (true) {
        const std::size_t comma = word.find(',');
        const auto bit = StatFlagFromName(word.substr(0, comma));
        if (!bit) {
            return std::nullopt;
        }
        bits |= *bit;
        if (comma == std::string_view::npos) {
            return bits;
        }
        word.remove_prefix(comma + 1);
    }
}

EventCommand Error(std::string text) {
    return {std::nullopt, std::move(text)};
}

// Puts optional values in brackets; for Sag the name is followed by "PMU DEPTH_PU DURATION_S
// [RECOVERY_S]".
std::string FormText(const CommandForm& form) {
    std::string text = std::string(KindName(form.kind)) + " PMU";
    for (std::size_t i = 0; i < form.values.size(); ++i) {
        text += i < form.required ? " " + std::string(form.values[i])
                                  : " [" + std::string(form.values[i]) + "]";
    }
    return text;
}

}  // namespace

EventCommand ParseEventCommand(std::span<const std::string_view> words) {
    if (words.empty()) {
        return Error("expected an event kind and a PMU");
    }
    const auto kind = KindFromName(words[0]);
    if (!kind) {
        return Error("unknown event kind " + std::string(words[0]));
    }
    const CommandForm* form = nullptr;
    for (const CommandForm& candidate : Forms()) {
        if (candidate.kind == *kind) {
            form = &candidate;
        }
    }
    // Counts the words after the kind and the PMU. The min keeps the unsigned subtraction from
    // wrapping when only the kind is given: 1 - 1 is 0. That case still needs its own size test
    // below, since 0 values are enough for kinds such as Drop.
    const std::size_t given = words.size() - std::min<std::size_t>(words.size(), 2);
    if (words.size() < 2 || given < form->required || given > form->values.size()) {
        return Error("expected " + FormText(*form));
    }
    // Optional values that are left out keep the defaults of Event, such as a count of 1 or a warn
    // of 60 seconds.
    Event event;
    event.kind = *kind;
    const auto pmus = Pmus(words[1]);
    if (!pmus) {
        return Error(std::string(words[1]) + " is not a PMU number from 1, a list or all");
    }
    event.pmus = *pmus;

    for (std::size_t i = 0; i < given; ++i) {
        const std::string_view word = words[2 + i];
        const std::string_view name = form->values[i];
        const auto bad = [&](const char* what) {
            return Error(std::string(name) + ": " + std::string(word) + " is not " + what);
        };
        // Names missing from this list and from the flag test below are parsed as decimals, so a
        // new integer value has to be added here as well as in the inner chain.
        if (name == "COUNT" || name == "CUT_BYTES" || name == "SIZE_DELTA" || name == "CODE" ||
            name == "FRAMES_PER_SEND" || name == "HEAD_BYTES") {
            const auto n = Integer(word);
            if (!n) {
                return bad("an integer");
            }
            // Out-of-range values are clamped just past their range, so that
            // CheckEvent names the field and its range.
            if (name == "COUNT") {
                // Clamping comes before the narrowing cast, which would otherwise turn 4294967297
                // into a plausible 1. Here 2000000 becomes 1000001 and -5 becomes 0.
                event.count =
                    static_cast<std::uint32_t>(std::clamp<std::int64_t>(*n, 0, kMaxCount + 1));
            } else if (name == "CUT_BYTES") {
                // A negative number goes to the high end, not to 0, because 0 is a meaningful
                // request here: cut half the frame. HEAD_BYTES below does the same for its own 0.
                event.cutBytes =
                    static_cast<std::uint32_t>(*n < 0 ? 65536 : std::min<std::int64_t>(*n, 65536));
            } else if (name == "FRAMES_PER_SEND") {
                event.framesPerSend = static_cast<std::uint32_t>(
                    std::clamp<std::int64_t>(*n, 0, kMaxFramesPerSend + 1));
            } else if (name == "HEAD_BYTES") {
                event.headBytes =
                    static_cast<std::uint32_t>(*n < 0 ? 65535 : std::min<std::int64_t>(*n, 65535));
            } else if (name == "SIZE_DELTA") {
                // The sign is meaningful for this value, so it is clamped on both sides.
                event.sizeDelta =
                    static_cast<std::int32_t>(std::clamp<std::int64_t>(*n, -65536, 65536));
            } else {
                event.code = static_cast<std::uint32_t>(*n < 0 || *n > 16 ? 16 : *n);
            }
            continue;
        }
        if (name == "FLAG[,FLAG...]") {
            const auto bits = Flags(word);
            if (!bits) {
                return bad(
                    "a STAT flag list (data-error, pmu-error, sync-error, data-sorting, "
                    "pmu-trigger, conf-changed)");
            }
            event.statBits = *bits;
            continue;
        }
        const auto value = Number(word);
        if (!value) {
            return bad("a number");
        }
        // The last branch tests no name: whatever reaches it is stored in warn, which today is
        // only WARN_S. A new decimal value needs its own branch before it.
        double* const target = name == "DELTA_HZ"        ? &event.deltaHz
                               : name == "ROCOF_HZ_S"    ? &event.rocofHzS
                               : name == "DURATION_S"    ? &event.duration
                               : name == "MODE_HZ"       ? &event.modeHz
                               : name == "AMPLITUDE_HZ"  ? &event.amplitudeHz
                               : name == "DAMPING_PER_S" ? &event.damping
                               : name == "ANGLE_DEG"     ? &event.angleDeg
                               : name == "DELTA_PU"      ? &event.deltaPu
                               : name == "DEPTH_PU"      ? &event.depthPu
                               : name == "RECOVERY_S"    ? &event.recovery
                               : name == "SIGMA_PU"      ? &event.sigmaPu
                               : name == "SIGMA_DEG"     ? &event.sigmaDeg
                               : name == "DELAY_MS"      ? &event.delayMs
                               : name == "GAP_MS"        ? &event.gapMs
                                                         : &event.warn;
        *target = *value;
    }
    // Runs only once every value is in place. The message carries the field name CheckEvent
    // reports, not the upper-case name from the usage text.
    if (const auto problem = CheckEvent(event)) {
        return Error(std::string(problem->field) + ": expected " + problem->expected);
    }
    return {event, {}};
}

std::string EventCommandUsage() {
    std::string usage;
    for (const CommandForm& form : Forms()) {
        usage += "  event " + FormText(form) + "\n";
    }
    return usage;
}

}  // namespace orvane::scenario
