#include "engine/ConfigFrame.h"

#include <cstdio>
#include <cstring>

#include "engine/Frame.h"
#include "engine/FrameSizes.h"

namespace orvane {
namespace {

constexpr std::size_t kNameField = 16;

// IEEE C37.118 channel names are 16 bytes, space padded, no terminator.
void PutChannelName(frame::FrameWriter& w, const char* name) {
    std::uint8_t* field = w.Cursor();
    std::memset(field, ' ', kNameField);
    std::memcpy(field, name, strnlen(name, kNameField));
    w.Skip(kNameField);
}

}  // namespace

std::size_t BuildConfigFrame(std::span<std::uint8_t> buffer,
                             const std::vector<std::unique_ptr<CPMU>>& pmus,
                             const ConfigFrameHeader& header) {
    const std::size_t size = frame::ConfigFrameSize(pmus);
    if (size > frame::kMaxFrameSize || size > buffer.size()) {
        return 0;
    }

    frame::FrameWriter w(buffer);
    w.Clear();
    w.Header(frame::kSyncConfig2, header.idCode, header.soc, frame::FracSec(0, 0));
    w.U32(header.timeBase);
    w.U16(static_cast<std::uint16_t>(pmus.size()));
    for (const auto& pmu : pmus) {
        std::memcpy(w.Cursor(), pmu->m_szStation, kStationNameSize);  // STN: zero padded
        w.Skip(kStationNameSize);
        w.U16(pmu->m_wIdCode);
        w.U16(pmu->m_wFormat);
        w.U16(pmu->m_nPhasors);
        w.U16(pmu->m_nAnalogs);
        w.U16(pmu->m_nDigitals);
        for (std::uint16_t k = 0; k < pmu->m_nPhasors; ++k) {
            PutChannelName(w, pmu->m_arrPhasors[k]->m_szName);
        }
        for (std::uint16_t k = 0; k < pmu->m_nAnalogs; ++k) {
            PutChannelName(w, pmu->m_pAnalogNames[k].szName);
        }
        for (std::uint16_t j = 0; j < pmu->m_nDigitals; ++j) {
            for (int bit = 1; bit <= 16; ++bit) {
                char name[20];
                std::snprintf(name, sizeof name, "%s_%02d", pmu->m_pDigitalNames[j].szName, bit);
                PutChannelName(w, name);
            }
        }
        for (std::uint16_t k = 0; k < pmu->m_nPhasors; ++k) {
            // PHUNIT: type in the top byte, conversion factor 0.
            w.U32(static_cast<std::uint32_t>(pmu->m_arrPhasors[k]->m_nType & 0xFF) << 24);
        }
        w.Skip(4u * pmu->m_nAnalogs);  // ANUNIT: zero
        for (std::uint16_t j = 0; j < pmu->m_nDigitals; ++j) {
            w.U16(0xFFFF);  // DIGUNIT: first mask word
            w.U16(0x0000);
        }
        w.U16(0);  // FNOM: 60 Hz
        w.U16(0);  // CFGCNT
    }
    w.U16(header.dataRate);
    return w.Finish();
}

}  // namespace orvane
