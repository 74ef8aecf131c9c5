#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "scenario/SignalModel.h"

namespace orvane::scenario {

// A replay file that cannot be used; what() reads "FILE:LINE:COLUMN: ..." with
// what was expected there.
class ReplayError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// How many values of each sort one PMU's rows carry.
struct ReplayLayout {
    std::uint16_t phasors = 0;
    std::uint16_t analogs = 0;
    std::uint16_t digitals = 0;
    bool operator==(const ReplayLayout&) const = default;
};

struct ReplayRow {
    double time = 0.0;  // seconds
    std::vector<double> magnitudes;
    std::vector<double> angles;  // radians, unwrapped along the rows
    double freq = 0.0;
    double dfreq = 0.0;
    std::vector<double> analogs;
    std::vector<std::uint16_t> digitals;
};

// Recorded values of one PMU, rows in strictly increasing time.
struct ReplayTrack {
    ReplayLayout layout;
    std::vector<ReplayRow> rows;
};

// Reads a CSV file of recorded values. Each row: time in seconds, then for each
// phasor its magnitude and its angle in degrees, then FREQ (Hz), DFREQ (Hz/s),
// each analog value, each digital word (0 to 65535, decimal or 0x hex).
// Fields are separated by commas; blanks around them, blank lines and lines
// starting with # are ignored, and so is a first line that does not start with
// a number (a header). fileName only appears in error messages.
ReplayTrack ParseReplayCsv(std::string_view text, std::string_view fileName,
                           const ReplayLayout& layout);
ReplayTrack LoadReplayFile(const std::string& path, const ReplayLayout& layout);

// The angle moved by whole turns to lie within half a turn of previous: how the
// angles of a track are unwrapped from row to row, whatever file they came from.
double NearestTurn(double previous, double angle);

// The header line that names the columns of a layout, e.g.
// "time,PH1_MAG,PH1_ANG_DEG,FREQ,DFREQ,AN1,DG1".
std::string ReplayHeader(const ReplayLayout& layout);

// The track's values t seconds after data on (the first row plays at t = 0),
// interpolated linearly between rows for magnitudes, angles (the short way
// round), FREQ, DFREQ and analog values; digital words hold their row's value.
// Once: before the first row and after the last the values stay at them. In a
// loop the first row follows the last one a last row interval later.
void SampleReplay(const ReplayTrack& track, double t, bool loop, PmuSample& out);

}  // namespace orvane::scenario
