#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/SimulatorDoc.h"
#include "engine/UdpDestination.h"

namespace orvane {

// Where one data frame goes, taken under the stream lock as the frame is
// built: the sockets as they stand for this one frame.
struct FrameTargets {
    std::shared_ptr<CUdpSocket> pUdpSocket;
    UdpDestinations destinations;  // when not empty, data goes by UDP alone
    PdcSessions sessions;
    bool bPdcDataOn = false;  // a TCP PDC has turned data on: followers take data
    std::uint32_t nSoc = 0;   // of the report the frame carries
    ConfigSchedule configSchedule;
    // The stream's CFG-2, built with the frame when a destination is due for
    // one (in the document's m_byFollowerConfig, which only the streaming
    // thread writes); empty otherwise.
    std::span<const std::uint8_t> config;
};

// Builds the document's next data frame in m_byDataFrame and hands it over
// with DeliverDataFrame; a frame that cannot be built is dropped (the values
// still step). With a scenario loaded, the values come from it and the frame
// goes out as its faults say (dropped, twice, damaged, later, after the next
// one). Streaming thread only; holds the stream lock while it builds the
// frame, not while it sends.
void SendDataFrame(CSimulatorDoc* pDoc, std::uint32_t fraction, std::uint32_t soc);

// Streaming thread: sends the delayed frames now due.
void SendDueDataFrames(CSimulatorDoc& doc);

// Streaming thread, when real-time data has gone off: the frames held back
// for reordering go out at once, to the flows that took the frames before
// them, and the scenario's timeline ends.
void EndScenarioFrames(CSimulatorDoc& doc);

// Streaming thread, while real-time data is off: the held frames go out
// (EndScenarioFrames), and each UDP flow starts afresh when data comes back,
// with its CFG-2 first where the flow gets one at data on.
void EndDataFlows(CSimulatorDoc& doc);

// The targets of a frame for report soc, with the CFG-2 it is due; without
// a report (a frame going out after its own slot), no CFG-2 is built for it.
// The caller holds m_csStream; streaming thread only.
FrameTargets TakeFrameTargets(CSimulatorDoc& doc, std::optional<std::uint32_t> soc);

// Sends one finished frame: a datagram to every UDP destination that takes
// data (its CFG-2 first when due), or, with no UDP destination, into the
// queue of every PDC session whose data is on. Never waits on a peer: a
// datagram the kernel has no room for is lost and counted, and a frame a PDC
// cannot take yet waits in its queue.
// A coalesced block counts as `frames`; a split frame's second part goes to
// every PDC session (those that have no first part skip it) and never by UDP.
// Returns whether it went to anyone; if so, it is the last frame sent
// (m_sentFrame).
bool DeliverDataFrame(CSimulatorDoc& doc, std::span<const std::uint8_t> frame,
                      const FrameTargets& targets, SendPiece piece = SendPiece::Whole,
                      std::uint32_t frames = 1);

}  // namespace orvane
