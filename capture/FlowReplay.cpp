/*
 * Turns a CapturedFlow into a FlowReplay: captured data frames, each with a report number and a
 * delay, and the configuration they follow. PrepareReplay merges good and bad-CHK frames into
 * capture order and numbers them in one pass; a second pass sets the delays, since the smallest
 * lateness is known only after the first. RestampFrame then gives a captured frame a new time
 * without hiding a wrong CHK, and DescribeReplay puts the counts into one line.
 */
#include "capture/FlowReplay.h"

#include <algorithm>
#include <limits>

#include "capture/ConfigReader.h"
#include "engine/Frame.h"
#include "engine/StreamThread.h"

namespace orvane::capture {
namespace {

constexpr std::int64_t kNsPerSecond = 1000000000;

// The products are taken in 64 bits and fit for any SOC: soc 10, fraction 500000 and TIME_BASE
// 1000000 give 10500000000. The max keeps a TIME_BASE of 0 from dividing by zero.
std::int64_t StampNs(std::span<const std::uint8_t> f, std::uint32_t timeBase) {
    const std::uint32_t fraction = frame::GetU32(f.data() + frame::kFracSecOffset) & 0x00FFFFFFu;
    return std::int64_t{frame::GetU32(f.data() + frame::kSocOffset)} * kNsPerSecond +
           std::int64_t{fraction} * kNsPerSecond / std::max(timeBase, 1u);
}

// PMUs and channels keep the layout's order. Each phasor is put on kPhaseA whatever its name, and
// digitals get only the right number of default entries.
std::vector<PmuDescription> DescribePmus(const FrameLayout& layout) {
    std::vector<PmuDescription> pmus;
    for (const PmuLayout& p : layout.pmus) {
        PmuDescription d;
        d.station = p.station;
        d.idCode = p.idCode;
        d.format = p.format;
        d.nominalFreq = p.nominalFreq;
        d.cfgCnt = p.cfgCnt;
        for (const PhasorLayout& phasor : p.phasors) {
            d.phasors.push_back({phasor.name, phasor.type, component::kPhaseA, phasor.unit});
        }
        for (const AnalogLayout& analog : p.analogs) {
            d.analogs.push_back({analog.name, {0, analog.factor}});
        }
        d.digitals.resize(p.digitals);
        pmus.push_back(std::move(d));
    }
    return pmus;
}

std::string Plural(std::uint64_t n, const std::string& one, const std::string& many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::optional<FlowReplay> PrepareReplay(const CapturedFlow& flow, const ReplayOptions& options) {
    // The frames in capture order: the good ones with those of a wrong CHK
    // between them where they came.
    struct Candidate {
        const CapturedFrame* frame;
        bool chkGood;
    };
    std::vector<Candidate> candidates;
    std::size_t bad = 0;
    // A bad frame's after is the number of good ones before it: with after 2 it goes between
    // dataFrames[1] and dataFrames[2]. The loop runs one past the last good frame to take the bad
    // ones at the end.
    for (std::size_t i = 0; i <= flow.dataFrames.size(); ++i) {
        for (; bad < flow.badChkDataFrames.size() && flow.badChkDataFrames[bad].after <= i; ++bad) {
            candidates.push_back({&flow.badChkDataFrames[bad], false});
        }
        if (i < flow.dataFrames.size()) {
            candidates.push_back({&flow.dataFrames[i], true});
        }
    }
    if (candidates.empty()) {
        return std::nullopt;
    }
    // The first frame decides the configuration, even if it is damaged. The index is valid because
    // FlowBuilder fills these two lists only once a configuration exists.
    const std::size_t configIndex = candidates.front().frame->config;
    const FlowConfig& config = flow.configs[configIndex];

    FlowReplay replay;
    replay.name = FlowText(flow);
    replay.idCode = flow.idCode;
    replay.version = config.content.layout.version;
    replay.dataRate = config.content.dataRate;
    replay.layout = config.content.layout;
    replay.layout.idCode = flow.idCode;
    replay.pmus = DescribePmus(replay.layout);
    if (config.type == frame::FrameType::Config2) {
        replay.config2 = config.bytes;
        replay.config3 = flow.config3;
    } else {
        replay.config3 = config.bytes;
    }
    replay.header = flow.header;
    ReplayCounts& counts = replay.counts;
    counts.beforeConfig = flow.earlyDataFrames.size();

    const std::uint32_t timeBase = replay.layout.timeBase;
    std::optional<std::int64_t> base;         // Keep: the report of the stamps that replays at 0
    std::optional<std::int64_t> lastStamped;  // the report the last good frame's stamp gives
    // Starting at -1 puts the first frame on report 0.
    std::int64_t previous = -1;               // the report the last frame replays at
    std::int64_t previousStamp = std::numeric_limits<std::int64_t>::min();
    std::int64_t previousLate = 0;
    for (const Candidate& c : candidates) {
        const CapturedFrame& f = *c.frame;
        if (f.config != configIndex) {
            ++counts.otherConfig;
            continue;
        }
        const bool damaged = !c.chkGood || !f.sizeMatches;
        // Counted before the skip, so both modes tell what was found; a frame with both faults is
        // in both counts.
        counts.badChk += c.chkGood ? 0 : 1;
        counts.sizeMismatch += f.sizeMatches ? 0 : 1;
        if (damaged && options.faults == ReplayFaults::Skip) {
            continue;
        }
        // A damaged frame's stamp is not to be trusted: it follows the frame
        // before it.
        std::int64_t report = previous + 1;
        std::int64_t lateNs = previousLate;
        if (!damaged) {
            const std::int64_t stampNs = StampNs(f.bytes, timeBase);
            lateNs = f.timeNs - stampNs;
            const std::optional<std::int64_t> stamped =
                ReportIndex(frame::GetU32(f.bytes.data() + frame::kSocOffset),
                            frame::GetU32(f.bytes.data() + frame::kFracSecOffset) & 0x00FFFFFFu,
                            timeBase, replay.dataRate);
            // Under Keep such a frame still takes the next report, but sets neither base nor
            // lastStamped.
            if (stampNs <= previousStamp) {
                ++counts.outOfOrder;
                if (options.faults == ReplayFaults::Skip) {
                    continue;
                }
            } else if (stamped) {
                if (!base) {
                    // The first good frame with a report fixes the origin: if a damaged frame
                    // holds report 0 and this one, on 1, is stamped 1001, base is 1000.
                    base = *stamped - report;
                }
                // Kept, a gap holds its place in the replay; skipped, it is
                // the reports missing between two good frames.
                const std::int64_t skipped = options.faults == ReplayFaults::Keep
                                                 ? *stamped - *base - report
                                                 : (lastStamped ? *stamped - *lastStamped - 1 : 0);
                // Keep: with base 1000, a stamp of 1003 due on report 2 skips 1 and moves to 3.
                // Skip: a stamp of 1003 after 1000 counts 2 missed but stays on the next report. A
                // negative value, as after a repeated stamp has used up a report, changes nothing.
                if (skipped > 0) {
                    ++counts.gaps;
                    counts.missedReports += static_cast<std::uint64_t>(skipped);
                    if (options.faults == ReplayFaults::Keep) {
                        report += skipped;
                    }
                }
                lastStamped = stamped;
            }
            // The highest stamp is kept: with 5, 3, 4 both 3 and 4 count as out of order.
            previousStamp = std::max(previousStamp, stampNs);
        }
        replay.frames.push_back({f.bytes, report, lateNs});
        previous = report;
        previousLate = lateNs;
    }
    if (replay.frames.empty()) {
        return std::nullopt;
    }
    counts.frames = replay.frames.size();
    replay.reports = replay.frames.back().report + 1;
    // Captured spacing: each frame as much later than its instant as it was
    // captured, beyond the earliest of them.
    std::int64_t earliest = std::numeric_limits<std::int64_t>::max();
    // Subtracting the smallest lateness removes a constant offset between the capture's clock and
    // the stamps: 30, 45 and 32 ms become 0, 15 and 2.
    for (const ReplayFrame& f : replay.frames) {
        earliest = std::min(earliest, f.lateNs);
    }
    for (ReplayFrame& f : replay.frames) {
        f.lateNs = options.timing == ReplayTiming::Captured ? f.lateNs - earliest : 0;
        replay.maxLateNs = std::max(replay.maxLateNs, f.lateNs);
    }
    return replay;
}

std::size_t RestampFrame(std::span<const std::uint8_t> f, std::uint32_t soc, std::uint32_t fraction,
                         std::span<std::uint8_t> out) {
    std::copy(f.begin(), f.end(), out.begin());
    // A frame too short for a header and CHK has no full stamp to replace and goes out as copied.
    if (f.size() < frame::kHeaderSize + frame::kChkSize) {
        return f.size();
    }
    const std::size_t body = f.size() - frame::kChkSize;
    // IEEE C37.118: CHK covers every byte before it.
    const std::uint16_t error = frame::GetU16(f.data() + body) ^ frame::ComputeCRC(f.first(body));
    frame::PutU32(out.data() + frame::kSocOffset, soc);
    const std::uint32_t quality = frame::GetU32(f.data() + frame::kFracSecOffset) & 0xFF000000u;
    frame::PutU32(out.data() + frame::kFracSecOffset, quality | (fraction & 0x00FFFFFFu));
    // The CRC is taken over out, so both stamp fields must be written first. error is 0 for a
    // right CHK; a stored 0x1235 where 0x1234 is computed gives 0x0001, and a new CRC of 0xABCD is
    // then written as 0xABCC.
    frame::PutU16(out.data() + body, frame::ComputeCRC(out.first(body)) ^ error);
    return f.size();
}

// The options must be those given to PrepareReplay: the counts do not record the mode, and only
// the wording here tells a kept gap from a closed one.
std::string DescribeReplay(const FlowReplay& r, const ReplayOptions& options) {
    const ReplayCounts& c = r.counts;
    const std::string rate = DataRateText(static_cast<std::int16_t>(r.dataRate));
    std::string text = r.name + ": IDCODE " + std::to_string(r.idCode) + ", " +
                       (r.version == frame::kVersion2011 ? "2011" : "2005") + ", " +
                       Plural(r.layout.pmus.size(), "PMU", "PMUs") + ", " + rate + ", " +
                       Plural(c.frames, "data frame", "data frames") + " over " +
                       Plural(static_cast<std::uint64_t>(r.reports), "report", "reports");
    const bool keep = options.faults == ReplayFaults::Keep;
    const std::string kept = keep ? " kept" : " skipped";
    if (c.badChk > 0) {
        text += "; " + std::to_string(c.badChk) + " bad CHK" + kept;
    }
    if (c.sizeMismatch > 0) {
        text += "; " + Plural(c.sizeMismatch, "frame", "frames") + " of a wrong size" + kept;
    }
    if (c.gaps > 0) {
        text += "; " + Plural(c.gaps, "gap", "gaps") + " of " +
                Plural(c.missedReports, "report", "reports") + (keep ? " kept" : " closed");
    }
    if (c.outOfOrder > 0) {
        text += "; " + Plural(c.outOfOrder, "frame", "frames") + " out of order" +
                (keep ? " sent in capture order" : " skipped");
    }
    if (c.otherConfig > 0) {
        text += "; " + Plural(c.otherConfig, "frame", "frames") +
                " under a later configuration not replayed";
    }
    if (c.beforeConfig > 0) {
        text += "; " + Plural(c.beforeConfig, "frame", "frames") +
                " before any configuration not replayed";
    }
    return text;
}

}  // namespace orvane::capture
