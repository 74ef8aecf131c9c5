/*
 * Converts event times to report numbers and keeps the events sorted by them. The constructor and
 * Fire both end in Place, which numbers each event and inserts it. An insertion can move the
 * storage, so a span taken from Events() must not be kept across Fire.
 */
#include "scenario/Timeline.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvane::scenario {
namespace {

// Seconds typed in a file are decimal; k / rate is binary. A report within a
// nanosecond of an event's instant counts as at it.
constexpr double kGridTolerance = 1e-9;

// Far enough from the int64 limits that index arithmetic never overflows.
constexpr double kReportLimit = 1e15;

// The negated tests also catch NaN, which becomes the lower limit; casting it, or a value beyond
// int64, would be undefined.
std::int64_t ClampReport(double value) {
    if (!(value > -kReportLimit)) {
        return static_cast<std::int64_t>(-kReportLimit);
    }
    if (!(value < kReportLimit)) {
        return static_cast<std::int64_t>(kReportLimit);
    }
    return static_cast<std::int64_t>(value);
}

}  // namespace

Timeline::Timeline(const Scenario& scenario, std::int64_t originUtcNs, std::uint32_t rate)
    : m_seed(scenario.seed), m_origin(originUtcNs), m_rate(rate == 0 ? 1 : rate) {
    for (const Event& event : scenario.events) {
        double seconds = event.at;
        std::int64_t offsetNs = 0;
        if (event.utc) {
            // A difference that does not fit becomes infinity, which ClampReport turns into the
            // upper limit.
            seconds = __builtin_sub_overflow(*event.utc, m_origin, &offsetNs)
                          ? std::numeric_limits<double>::infinity()
                          : static_cast<double>(offsetNs) / 1e9;
        }
        Place(event, ReportAt(seconds));
    }
}

TimedEvent Timeline::Fire(Event event, std::int64_t now) {
    std::int64_t report = now;
    if (event.kind == EventKind::ConfigChange) {
        report += ReportAt(event.warn);
    }
    // The UTC time is dropped so that at, now the exact grid time, is the only one left.
    event.utc.reset();
    event.at = TimeOf(report);
    return Place(std::move(event), report);
}

std::int64_t Timeline::ReportAt(double seconds) const {
    // At 50 reports per second, 0.03 s is 1.5 and gives report 2.
    return ClampReport(std::ceil(seconds * m_rate - kGridTolerance * m_rate));
}

std::int64_t Timeline::NearestReport(double seconds) const {
    return ClampReport(std::floor(seconds * m_rate + 0.5));
}

const TimedEvent& Timeline::Place(Event event, std::int64_t firstReport) {
    const auto id = static_cast<std::uint32_t>(m_placed++);
    // upper_bound lands after equal reports, which keeps them in placement order.
    const auto later = std::upper_bound(
        m_events.begin(), m_events.end(), firstReport,
        [](std::int64_t report, const TimedEvent& timed) { return report < timed.firstReport; });
    return *m_events.insert(later, {std::move(event), firstReport, TimeOf(firstReport), id});
}

}  // namespace orvane::scenario
