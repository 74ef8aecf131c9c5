#pragma once

#include <cstdint>

namespace orvane {

class CSimulatorDoc;

// Body of the streaming thread; runs until the document's m_bRunning is
// cleared and returns 0.
std::uint32_t StreamThreadProc(CSimulatorDoc* pDoc);

}  // namespace orvane
