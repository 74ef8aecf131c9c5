#include "engine/SimulatorDoc.h"

#include <ctime>

#include "engine/StreamThread.h"

namespace orvane {

CSimulatorDoc* g_pSimulatorDoc = nullptr;

CSimulatorDoc::CSimulatorDoc() : m_pTimerSetup(std::make_unique<CTimerSetup>()) {}

CSimulatorDoc::~CSimulatorDoc() {
    // The thread is stopped before anything that it reads is freed.
    m_bRunning = false;
    m_hQuitEvent.Set();
    // A send blocked on a PDC that does not read ends once its socket is shut
    // down, so the join below cannot hang.
    for (CSocket* socket : {static_cast<CSocket*>(m_pClientSocket.get()), m_pUdpSocket.get()}) {
        if (socket != nullptr) {
            socket->ShutDown();
        }
    }
    if (m_hStreamThread.joinable()) {
        m_hStreamThread.join();
    }
    m_pListenSocket.reset();
    m_pClientSocket.reset();
    m_pUdpSocket.reset();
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

void CSimulatorDoc::DeleteAllPMUs() {
    m_arrPMU.clear();
}

void CSimulatorDoc::AcceptClient() {
    DropSocket(m_pClientSocket);
    auto client = std::make_unique<CClientSocket>();
    client->m_pDoc = this;
    if (!m_pListenSocket->Accept(*client)) {
        return;
    }
    std::lock_guard lock(m_csStream);
    m_pClientSocket = std::move(client);
    m_nClientSince = std::time(nullptr);
}

}  // namespace orvane
