#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "engine/SimulatorDoc.h"

namespace orvane {

// Where a finished data frame goes: the UDP sender when set, otherwise the
// PDC connections, taken as they stand under the stream lock.
struct DataTargets {
    std::shared_ptr<CSocket> udp;
    sockaddr_in destination{};
    PdcSessions sessions;
};

// Under the stream lock.
DataTargets TakeDataTargets(CSimulatorDoc& doc);

// Hands one finished frame over: one datagram when the UDP sender is set,
// otherwise into the queue of each PDC connection that wants data. Never
// waits on a peer.
void DeliverDataFrame(CSimulatorDoc& doc, const DataTargets& targets,
                      std::span<const std::uint8_t> frame);

// Builds the document's next data frame in m_byDataFrame and hands it over:
// one datagram when the UDP sender is set, otherwise into the PDC
// connection's queue, otherwise it is dropped (the values still step). Never
// waits on a peer: a datagram the kernel has no room for is lost, and a frame
// the PDC cannot take yet waits in its queue. With a scenario loaded, the
// values come from it and the frame goes out as its faults say (dropped,
// twice, damaged, later, after the next one). Streaming thread only; holds
// the stream lock while it builds the frame, not while it sends.
void SendDataFrame(CSimulatorDoc* pDoc, std::uint32_t fraction, std::uint32_t soc);

// Streaming thread: sends the delayed frames now due.
void SendDueDataFrames(CSimulatorDoc& doc);

// Streaming thread, when real-time data has gone off: the frames held back
// for reordering go out, and the scenario's timeline ends.
void EndScenarioFrames(CSimulatorDoc& doc);

}  // namespace orvane
