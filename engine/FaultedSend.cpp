#include "engine/FaultedSend.h"

#include "engine/FrameFaults.h"

namespace orvane {

void FaultedSend::Push(const scenario::FrameFaults& faults, std::span<const std::uint8_t> frame,
                       std::vector<FaultedEmission>& out) {
    if (faults.drop) {
        // A frame held back for this one goes out in its place.
        Flush(out);
        return;
    }
    FaultedEmission emission{{frame.begin(), frame.end()}, faults.delayMs};
    if (faults.sizeDelta != 0) {
        frame::SetWrongFrameSize(emission.bytes, faults.sizeDelta);
    }
    if (faults.corruptCheckWord) {
        frame::CorruptCheckWord(emission.bytes);
    }
    if (faults.truncate) {
        emission.bytes.resize(frame::TruncatedLength(emission.bytes.size(), faults.cutBytes));
    }
    if (faults.duplicate) {
        out.push_back(emission);
    }
    if (faults.swapWithNext) {
        if (m_held.size() < kMaxHeldFrames) {
            m_held.push_back(std::move(emission));
            return;
        }
        ++m_nRunsCut;
    }
    out.push_back(std::move(emission));
    Flush(out);
}

void FaultedSend::Flush(std::vector<FaultedEmission>& out) {
    while (!m_held.empty()) {
        out.push_back(std::move(m_held.back()));
        m_held.pop_back();
    }
}

}  // namespace orvane
