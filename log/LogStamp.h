#pragma once

#include <ctime>
#include <string>

namespace orvane {

// The stamp in front of every log line: the local time of `seconds` as
// "MM/dd/yy HH:mm:ss: ", always 19 characters. When the time has no local
// form, the stamp is "Invalid DateTime" with no separator after it.
std::string LogStamp(std::time_t seconds);

}  // namespace orvane
