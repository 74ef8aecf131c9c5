#include "engine/SimulatorDoc.h"

#include "engine/StreamThread.h"

namespace orvane {

CSimulatorDoc* g_pSimulatorDoc = nullptr;

CSimulatorDoc::CSimulatorDoc() : m_pTimerSetup(std::make_unique<CTimerSetup>()) {}

CSimulatorDoc::~CSimulatorDoc() {
    // The thread is stopped before anything that it reads is freed.
    m_bRunning = false;
    m_hQuitEvent.Set();
    if (m_hStreamThread.joinable()) {
        m_hStreamThread.join();
    }
    DeleteAllPMUs();
    if (g_pSimulatorDoc == this) {
        g_pSimulatorDoc = nullptr;
    }
}

bool CSimulatorDoc::OnNewDocument() {
    if (m_bRunning) {
        return true;
    }
    g_pSimulatorDoc = this;
    m_hStreamEvent = std::make_unique<Event>();
    m_bRunning = true;
    m_hStreamThread = std::thread(StreamThreadProc, this);
    m_dwStreamThreadId = m_hStreamThread.get_id();
    return true;
}

void CSimulatorDoc::DeleteAllPMUs() { m_arrPMU.clear(); }

}  // namespace orvane
