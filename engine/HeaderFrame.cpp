#include "engine/HeaderFrame.h"

#include "engine/Frame.h"

namespace orvane {

std::string HeaderText(std::span<const std::unique_ptr<CPMU>> pmus, std::uint16_t dataRate,
                       std::uint8_t version) {
    return HeaderText(pmus.size(), dataRate, version);
}

std::string HeaderText(std::size_t pmuCount, std::uint16_t dataRate, std::uint8_t version) {
    std::string text = "Orvane " ORVANE_VERSION ", simulated PMUs; IEEE C37.118";
    text += version == frame::kVersion2011 ? ".2-2011" : "-2005";
    text += " stream of " + std::to_string(pmuCount) + (pmuCount == 1 ? " PMU" : " PMUs");
    text += " at " + std::to_string(dataRate) + " frames per second";
    return text;
}

std::size_t BuildHeaderFrame(std::span<std::uint8_t> buffer, std::uint16_t idCode,
                             std::uint32_t soc, std::string_view text, std::uint8_t version) {
    const std::size_t size = frame::kHeaderSize + text.size() + frame::kChkSize;
    if (size > frame::kMaxFrameSize || size > buffer.size()) {
        return 0;
    }
    frame::FrameWriter w(buffer.first(size));
    w.Header(frame::Sync(frame::FrameType::Header, version), idCode, soc, frame::FracSec(0, 0));
    w.Bytes(text.data(), text.size());
    return w.Finish();
}

}  // namespace orvane
