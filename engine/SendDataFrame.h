#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/SimulatorDoc.h"
#include "engine/UdpDestination.h"

namespace orvane {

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

// Fills targets with those of a frame for report soc, reusing their room;
// without a report (a frame going out after its own slot), no CFG-2 is due.
// When one is due, the stream's CFG-2 is built again only if the PMU set, a
// PMU's shape, the IDCODE, the version or the rate changed since it was last
// built. The caller holds m_csStream; streaming thread only.
void TakeFrameTargets(CSimulatorDoc& doc, std::optional<std::uint32_t> soc, FrameTargets& targets);

// After the stream lock is let go: stamps the CFG-2 targets are due with their
// report's SOC, into the document's m_byFollowerConfig; no allocation.
void StampFollowerConfig(CSimulatorDoc& doc, FrameTargets& targets);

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
