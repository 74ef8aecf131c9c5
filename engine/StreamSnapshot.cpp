/*
 * Copies the stream's state out of the document in one go, under a single hold of the stream lock,
 * so the session, destination and frame bytes belong together. The lock is released on return, and
 * the caller then owns plain copies.
 */
#include "engine/StreamSnapshot.h"

#include <mutex>

#include "engine/Frame.h"
#include "engine/SimulatorControl.h"
#include "engine/SimulatorDoc.h"

namespace orvane {

std::optional<StreamSnapshot> TakeStreamSnapshot(CSimulatorDoc& doc) {
    std::unique_lock lock(doc.m_csStream, std::try_to_lock);
    if (!lock.owns_lock()) {
        return std::nullopt;
    }
    StreamSnapshot snapshot;
    snapshot.bStarted = IsStarted(doc);
    snapshot.nRate = doc.m_nDataRate;
    snapshot.nFramesSent = doc.m_nDataFramesSent.load(std::memory_order_relaxed);
    // Without a client socket the session list stays empty; otherwise it gets exactly one entry.
    if (doc.m_pClientSocket) {
        PdcSessionInfo session;
        session.strAddress = doc.m_pClientSocket->m_strPeer;
        session.nVersion = frame::kVersion;
        session.nConnectedSince = doc.m_nClientSince;
        session.bDataOn = doc.m_bSendData;
        // The one PDC is sent every data frame that does not go by UDP.
        session.nFramesSent = doc.m_pUdpSocket ? 0 : snapshot.nFramesSent;
        session.nFramesDropped = doc.m_nDataFramesDropped.load(std::memory_order_relaxed);
        session.nQueuedBytes = doc.m_pClientSocket->QueuedBytes();
        snapshot.sessions.push_back(session);
    }
    if (doc.m_pUdpSocket) {
        snapshot.udpDestinations.push_back(doc.m_strUdpAddress + ':' +
                                           std::to_string(doc.m_nUdpPort.load()));
    }
    // The length comes from the buffer's own size field, so it is checked against the header size
    // and the buffer before it bounds the copy. A failed check, or a different sync word, leaves
    // lastDataFrame empty.
    const std::size_t size = frame::GetU16(&doc.m_byDataFrame[frame::kFrameSizeOffset]);
    if (size >= frame::kHeaderSize && size <= doc.m_byDataFrame.size() &&
        frame::GetU16(doc.m_byDataFrame.data()) == frame::kSyncData) {
        snapshot.lastDataFrame.assign(
            doc.m_byDataFrame.begin(),
            doc.m_byDataFrame.begin() + static_cast<std::ptrdiff_t>(size));
    }
    return snapshot;
}

}  // namespace orvane
