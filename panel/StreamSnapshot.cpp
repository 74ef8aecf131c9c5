/*
 * Copies the stream's state out of the document into plain values the window can draw, and turns
 * such a copy into the text of the connection light. The engine's snapshot supplies the sessions,
 * destinations and totals, while the rate, version and started state are asked of the document
 * itself. A copy is returned complete or not at all, so the caller never holds a half-filled one.
 */
#include "panel/StreamSnapshot.h"

#include <cmath>

#include "engine/SimulatorControl.h"
#include "engine/SimulatorDoc.h"

namespace orvane {

std::optional<StreamPaneSnapshot> TakeStreamPaneSnapshot(CSimulatorDoc& doc) {
    const std::optional<StreamSnapshot> taken = TryTakeStreamSnapshot(doc);
    if (!taken) {
        return std::nullopt;
    }
    const StreamSnapshot& stream = *taken;
    StreamPaneSnapshot pane;
    // The version is set with the PMU set, on this thread.
    pane.bStarted = IsStarted(doc);
    pane.nRate = doc.m_nDataRate;
    // The initializers are positional, so their order must follow the fields of PdcSessionInfo.
    // Every session is given the document's one version.
    for (const PdcSessionSnapshot& session : stream.sessions) {
        pane.sessions.push_back({session.strPeer, doc.m_nProtocolVersion, session.nConnectedSince,
                                 session.bSendData, session.nFramesSent, session.nFramesDropped,
                                 session.nQueuedBytes});
    }
    pane.figures = FiguresOf(stream);
    pane.nVersion = doc.m_nProtocolVersion;
    for (const UdpDestinationSnapshot& destination : stream.udpDestinations) {
        pane.udpDestinations.push_back({destination.strAddress, destination.bSendData,
                                        destination.nDatagramsSent, destination.nDatagramsDropped});
    }
    return pane;
}

std::string ProtocolEditionText(int version) {
    switch (version) {
        case frame::kVersion:
            return "2005";
        case frame::kVersion2011:
            return "2011";
        default:
            return std::to_string(version);
    }
}

std::string ConnectionText(const StreamPaneSnapshot& snapshot, double rate) {
    if (!snapshot.bStarted) {
        return "Stopped";
    }
    const std::size_t pdcs = snapshot.sessions.size();
    std::string text;
    // The rate is the caller's, not snapshot.nRate, and is rounded: 29.97 reads as 30/s, while 0
    // reads as Listening.
    if (rate > 0) {
        text = "Streaming " + std::to_string(std::lround(rate)) + "/s";
    } else {
        text = "Listening";
    }
    text += " \u00B7 ";
    text += pdcs == 0   ? std::string("no PDC")
            : pdcs == 1 ? std::string("1 PDC")
                        : std::to_string(pdcs) + " PDCs";
    for (const UdpDestinationInfo& udp : snapshot.udpDestinations) {
        text += " \u00B7 UDP " + udp.strAddress;
    }
    return text;
}

}  // namespace orvane
