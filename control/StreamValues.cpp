/*
 * Turns the bytes of a sent data frame back into named readings, and those readings into one line
 * of text. ReadStreamValues decodes the frame and pairs each decoded value with its name by
 * position in the layout. ValuesText then formats the result, and no state is kept between calls.
 */
#include "control/StreamValues.h"

#include <cmath>
#include <cstdio>
#include <numbers>

#include "wire/DataFrameReader.h"

namespace orvane::control {
namespace {

std::string Fixed(double value, int decimals) {
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

}  // namespace

std::optional<StreamValues> ReadStreamValues(std::int64_t stream,
                                             const SentFrameSlot::Frame& sent) {
    if (sent.bytes.empty() || !sent.layout) {
        return std::nullopt;
    }
    const FrameLayout& layout = *sent.layout;
    const std::optional<DataFrameValues> frame = ReadDataFrame(sent.bytes, layout);
    if (!frame) {
        return std::nullopt;
    }
    StreamValues values;
    values.stream = stream;
    values.soc = frame->soc;
    values.fracsec = frame->fraction;
    // Seconds() divides by this, so a layout with zero here is read as 1.
    values.timeBase = layout.timeBase == 0 ? 1 : layout.timeBase;
    values.timeQuality = frame->nTimeQuality;
    // Names and values match by index, so this loop and those for phasors and analogs stop at the
    // shorter of the two lists; a surplus on either side is left out.
    for (std::size_t k = 0; k < frame->pmus.size() && k < layout.pmus.size(); ++k) {
        const PmuValues& read = frame->pmus[k];
        const PmuLayout& shape = layout.pmus[k];
        PmuReading pmu;
        pmu.station = shape.station;
        pmu.stat = read.wStat;
        pmu.freq = read.fFreq;
        pmu.dfreq = read.fDFreq;
        for (std::size_t p = 0; p < read.phasors.size() && p < shape.phasors.size(); ++p) {
            // Wrapped into -180..180 whatever range the frame carried.
            const double radians =
                std::remainder(static_cast<double>(read.phasors[p].fAngle), 2 * std::numbers::pi);
            // An angle of 3.5 rad arrives here as about -2.7832 and is stored as about -159.46
            // degrees.
            pmu.phasors.push_back({shape.phasors[p].name, read.phasors[p].fMagnitude,
                                   radians * 180 / std::numbers::pi});
        }
        for (std::size_t a = 0; a < read.analogs.size() && a < shape.analogs.size(); ++a) {
            pmu.analogs.push_back({shape.analogs[a].name, read.analogs[a]});
        }
        // Digital words carry no names in a reading, so the list is taken over whole.
        pmu.digitals = read.digitals;
        values.pmus.push_back(std::move(pmu));
    }
    return values;
}

std::string ValuesText(const StreamValues& values) {
    std::string line = Fixed(values.Seconds(), 6);
    for (std::size_t k = 0; k < values.pmus.size(); ++k) {
        const PmuReading& pmu = values.pmus[k];
        // Semicolons part the PMUs, since commas already part the values within one.
        line += (k == 0 ? ", " : "; ") + pmu.station + " freq " + Fixed(pmu.freq, 4) +
                " Hz dfreq " + Fixed(pmu.dfreq, 4) + " Hz/s";
        for (const PhasorReading& phasor : pmu.phasors) {
            line += ", " + phasor.name + " " + Fixed(phasor.magnitude, 2) + " at " +
                    Fixed(phasor.angle, 2) + " deg";
        }
        for (const AnalogReading& analog : pmu.analogs) {
            line += ", " + analog.name + " " + Fixed(analog.value, 3);
        }
        for (const std::uint16_t word : pmu.digitals) {
            char text[24];
            // The longest text, such as ", digital 0xFFFF", takes 16 characters and the closing
            // null.
            std::snprintf(text, sizeof text, ", digital 0x%04X", word);
            line += text;
        }
    }
    return line;
}

}  // namespace orvane::control
