#include "shell/DocumentSerialize.h"

#include <mutex>

#include "engine/SimulatorDoc.h"
#include "panel/IPAddressCtrl.h"
#include "panel/SimulatorView.h"

namespace orvane {

namespace {

// Each is one whole-word store: the streaming thread reads them at every
// frame. The port goes under the stream lock, with the address it pairs with.
void HandToDocument(CSimulatorDoc& doc, const DocumentFileRecord& r) {
    {
        std::lock_guard lock(doc.m_csStream);
        doc.m_nUdpPort = r.nUdpPort;
    }
    if (r.nDataRate != 0) {
        doc.m_nDataRate = r.nDataRate;
    }
    doc.m_fRampRate = r.fRampRate;
    doc.m_fNoiseRate = r.fNoiseRate;
    if (r.nDelayMs >= 0 && r.nDelayMs <= static_cast<std::int32_t>(kMaxDelayMs)) {
        doc.m_nDelayMs = r.nDelayMs;
    }
}

}  // namespace

std::array<std::uint8_t, kDocumentFileSize> SerializeStore(CSimulatorDoc& doc,
                                                           CSimulatorView& view) {
    view.UpdateData(true);
    const DocumentFileRecord record = RecordFromSettings(view.Settings());
    HandToDocument(doc, record);
    return EncodeDocumentFile(record);
}

DocumentFileResult SerializeLoad(std::span<const std::uint8_t> bytes, CSimulatorDoc& doc,
                                 CSimulatorView& view) {
    DocumentFileResult result = DecodeDocumentFile(bytes);
    if (result.status != DocumentFileStatus::Loaded) {
        return result;
    }
    const DocumentFileRecord& r = result.record;
    HandToDocument(doc, r);
    SimulatorSettings s = view.Settings();
    ApplyRecordToSettings(r, s);
    view.m_nRemotePort = s.nRemotePort;
    view.m_nFrameRate = s.nFrameRate;
    view.m_fRampPercent = s.fRampPercent;
    view.m_nPMUCount = s.nPMUCount;
    view.m_nLocalPort = s.nLocalPort;
    view.m_fNoisePercent = s.fNoisePercent;
    view.m_nDelay = s.nDelay;
    view.m_ctrlRemoteAddress->SetAddress(s.dwRemoteAddress);
    view.UpdateData(false);
    return result;
}

}  // namespace orvane
