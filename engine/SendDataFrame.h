#pragma once

#include <cstdint>

namespace orvane {

class CSimulatorDoc;

// Builds the document's next data frame in m_byDataFrame and hands it over:
// one datagram when the UDP sender is set, otherwise into the PDC
// connection's queue, otherwise it is dropped (the values still step). Never
// waits on a peer: a datagram the kernel has no room for is lost, and a frame
// the PDC cannot take yet waits in its queue. Streaming thread only; holds
// the stream lock while it builds the frame, not while it sends.
void SendDataFrame(CSimulatorDoc* pDoc, std::uint32_t fraction, std::uint32_t soc);

}  // namespace orvane
