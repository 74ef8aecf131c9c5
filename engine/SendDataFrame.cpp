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
    std::shared_ptr<CClientSocket> client;
    {
        // The PMU set cannot be replaced while the frame is built; the sockets
        // are taken as they stand for this one frame.
        std::lock_guard lock(doc.m_csStream);
        size = BuildDataFrame(doc.m_byDataFrame, doc.m_arrPMU, timeQuality, fraction, soc, params,
                              doc.m_random);
        udp = doc.m_pUdpSocket;
        destination = doc.m_udpDestination;
        client = doc.m_pClientSocket;
    }
    if (size == 0) {
        return;
    }
    // Only this thread writes m_byDataFrame.
    const std::span<const std::uint8_t> frame = std::span(doc.m_byDataFrame).first(size);
    if (udp) {
        udp->SendTo(frame.data(), static_cast<int>(frame.size()), destination);
    } else if (client) {
        const CClientSocket::Outcome outcome = client->SendFrame(frame);
        if (outcome == CClientSocket::Outcome::Queued ||
            outcome == CClientSocket::Outcome::Overflow) {
            doc.m_wakeNotice.Raise();
        }
    }
}

}  // namespace orvane
