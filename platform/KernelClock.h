#pragma once

#include <cstdint>
#include <optional>

namespace orvane {

// What the kernel says of its own real-time clock (ntp_adjtime, read only).
struct KernelClockState {
    bool synchronised = false;          // neither STA_UNSYNC nor TIME_ERROR
    std::int64_t estimatedErrorUs = 0;  // esterror
    bool leapPending = false;           // an inserted or deleted second at the day's end
    bool leapDelete = false;            // the pending second is deleted, not inserted

    bool operator==(const KernelClockState&) const = default;
};

// The kernel's clock state, or nothing when it cannot be read.
std::optional<KernelClockState> ReadKernelClock();

}  // namespace orvane
