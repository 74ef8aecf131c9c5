#include "engine/SendDataFrame.h"

#include <memory>
#include <mutex>
#include <span>

#include "engine/DataFrame.h"
#include "engine/SimulatorDoc.h"

namespace orvane {

void SendDataFrame(CSimulatorDoc* pDoc, std::uint32_t fraction, std::uint32_t soc) {
    CSimulatorDoc& doc = *pDoc;
    // Each parameter is read once, whole, so the frame sees either the old or
    // the new value of each.
    const SimulationParams params{doc.m_fRampRate, doc.m_fNoiseRate, doc.m_nDataRate,
                                  doc.m_nFreqMode};
    const std::int32_t timeQuality = doc.m_nTimeQuality;

    std::size_t size;
    std::shared_ptr<CSocket> udp;
    sockaddr_in destination;
    PdcSessions sessions;
    {
        // The PMU set cannot be replaced while the frame is built; the sockets
        // are taken as they stand for this one frame.
        std::lock_guard lock(doc.m_csStream);
        size = BuildDataFrame(doc.m_byDataFrame, doc.m_arrPMU, timeQuality, fraction, soc, params,
                              doc.m_random,
                              {doc.m_nProtocolVersion, doc.m_nLeapSecond, doc.m_nStreamIdCode});
        udp = doc.m_pUdpSocket;
        destination = doc.m_udpDestination;
        sessions = doc.m_arrSessions;
    }
    if (size == 0) {
        return;
    }
    doc.m_nDataFramesSent.fetch_add(1, std::memory_order_relaxed);
    // Only this thread writes m_byDataFrame.
    const std::span<const std::uint8_t> frame = std::span(doc.m_byDataFrame).first(size);
    if (udp) {
        udp->SendTo(frame.data(), static_cast<int>(frame.size()), destination);
        return;
    }
    // Built once, handed to every PDC that wants data: with one PDC, this pass
    // runs only while data is on.
    const bool eachOwnSwitch = doc.ServesSeveralPdcs();
    bool wake = false;
    for (const auto& session : sessions) {
        if (eachOwnSwitch && !session->bSendData) {
            continue;
        }
        const CClientSocket::Outcome outcome = session->Send(frame);
        wake = wake || outcome == CClientSocket::Outcome::Queued ||
               outcome == CClientSocket::Outcome::Overflow;
    }
    if (wake) {
        doc.m_wakeNotice.Raise();
    }
}

}  // namespace orvane
