#pragma once

#include <cstdint>

namespace orvane {

// The event-log line for a command a PDC sent (the CMD word of its command
// frame), or null for a command that is not logged this way.
inline const char* CommandLogLine(std::uint16_t cmd) {
    switch (cmd) {
        case 1:
            return "Received Disable Real-time Data command";
        case 2:
            return "Received Enable Real-time Data command";
        case 3:
            return "Received Send Header file command";
        case 4:
            return "Received Send Config-1 file command";
        case 5:
            return "Received Send Config-2 file command";
        case 6:
            return "Received Send Extended frame command";
        default:
            return nullptr;
    }
}

}  // namespace orvane
