#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "scenario/Event.h"

namespace orvane::scenario {

// An event placed on the report grid: it takes effect from report firstReport
// on, at firstReport / rate seconds after the origin.
struct TimedEvent {
    Event event;
    std::int64_t firstReport = 0;  // negative when it lies before the origin
    double start = 0.0;            // seconds after the origin
    std::uint32_t id = 0;          // order of placement, never reused
};

// The events of a scenario resolved against one stream: the origin is the UTC
// time stamp of the first report after data on (report 0), and report n carries
// the time stamp origin + n / rate. Events between two reports take effect at
// the later one, so every consumer agrees on the report where an event begins.
// Not shared between threads: the owner hands a copy to the streaming thread.
class Timeline {
  public:
    // rate is the stream's reports per second; 0 is taken as 1 so that no
    // division by zero can follow from it.
    Timeline(const Scenario& scenario, std::int64_t originUtcNs, std::uint32_t rate);

    // Places an event fired by hand at report now; a configuration change
    // happens after its warning, so the warning can still come first. Returns
    // the event as placed.
    TimedEvent Fire(Event event, std::int64_t now);

    // In the order they take effect; events of the same report in the order
    // they were placed.
    std::span<const TimedEvent> Events() const { return m_events; }
    std::uint64_t Seed() const { return m_seed; }
    std::uint32_t Rate() const { return m_rate; }
    std::int64_t OriginUtcNs() const { return m_origin; }

    double TimeOf(std::int64_t report) const { return static_cast<double>(report) / m_rate; }
    // The first report at or after the given seconds from the origin.
    std::int64_t ReportAt(double seconds) const;
    // The report nearest to the given seconds from the origin.
    std::int64_t NearestReport(double seconds) const;

  private:
    const TimedEvent& Place(Event event, std::int64_t firstReport);

    std::vector<TimedEvent> m_events;
    std::uint64_t m_seed;
    std::size_t m_placed = 0;
    std::int64_t m_origin;
    std::uint32_t m_rate;
};

}  // namespace orvane::scenario
