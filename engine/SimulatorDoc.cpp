#include "engine/SimulatorDoc.h"

#include "engine/StreamThread.h"
#include "log/EventLog.h"
#include "platform/Clock.h"
#include "platform/Threads.h"

namespace orvane {

CSimulatorDoc* g_pSimulatorDoc = nullptr;

CSimulatorDoc::CSimulatorDoc() : m_pTimerSetup(std::make_unique<CTimerSetup>()) {}

CSimulatorDoc::~CSimulatorDoc() {
    // The thread is stopped before anything that it reads is freed.
    m_bRunning = false;
    m_hQuitEvent.Set();
    m_bSendData.OnEvent().Set();  // ends an idle sleep that waits for data on
    // No send waits on a peer, so the join cannot hang.
    if (m_hStreamThread.joinable()) {
        m_hStreamThread.join();
    }
    m_wakeNotice.Disarm();
    m_pListenSocket.reset();
    m_arrSessions.clear();
    m_pCommandSession.reset();
    m_pUdpSocket.reset();
    m_arrUdpDestinations.clear();
    m_pCommandDestination.reset();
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
    NameThread(m_hStreamThread, "orvane-stream");
    m_dwStreamThreadId = m_hStreamThread.get_id();
    return true;
}

void CSimulatorDoc::DeleteAllPMUs() {
    m_arrPMU.clear();
}

CClientSocket::Outcome CPdcSession::Send(std::span<const std::uint8_t> frame, SendPiece piece,
                                         std::uint32_t frames) {
    const CClientSocket::Outcome outcome = pSocket->SendFrame(frame, piece);
    if (outcome == CClientSocket::Outcome::Sent || outcome == CClientSocket::Outcome::Queued) {
        nFramesSent.fetch_add(frames, std::memory_order_relaxed);
        nBytesSent.fetch_add(frame.size(), std::memory_order_relaxed);
    } else if (outcome != CClientSocket::Outcome::Skipped) {
        nFramesDropped.fetch_add(frames, std::memory_order_relaxed);
    }
    return outcome;
}

void CSimulatorDoc::SetDestinationData(CUdpDestination& destination,
                                       CUdpDestination::DataSwitch data) {
    destination.eData = data;
    // Only this thread changes the list and the switches, so it may read them unlocked.
    std::int32_t on = 0;
    for (const auto& each : m_arrUdpDestinations) {
        on += each->eData == CUdpDestination::DataSwitch::On ? 1 : 0;
    }
    m_nUdpDataOn = on;
    if (on > 0) {
        m_bSendData.OnEvent().Set();
    }
}

PdcSessions CSimulatorDoc::Sessions() {
    std::lock_guard lock(m_csStream);
    return m_arrSessions;
}

void CSimulatorDoc::DropSession(const std::shared_ptr<CPdcSession>& session) {
    session->pSocket->Disconnect();
    // Only this thread changes the list, so it may read it unlocked.
    PdcSessions kept = m_arrSessions;
    std::erase(kept, session);
    {
        std::lock_guard lock(m_csStream);
        m_arrSessions.swap(kept);
    }
    if (m_pCommandSession == session) {
        m_pCommandSession.reset();
    }
}

// A connection left in the list would hold its descriptor in CLOSE-WAIT, keep
// the PDC counted and keep the UDP destinations that follow the PDCs' switch
// fed. With one PDC served the switch belongs to the document, not to the
// connection: no frame goes out while no PDC is connected, and the next PDC
// gets data at once if it was on, as one that takes over does. With several,
// it stays on only while a PDC still there wants data.
void CSimulatorDoc::SessionEnded(const std::shared_ptr<CPdcSession>& session) {
    WriteLog("PDC " + session->strPeer + " left");
    DropSession(session);
    if (ServesSeveralPdcs()) {
        bool any = false;
        for (const auto& each : m_arrSessions) {
            any = any || each->bSendData;
        }
        m_bSendData = any;
    }
}

void CSimulatorDoc::DropAllSessions() {
    PdcSessions dropped;
    for (const auto& session : m_arrSessions) {
        session->pSocket->Disconnect();
    }
    {
        std::lock_guard lock(m_csStream);
        dropped.swap(m_arrSessions);
    }
    m_pCommandSession.reset();
}

void CSimulatorDoc::AcceptClient() {
    if (!ServesSeveralPdcs()) {
        DropAllSessions();
    }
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
    auto session = std::make_shared<CPdcSession>();
    session->strPeer = client->PeerText();
    client->m_strPeer = session->strPeer;
    if (ServesSeveralPdcs() && m_arrSessions.size() >= static_cast<std::size_t>(m_nMaxPdcs)) {
        WriteLog("PDC " + session->strPeer + " refused: " + std::to_string(m_nMaxPdcs) +
                 " PDCs are connected already");
        client->Disconnect();
        return;
    }
    session->pSocket = std::move(client);
    session->nConnectedSince = CalendarSeconds();
    if (ServesSeveralPdcs()) {
        WriteLog("PDC " + session->strPeer + " connected");
    }
    PdcSessions sessions = m_arrSessions;
    sessions.push_back(std::move(session));
    std::lock_guard lock(m_csStream);
    m_arrSessions.swap(sessions);
}

void CSimulatorDoc::ServiceConnections() {
    for (const auto& session : PdcSessions(m_arrSessions)) {
        if (session->pSocket->Overflowed()) {
            WriteLog("PDC " + session->strPeer + " fell behind: more than " +
                     std::to_string(CClientSocket::kMaxQueuedBytes) +
                     " bytes waiting, disconnected");
            DropSession(session);
        } else {
            session->pSocket->Service();
        }
    }
}

}  // namespace orvane
