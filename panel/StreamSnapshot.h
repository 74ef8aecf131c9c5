#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/StreamStats.h"

namespace orvane {

class CSimulatorDoc;

// One PDC connection as the window shows it.
struct PdcSessionInfo {
    std::string strAddress;            // "address:port" of the PDC
    int nVersion = 0;                  // version of the frames sent to it
    std::int64_t nConnectedSince = 0;  // seconds since 1970-01-01 UTC
    bool bDataOn = false;              // real-time data switched on
    std::uint64_t nFramesSent = 0;     // frames sent to it
    std::uint64_t nFramesDropped = 0;  // frames it could not take
    std::size_t nQueuedBytes = 0;      // waiting in its send queue
};

// One UDP destination of the data frames as the window shows it.
struct UdpDestinationInfo {
    std::string strAddress;               // "address:port"
    bool bDataOn = false;                 // it takes the data frames now
    std::uint64_t nDatagramsSent = 0;     // datagrams sent to it, CFG-2 included
    std::uint64_t nDatagramsDropped = 0;  // the kernel had no room, or refused the send
};

// What the stream looks like at one moment, copied out of the document so the
// window can draw it at leisure.
struct StreamPaneSnapshot {
    bool bStarted = false;
    std::uint16_t nRate = 0;  // frames per second asked for
    int nVersion = 0;         // IEEE C37.118 version in SYNC: 1 (2005) or 2 (2011)
    std::vector<PdcSessionInfo> sessions;
    std::vector<UdpDestinationInfo> udpDestinations;  // the form's first
    StreamFigures figures;                            // the totals, as headless stats prints them
};

// Reads the stream through the engine's snapshot with the stream lock only
// tried: the window never waits for a frame being built. Nothing when the
// lock was taken at that moment; the caller keeps what it showed and tries
// again at its next refresh. User-interface thread.
std::optional<StreamPaneSnapshot> TakeStreamPaneSnapshot(CSimulatorDoc& doc);

// The C37.118 edition a version number in SYNC stands for: "2005" for 1,
// "2011" for 2, the number itself for any other.
std::string ProtocolEditionText(int version);

// The connection light's text: "Stopped", "Listening · no PDC" or
// "Streaming 30/s · 2 PDCs · UDP 127.0.0.1:4713".
std::string ConnectionText(const StreamPaneSnapshot& snapshot, double rate);

}  // namespace orvane
