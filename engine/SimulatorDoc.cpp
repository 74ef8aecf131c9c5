#include "engine/SimulatorDoc.h"

#include "engine/StreamThread.h"
#include "log/EventLog.h"

namespace orvane {

CSimulatorDoc* g_pSimulatorDoc = nullptr;

CSimulatorDoc::CSimulatorDoc() : m_pTimerSetup(std::make_unique<CTimerSetup>()) {}

CSimulatorDoc::~CSimulatorDoc() {
    // The thread is stopped before anything that it reads is freed.
    m_bRunning = false;
    m_hQuitEvent.Set();
    // No send waits on a peer, so the join cannot hang.
    if (m_hStreamThread.joinable()) {
        m_hStreamThread.join();
    }
    m_wakeNotice.Disarm();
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
    auto client = std::make_shared<CClientSocket>();
    client->m_pDoc = this;
    if (!m_pListenSocket->Accept(*client)) {
        if (m_pListenSocket->OutOfDescriptors() && !m_bAcceptFailureLogged) {
            m_bAcceptFailureLogged = true;
            WriteLog(
                "Cannot accept a PDC connection: too many open files; refusing "
                "connections until a descriptor is free");
        }
        return;
    }
    m_bAcceptFailureLogged = false;
    client->m_strPeer = client->PeerText();
    std::lock_guard lock(m_csStream);
    m_pClientSocket = std::move(client);
}

void CSimulatorDoc::ServiceConnections() {
    if (!m_pClientSocket) {
        return;
    }
    if (m_pClientSocket->Overflowed()) {
        WriteLog("PDC " + m_pClientSocket->m_strPeer + " fell behind: more than " +
                 std::to_string(CClientSocket::kMaxQueuedBytes) + " bytes waiting, disconnected");
        DropSocket(m_pClientSocket);
        return;
    }
    m_pClientSocket->Service();
}

}  // namespace orvane
