/*
 * Reads the kernel's real-time clock state through ntp_adjtime and boils its return code and
 * status bits down to a KernelClockState.
 */
#include "platform/KernelClock.h"

#include <sys/timex.h>

namespace orvane {

std::optional<KernelClockState> ReadKernelClock() {
    timex tx{};  // modes 0: reads, changes nothing, needs no privilege
    const int state = ::ntp_adjtime(&tx);
    if (state == -1) {
        return std::nullopt;
    }
    KernelClockState out;
    // Either sign alone, the returned state or the status bit, counts as unsynchronised.
    out.synchronised = state != TIME_ERROR && (tx.status & STA_UNSYNC) == 0;
    out.estimatedErrorUs = tx.esterror;
    out.leapPending = (tx.status & (STA_INS | STA_DEL)) != 0;
    out.leapDelete = (tx.status & STA_DEL) != 0;
    return out;
}

}  // namespace orvane
