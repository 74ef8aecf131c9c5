/*
 * Works out what the planned events do to one report: the faults of its frame, the extra STAT bits
 * of a PMU and the configuration a PMU has by then. Each function walks the timeline's events
 * afresh and keeps nothing between calls, so reports can be asked for in any order and give the
 * same answer. Frame faults apply when any selected PMU is in the stream, while STAT bits and
 * configuration are decided for a single PMU number.
 */
#include "scenario/FaultPlan.h"

#include <algorithm>

#include "model/Stat.h"

namespace orvane::scenario {
namespace {

// With firstReport 100 and a count of 3 this holds for 100, 101 and 102. The first test keeps the
// difference from being negative.
bool CoversReport(const TimedEvent& timed, std::int64_t report) {
    return report >= timed.firstReport &&
           report - timed.firstReport < static_cast<std::int64_t>(timed.event.count);
}

// Listed numbers beyond the stream's PMUs are ignored: 2,9 selects a stream of four PMUs through
// 2, while 9 alone does not.
bool SelectsAnyOf(const Selection& pmus, std::uint32_t pmuCount) {
    if (pmus.all) {
        return pmuCount > 0;
    }
    return std::any_of(pmus.numbers.begin(), pmus.numbers.end(),
                       [pmuCount](std::uint32_t n) { return n >= 1 && n <= pmuCount; });
}

// Within the event's duration; a duration of 0 lasts for good.
bool WithinDuration(const Timeline& timeline, const TimedEvent& timed, std::int64_t report) {
    // The end is exclusive: the report at start plus duration is already outside.
    return report >= timed.firstReport &&
           (timed.event.duration <= 0.0 ||
            report < timeline.ReportAt(timed.start + timed.event.duration));
}

}  // namespace

FrameFaults PlanFrameFaults(const Timeline& timeline, std::int64_t report, std::uint32_t pmuCount) {
    FrameFaults faults;
    bool blockGoesOn = false;  // a coalesce run goes on past this report
    for (const TimedEvent& timed : timeline.Events()) {
        const Event& event = timed.event;
        if (!SelectsAnyOf(event.pmus, pmuCount)) {
            continue;
        }
        // Handled before the CoversReport test because this kind lasts by duration, not by count;
        // its count would otherwise limit it to a few reports.
        if (event.kind == EventKind::TimeQuality) {
            // Events come in the order they begin: the latest one begun wins.
            if (WithinDuration(timeline, timed, report)) {
                faults.timeQuality = event.code;
            }
            continue;
        }
        if (!CoversReport(timed, report)) {
            continue;
        }
        // Events that overlap on a report are merged: flags stay set, size changes add up (+4 and
        // -1 give +3), and the other amounts take the largest. For cutBytes and headBytes, where 0
        // means half the frame, an explicit number therefore wins over the half.
        switch (event.kind) {
            case EventKind::Drop:
                faults.drop = true;
                break;
            case EventKind::Delay:
                faults.delayMs = std::max(faults.delayMs, event.delayMs);
                break;
            case EventKind::Duplicate:
                faults.duplicate = true;
                break;
            case EventKind::Reorder:
                faults.swapWithNext = true;
                break;
            case EventKind::BadCrc:
                faults.corruptCheckWord = true;
                break;
            case EventKind::BadSize:
                faults.sizeDelta += event.sizeDelta;
                break;
            case EventKind::Truncate:
                faults.truncate = true;
                faults.cutBytes = std::max(faults.cutBytes, event.cutBytes);
                break;
            case EventKind::Coalesce:
                faults.framesPerSend = std::max(faults.framesPerSend, event.framesPerSend);
                // False only on the run's last report: with a count of 5 from report 100, report
                // 103 gives 4 < 5 and goes on, 104 gives 5 < 5 and ends. A second run that is
                // still going keeps the block open.
                blockGoesOn = blockGoesOn || report - timed.firstReport + 1 <
                                                 static_cast<std::int64_t>(event.count);
                break;
            case EventKind::Split:
                faults.split = true;
                faults.headBytes = std::max(faults.headBytes, event.headBytes);
                faults.gapMs = std::max(faults.gapMs, event.gapMs);
                break;
            default:
                break;
        }
    }
    faults.closeBlock = faults.framesPerSend != 0 && !blockGoesOn;
    return faults;
}

std::uint16_t PlannedStatBits(const Timeline& timeline, std::int64_t report,
                              std::uint32_t pmuNumber) {
    std::uint16_t bits = 0;
    for (const TimedEvent& timed : timeline.Events()) {
        const Event& event = timed.event;
        if (!event.pmus.Contains(pmuNumber)) {
            continue;
        }
        if (event.kind == EventKind::StatBurst && CoversReport(timed, report)) {
            // Bits of overlapping bursts and warnings are joined, so one event never clears what
            // another set.
            bits |= event.statBits;
        } else if (event.kind == EventKind::ConfigChange && report < timed.firstReport &&
                   report >= timeline.ReportAt(timed.start - event.warn)) {
            bits |= stat::kConfChanged;
        }
    }
    return bits;
}

PlannedConfig PlanConfig(const Timeline& timeline, std::int64_t report, std::uint32_t pmuNumber) {
    PlannedConfig config;
    for (const TimedEvent& timed : timeline.Events()) {
        const Event& event = timed.event;
        if (event.kind != EventKind::ConfigChange || report < timed.firstReport ||
            !event.pmus.Contains(pmuNumber)) {
            continue;
        }
        // Events come in the order they begin, so a later change overrides.
        ++config.changes;
        // Each count is overridden separately. If one change sets 4 phasors and a later one only 2
        // analogs, the result is changes 2, phasors 4, analogs 2.
        config.phasors = event.newPhasors ? event.newPhasors : config.phasors;
        config.analogs = event.newAnalogs ? event.newAnalogs : config.analogs;
        config.digitals = event.newDigitals ? event.newDigitals : config.digitals;
    }
    return config;
}

}  // namespace orvane::scenario
