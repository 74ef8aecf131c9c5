/*
 * Reads one PMU's recorded values from CSV text into a track and plays that track back at a given
 * time. LoadReplayFile hands the file's bytes to ParseReplayCsv, which converts the fields of each
 * line in the layout's fixed order and throws ReplayError at the first that does not fit.
 * SampleReplay relies on what the parser established: times strictly increase, so no interval is
 * zero, and angles are already unwrapped from row to row. It picks two rows and lets Interpolate
 * blend them.
 */
#include "scenario/Replay.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>

namespace orvane::scenario {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kDegree = std::numbers::pi / 180.0;

struct Field {
    std::string_view text;
    std::size_t column;  // from 1
};

// Keeps the column where each trimmed text begins, for error messages: "1.0, 2" gives "1.0" at
// column 1 and "2" at column 6. An empty line or a trailing comma still yields an empty field, so
// the result is never empty. The texts are views into line.
std::vector<Field> SplitFields(std::string_view line) {
    std::vector<Field> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = line.find(',', start);
        std::string_view text = line.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        std::size_t column = start + 1;
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
            text.remove_prefix(1);
            ++column;
        }
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
            text.remove_suffix(1);
        }
        fields.push_back({text, column});
        if (comma == std::string_view::npos) {
            return fields;
        }
        start = comma + 1;
    }
}

// std::from_chars takes no leading plus, so one is dropped here and a second is refused. The whole
// text must be consumed, which turns down "1.5x", and the finite check turns down "inf" and "nan",
// which from_chars accepts.
std::optional<double> ParseNumber(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() == '+') {
        return std::nullopt;
    }
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// The 32-bit value lets 65536 be seen as too large instead of wrapping to 0. "0x1F" gives 31; a
// bare "0x" is too short for the prefix test and fails as a decimal because the x is left over.
std::optional<std::uint16_t> ParseWord(std::string_view text) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > 0xFFFF) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

class RowReader {
  public:
    RowReader(std::string_view fileName, std::size_t line) : m_fileName(fileName), m_line(line) {}

    [[noreturn]] void Fail(std::size_t column, const std::string& expected) const {
        throw ReplayError(std::string(m_fileName) + ":" + std::to_string(m_line) + ":" +
                          std::to_string(column) + ": " + expected);
    }
    double Number(const Field& field, const std::string& what) const {
        const auto value = ParseNumber(field.text);
        if (!value) {
            Fail(field.column,
                 "expected " + what + " as a number, found \"" + std::string(field.text) + "\"");
        }
        return *value;
    }

  private:
    std::string_view m_fileName;
    std::size_t m_line;
};

// One phasor, one analog and one digital make 1 + 2 + 2 + 1 + 1 = 7 columns.
std::size_t ColumnCount(const ReplayLayout& layout) {
    return 1 + 2 * std::size_t{layout.phasors} + 2 + layout.analogs + layout.digitals;
}

// Blends a into b, fraction 0 giving a. The vectors in out must already have the layout's sizes,
// since elements are assigned by index. wrapAngles is for two rows that were not unwrapped against
// each other.
void Interpolate(const ReplayRow& a, const ReplayRow& b, double fraction, bool wrapAngles,
                 PmuSample& out) {
    const auto mix = [fraction](double x, double y) { return x + fraction * (y - x); };
    for (std::size_t p = 0; p < a.magnitudes.size(); ++p) {
        out.phasors[p].magnitude = mix(a.magnitudes[p], b.magnitudes[p]);
        const double next = wrapAngles ? NearestTurn(a.angles[p], b.angles[p]) : b.angles[p];
        // Unwrapped angles can grow by many turns, so the result is brought back to between -pi
        // and pi.
        out.phasors[p].angle = std::remainder(mix(a.angles[p], next), kTwoPi);
    }
    out.freq = mix(a.freq, b.freq);
    out.dfreq = mix(a.dfreq, b.dfreq);
    for (std::size_t i = 0; i < a.analogs.size(); ++i) {
        out.analogs[i] = mix(a.analogs[i], b.analogs[i]);
    }
    std::copy(a.digitals.begin(), a.digitals.end(), out.digitals.begin());
}

}  // namespace

double NearestTurn(double previous, double angle) {
    // With 350 degrees before and 10 now, -340 / 360 rounds to -1 turn, so 10 becomes 370 and the
    // step is 20 degrees.
    return angle - kTwoPi * std::round((angle - previous) / kTwoPi);
}

std::string ReplayHeader(const ReplayLayout& layout) {
    std::string header = "time";
    for (int p = 1; p <= layout.phasors; ++p) {
        header += ",PH" + std::to_string(p) + "_MAG,PH" + std::to_string(p) + "_ANG_DEG";
    }
    header += ",FREQ,DFREQ";
    for (int a = 1; a <= layout.analogs; ++a) {
        header += ",AN" + std::to_string(a);
    }
    for (int d = 1; d <= layout.digitals; ++d) {
        header += ",DG" + std::to_string(d);
    }
    return header;
}

ReplayTrack ParseReplayCsv(std::string_view text, std::string_view fileName,
                           const ReplayLayout& layout) {
    ReplayTrack track;
    track.layout = layout;
    const std::size_t columns = ColumnCount(layout);
    std::size_t lineNumber = 0;
    bool first = true;
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        const std::size_t content = line.find_first_not_of(" \t");
        if (content == std::string_view::npos || line[content] == '#') {
            continue;
        }
        std::vector<Field> fields = SplitFields(line);
        // Only the first line with content may be a header. A later line whose first field is not
        // a number is read as a row and fails.
        const bool header = first && !ParseNumber(fields[0].text);
        first = false;
        if (header) {
            continue;
        }
        RowReader reader(fileName, lineNumber);
        if (fields.size() != columns) {
            reader.Fail(fields.size() > columns ? fields[columns].column : line.size() + 1,
                        "expected " + std::to_string(columns) + " fields (" + ReplayHeader(layout) +
                            "), found " + std::to_string(fields.size()));
        }
        ReplayRow row;
        std::size_t f = 0;
        row.time = reader.Number(fields[f++], "the time in seconds");
        // SampleReplay divides by the gap between neighbouring rows, so equal times are refused
        // along with falling ones.
        if (!track.rows.empty() && !(row.time > track.rows.back().time)) {
            reader.Fail(fields[0].column, "expected a time after the previous row's");
        }
        for (int p = 1; p <= layout.phasors; ++p) {
            const Field& magnitudeField = fields[f++];
            const double magnitude =
                reader.Number(magnitudeField, "phasor " + std::to_string(p) + "'s magnitude");
            if (magnitude < 0.0) {
                reader.Fail(magnitudeField.column,
                            "expected a magnitude of 0 or more for phasor " + std::to_string(p));
            }
            row.magnitudes.push_back(magnitude);
            double angle =
                reader.Number(fields[f++], "phasor " + std::to_string(p) + "'s angle in degrees") *
                kDegree;
            if (!track.rows.empty()) {
                // The previous row's angle is itself unwrapped, so turns add up: 170, -170 and
                // -150 degrees are stored as 170, 190 and 210, in radians.
                angle = NearestTurn(track.rows.back().angles[p - 1], angle);
            }
            row.angles.push_back(angle);
        }
        row.freq = reader.Number(fields[f++], "FREQ in Hz");
        row.dfreq = reader.Number(fields[f++], "DFREQ in Hz/s");
        for (int a = 1; a <= layout.analogs; ++a) {
            row.analogs.push_back(reader.Number(fields[f++], "analog value " + std::to_string(a)));
        }
        for (int d = 1; d <= layout.digitals; ++d) {
            const Field& field = fields[f++];
            const auto word = ParseWord(field.text);
            if (!word) {
                reader.Fail(field.column, "expected digital word " + std::to_string(d) +
                                              " from 0 to 65535 (or 0x0000 to 0xFFFF), found \"" +
                                              std::string(field.text) + "\"");
            }
            row.digitals.push_back(*word);
        }
        track.rows.push_back(std::move(row));
    }
    if (track.rows.empty()) {
        throw ReplayError(std::string(fileName) + ":" + std::to_string(lineNumber + 1) +
                          ":1: expected at least one row of values");
    }
    return track;
}

ReplayTrack LoadReplayFile(const std::string& path, const ReplayLayout& layout) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw ReplayError(path + ": cannot be opened");
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        throw ReplayError(path + ": cannot be read");
    }
    // An empty file arrives as empty text and gets the parser's error. The track holds copies, so
    // nothing points into the temporary string afterwards.
    return ParseReplayCsv(text.str(), path, layout);
}

void SampleReplay(const ReplayTrack& track, double t, bool loop, PmuSample& out) {
    const ReplayLayout& layout = track.layout;
    out.phasors.resize(layout.phasors);
    out.analogs.resize(layout.analogs);
    out.digitals.resize(layout.digitals);
    const std::vector<ReplayRow>& rows = track.rows;
    if (rows.empty()) {
        return;
    }
    if (!std::isfinite(t)) {
        t = 0.0;
    }
    const double first = rows.front().time;
    const double length = rows.back().time - first;
    // Rows at 0, 1 and 2 s have length 2 and period 3. Then t = 7.5 becomes 1.5, while t = 8.5
    // becomes 2.5, halfway from the last row to the first. Rounding down also brings negative
    // times into range: -0.5 becomes 2.5. A single row has no interval to repeat and is simply
    // held.
    if (loop && rows.size() > 1) {
        const double period = length + (rows.back().time - rows[rows.size() - 2].time);
        t -= std::floor(t / period) * period;
        if (t > length) {
            // The first row's angle was not unwrapped against the last one's, so this seam needs
            // the short way round.
            Interpolate(rows.back(), rows.front(), (t - length) / (period - length), true, out);
            return;
        }
    }
    t = std::clamp(t, 0.0, length);
    const double recorded = first + t;
    // The last row at or before the recorded time.
    const auto after =
        std::upper_bound(rows.begin(), rows.end(), recorded,
                         [](double time, const ReplayRow& row) { return time < row.time; });
    // recorded is not below the first row's time, so upper_bound passes at least one row and the
    // subtraction cannot go below 0.
    const std::size_t i = static_cast<std::size_t>(after - rows.begin()) - 1;
    if (i + 1 >= rows.size()) {
        Interpolate(rows[i], rows[i], 0.0, false, out);
        return;
    }
    const double fraction = (recorded - rows[i].time) / (rows[i + 1].time - rows[i].time);
    Interpolate(rows[i], rows[i + 1], fraction, false, out);
}

}  // namespace orvane::scenario
