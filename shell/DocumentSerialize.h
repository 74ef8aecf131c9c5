#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "engine/DocumentFile.h"
#include "engine/SimulatorControl.h"

namespace orvane {

class CSimulatorDoc;
class CSimulatorView;

// The document's serialisation. It lives here rather than in the engine
// because it drives the control panel form, and the engine knows no widgets.

// Store: reads the form (a field that cannot be read keeps its value, and the
// save goes on), hands the UDP port, frame rate, ramp, noise and delay to the
// document, and returns the file's 32 bytes. A frame rate or delay that the
// engine cannot run with is written to the file but does not reach the
// document, which keeps its previous value.
std::array<std::uint8_t, kDocumentFileSize> SerializeStore(CSimulatorDoc& doc,
                                                           CSimulatorView& view);

// Load: decodes bytes and, only when they are a whole and usable file,
// applies them to the document and then to the form, whose station it drops.
// Any other file changes neither; for those, the result's message
// (DocumentFileMessage) tells why.
DocumentFileResult SerializeLoad(std::span<const std::uint8_t> bytes, CSimulatorDoc& doc,
                                 CSimulatorView& view);

}  // namespace orvane
