#include "engine/StreamThread.h"

#include "engine/SimulatorDoc.h"

namespace orvane {

std::uint32_t StreamThreadProc(CSimulatorDoc* pDoc) {
    constexpr std::uint32_t kIdlePassMs = 1000;
    while (pDoc->m_bRunning) {
        if (pDoc->m_hQuitEvent.Wait(kIdlePassMs)) {
            continue;  // woken for shut-down: the loop test ends the thread
        }
        pDoc->m_hStreamEvent->Set();
    }
    return 0;
}

}  // namespace orvane
