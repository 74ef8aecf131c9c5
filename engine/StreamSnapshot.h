#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

class CSimulatorDoc;

// One PDC connection as the window shows it.
struct PdcSessionInfo {
    std::string strAddress;            // "address:port" of the PDC
    int nVersion = 0;                  // version of the frames sent to it
    std::int64_t nConnectedSince = 0;  // seconds since 1970-01-01 UTC
    bool bDataOn = false;              // real-time data switched on
    std::uint64_t nFramesSent = 0;     // data frames sent to it
    std::uint64_t nFramesDropped = 0;  // data frames it could not take
    std::size_t nQueuedBytes = 0;      // waiting in its send queue
};

// What the stream looks like at one moment, copied out of the document so the
// window can draw it at leisure without holding anything the streaming thread
// needs.
struct StreamSnapshot {
    bool bStarted = false;
    std::uint16_t nRate = 0;  // frames per second asked for
    std::vector<PdcSessionInfo> sessions;
    std::vector<std::string> udpDestinations;  // "address:port"
    std::uint64_t nFramesSent = 0;             // data frames handed to a socket since Start
    std::vector<std::uint8_t> lastDataFrame;   // the newest data frame built, or empty
};

// Reads the stream's state; user-interface thread, read-only. Nothing when the
// streaming thread holds the stream lock at that moment: the lock is only
// tried, so the caller never waits for a frame and delays the streaming
// thread by one copy at most. The caller tries again later.
std::optional<StreamSnapshot> TakeStreamSnapshot(CSimulatorDoc& doc);

}  // namespace orvane
