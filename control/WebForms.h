#pragma once

#include <string>

#include "control/ControlTarget.h"
#include "control/Controller.h"

namespace orvane::control {

// A reply as the JSON API answers it: {"ok": true, "answer": the line's
// text, and the figures it carries ("status", "figures" with "rate", "stat",
// "values": the time stamp, then per PMU its FREQ, DFREQ and each phasor's
// magnitude and angle in degrees)},
// or {"ok": false, "error": what is wrong}.
std::string ReplyJson(const Reply& reply);

// The process's figures in the Prometheus text format (version 0.0.4): per
// stream and in total, with # HELP and # TYPE lines.
std::string MetricsText(ControlTarget& target);

// The lateness of frames as a Prometheus histogram, in seconds.
std::string LatenessMetric(const LatenessHistogram::Snapshot& lateness);

}  // namespace orvane::control
