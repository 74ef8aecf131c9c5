/*
 * Turns one flow of a capture into replay tracks, one for each requested PMU. ChooseFlow settles
 * the flow, then the requests are checked against the configuration of the first data frame of the
 * right size, so a bad request fails before any frame is decoded. A single pass then decodes the
 * frames and appends a row to each track still running, all sharing one clock that starts at the
 * first decoded frame. Problems with the flow or the requests leave as scenario::ReplayError, with
 * messages meant for the user.
 */
#include "capture/CaptureTrack.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "wire/DataFrameReader.h"

namespace orvane::capture {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// The first four bytes of each kind of file, as they lie in the file.
constexpr std::array<std::array<std::uint8_t, 4>, 5> kMagics = {{
    {0xD4, 0xC3, 0xB2, 0xA1},  // pcap, microseconds, little-endian
    {0xA1, 0xB2, 0xC3, 0xD4},  // pcap, microseconds, big-endian
    {0x4D, 0x3C, 0xB2, 0xA1},  // pcap, nanoseconds, little-endian
    {0xA1, 0xB2, 0x3C, 0x4D},  // pcap, nanoseconds, big-endian
    {0x0A, 0x0D, 0x0D, 0x0A},  // pcapng section header block, either order
}};

// The leading number is the index a user can give back as the flow. The IDCODE goes inside the
// brackets, as in "(TCP, IDCODE 7)".
std::string FlowText(const CapturedFlow& flow, std::size_t index) {
    return std::to_string(index) + " " +
           capture::FlowText(flow, ", IDCODE " + std::to_string(flow.idCode));
}

std::string CountsText(const scenario::ReplayLayout& layout) {
    return "PHNMR " + std::to_string(layout.phasors) + ", ANNMR " + std::to_string(layout.analogs) +
           ", DGNMR " + std::to_string(layout.digitals);
}

// The casts lose nothing: the configuration readers size these lists from 16-bit fields.
scenario::ReplayLayout CountsOf(const PmuLayout& pmu) {
    return {static_cast<std::uint16_t>(pmu.phasors.size()),
            static_cast<std::uint16_t>(pmu.analogs.size()),
            static_cast<std::uint16_t>(pmu.digitals)};
}

// Returns an index whose flow has at least one data frame, though perhaps none of the right size;
// CaptureTracks checks that itself.
std::size_t ChooseFlow(const CaptureContents& contents, const std::string& name,
                       std::optional<std::size_t> flow) {
    const std::vector<CapturedFlow>& flows = contents.flows;
    if (flow) {
        if (*flow >= flows.size()) {
            throw scenario::ReplayError(name + ": there is no flow " + std::to_string(*flow) +
                                        ", the capture has " + std::to_string(flows.size()) +
                                        " (from 0)");
        }
        if (flows[*flow].dataFrames.empty()) {
            throw scenario::ReplayError(name + ": flow " + std::to_string(*flow) +
                                        " carries no data frames after a configuration");
        }
        return *flow;
    }
    std::vector<std::size_t> withData;
    for (std::size_t i = 0; i < flows.size(); ++i) {
        if (!flows[i].dataFrames.empty()) {
            withData.push_back(i);
        }
    }
    if (withData.empty()) {
        throw scenario::ReplayError(name + ": no flow carries data frames after a configuration");
    }
    // Several candidates are an error rather than a silent pick, and the message lists each with
    // its index so that the user can name one.
    if (withData.size() > 1) {
        // The list is what the file holds: after ", found" so that a remote
        // client's copy of the message can be cut there.
        std::string list;
        for (const std::size_t i : withData) {
            list += (list.empty() ? "" : ", ") + FlowText(flows[i], i);
        }
        throw scenario::ReplayError(name + ": " + std::to_string(withData.size()) +
                                    " flows carry data frames, name one with \"flow\", found \"" +
                                    list + "\"");
    }
    return withData.front();
}

}  // namespace

bool LooksLikeCapture(std::span<const std::uint8_t> head) {
    // Besides being too short to tell, a shorter head would let the comparison below read past its
    // end, as the magic's length sets how far it goes.
    if (head.size() < 4) {
        return false;
    }
    for (const auto& magic : kMagics) {
        if (std::equal(magic.begin(), magic.end(), head.begin())) {
            return true;
        }
    }
    return false;
}

// Lets replay code handle one exception type; the message passes through unchanged.
CaptureContents ReadReplayCapture(const std::string& path) {
    try {
        return ReadCapture(path);
    } catch (const CaptureError& error) {
        throw scenario::ReplayError(error.what());
    }
}

std::vector<scenario::ReplayTrack> CaptureTracks(const CaptureContents& contents,
                                                 const std::string& name,
                                                 std::optional<std::size_t> flowIndex,
                                                 std::span<const TrackRequest> requests) {
    const std::size_t index = ChooseFlow(contents, name, flowIndex);
    const CapturedFlow& flow = contents.flows[index];
    const std::string flowName = name + ": flow " + std::to_string(index);

    // Frames of another size than their configuration's cannot be walked by it.
    std::size_t first = 0;
    // Also finds the configuration the requests are judged by: if frames 0 and 1 have the wrong
    // size, it is the one governing frame 2, which need not be the flow's first.
    while (first < flow.dataFrames.size() && !flow.dataFrames[first].sizeMatches) {
        ++first;
    }
    if (first == flow.dataFrames.size()) {
        throw scenario::ReplayError(flowName +
                                    " has no data frame of the size its configuration gives");
    }
    const ConfigContent& opening = flow.configs[flow.dataFrames[first].config].content;
    for (const TrackRequest& request : requests) {
        // PMUs count from 1, so 0 is refused here; this is what makes the subtraction of 1 below
        // valid.
        if (request.sourcePmu < 1 || request.sourcePmu > opening.layout.pmus.size()) {
            throw scenario::ReplayError(
                flowName + ": its configuration has " + std::to_string(opening.layout.pmus.size()) +
                (opening.layout.pmus.size() == 1 ? " PMU" : " PMUs") + ", no PMU " +
                std::to_string(request.sourcePmu) + " to replay into PMU " +
                std::to_string(request.replacedPmu) + " (choose one with \"source_pmu\")");
        }
        const scenario::ReplayLayout counts = CountsOf(opening.layout.pmus[request.sourcePmu - 1]);
        // The counts must agree, since rows are copied channel by channel with no mapping between
        // the two PMUs.
        if (counts != request.layout) {
            throw scenario::ReplayError(flowName + ": PMU " + std::to_string(request.sourcePmu) +
                                        " has " + CountsText(counts) + ", and PMU " +
                                        std::to_string(request.replacedPmu) +
                                        " that replays it has " + CountsText(request.layout));
        }
    }

    std::vector<scenario::ReplayTrack> tracks(requests.size());
    // Parallel to requests and tracks. Once set, an entry stays set, so a track has no hole in it
    // even if a later configuration brings the old counts back.
    std::vector<bool> ended(requests.size(), false);
    for (std::size_t r = 0; r < requests.size(); ++r) {
        tracks[r].layout = requests[r].layout;
    }
    // The layout as the data frames carry it: a 2005 device's configuration
    // may answer with the IDCODE of the command rather than its own.
    FrameLayout layout;
    // One past the last valid index, so the first frame is sure to load its layout.
    std::size_t layoutConfig = flow.configs.size();
    bool kept = false;  // a frame has given rows; its stamp is lastTime
    std::uint32_t startSoc = 0;
    double startFraction = 0.0;
    double lastTime = 0.0;
    for (std::size_t f = first; f < flow.dataFrames.size(); ++f) {
        const CapturedFrame& frame = flow.dataFrames[f];
        if (!frame.sizeMatches) {
            continue;
        }
        if (frame.config != layoutConfig) {
            layoutConfig = frame.config;
            layout = flow.configs[layoutConfig].content.layout;
            layout.idCode = flow.idCode;
            layout.version = flow.version;
            for (std::size_t r = 0; r < requests.size(); ++r) {
                const std::uint16_t source = requests[r].sourcePmu;
                // The order matters: the PMU number is tested before it is used as an index, as a
                // new configuration may hold fewer PMUs.
                ended[r] = ended[r] || source > layout.pmus.size() ||
                           CountsOf(layout.pmus[source - 1]) != requests[r].layout;
            }
        }
        // Nothing more can be added once every track has ended. With no requests the list is
        // empty, so the loop stops at once and no tracks are returned.
        if (std::find(ended.begin(), ended.end(), false) == ended.end()) {
            break;
        }
        const std::optional<DataFrameValues> values = ReadDataFrame(frame.bytes, layout);
        // A frame that cannot be decoded is passed over without ending the tracks; a zero time
        // base would make the division below meaningless.
        if (!values || layout.timeBase == 0) {
            continue;
        }
        // Worked out for each frame because a new configuration may change the time base. With a
        // base of 1000000, a fraction of 500000 is 0.5 s.
        const double fraction = static_cast<double>(values->fraction) / layout.timeBase;
        if (!kept) {
            startSoc = values->soc;
            startFraction = fraction;
        }
        // Seconds and fractions are subtracted apart, so the large second count does not eat into
        // the fraction's precision. From 100 s + 0.9 to 101 s + 0.1 gives 1 - 0.8 = 0.2.
        // Converting to double first keeps a stamp before the start negative instead of wrapping.
        const double time = (static_cast<double>(values->soc) - static_cast<double>(startSoc)) +
                            (fraction - startFraction);
        // Keeps the times of a track strictly rising: stamps at 0, 0.02, 0.02 and 0.04 give three
        // rows. The first decoded frame passes at time 0.
        if (kept && !(time > lastTime)) {
            continue;
        }
        kept = true;
        lastTime = time;
        for (std::size_t r = 0; r < requests.size(); ++r) {
            if (ended[r]) {
                continue;
            }
            const PmuValues& pmu = values->pmus[requests[r].sourcePmu - 1];
            std::vector<scenario::ReplayRow>& rows = tracks[r].rows;
            scenario::ReplayRow row;
            row.time = time;
            for (std::size_t p = 0; p < pmu.phasors.size(); ++p) {
                row.magnitudes.push_back(pmu.phasors[p].fMagnitude);
                const double angle = pmu.phasors[p].fAngle;
                // The first angle is folded to within half a turn of zero: 6.0 becomes about
                // -0.283. Later ones are placed relative to the previous row's angle, so passing
                // half a turn need not show as a jump. Index p is valid in that row because a
                // track ends when its counts change.
                row.angles.push_back(rows.empty()
                                         ? std::remainder(angle, kTwoPi)
                                         : scenario::NearestTurn(rows.back().angles[p], angle));
            }
            row.freq = pmu.fFreq;
            row.dfreq = pmu.fDFreq;
            row.analogs.assign(pmu.analogs.begin(), pmu.analogs.end());
            row.digitals = pmu.digitals;
            rows.push_back(std::move(row));
        }
    }
    // A single empty track fails the whole call, so a caller gets at least one row for every
    // request.
    for (const scenario::ReplayTrack& track : tracks) {
        if (track.rows.empty()) {
            throw scenario::ReplayError(flowName + ": no data frame could be read");
        }
    }
    return tracks;
}

}  // namespace orvane::capture
