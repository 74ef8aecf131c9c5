#include "shell/DocumentSerialize.h"

#include "engine/SimulatorControl.h"
#include "engine/SimulatorDoc.h"
#include "panel/IPAddressCtrl.h"
#include "panel/SimulatorView.h"

namespace orvane {

std::array<std::uint8_t, kDocumentFileSize> SerializeStore(CSimulatorDoc& doc,
                                                           CSimulatorView& view) {
    view.UpdateData(true);
    const DocumentFileRecord record = RecordFromSettings(view.Settings());
    HandOverFileParameters(doc, record);
    return EncodeDocumentFile(record);
}

DocumentFileResult SerializeLoad(std::span<const std::uint8_t> bytes, CSimulatorDoc& doc,
                                 CSimulatorView& view) {
    DocumentFileResult result = DecodeDocumentFile(bytes);
    if (result.status != DocumentFileStatus::Loaded) {
        return result;
    }
    const DocumentFileRecord& r = result.record;
    HandOverFileParameters(doc, r);
    // A document file describes the panel's own stream. The station goes
    // before the file's rate is laid over the form, as dropping it would
    // drop a rate of one frame every N seconds with it.
    view.SetStation(nullptr);
    SimulatorSettings s = view.Settings();
    ApplyRecordToSettings(r, s);
    view.m_nRemotePort = s.nRemotePort;
    view.m_nFrameRate = s.nFrameRate;
    view.m_nSecondsPerFrame = s.nSecondsPerFrame;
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
