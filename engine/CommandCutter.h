#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace orvane {

// One IEEE C37.118 command frame as a PDC sent it, taken out of its byte stream.
struct ReceivedCommand {
    std::uint16_t idCode;
    std::uint16_t cmd;
    bool chkGood;              // CHK covers every byte before it
    std::size_t extendedSize;  // bytes between CMD and CHK (EXTFRAME)
};

// Cuts the next frame out of bytes, which a PDC connection has received and
// not yet used. Bytes before a SYNC byte are skipped. Returns how many bytes
// are used up (the frame and what was skipped before it) and the frame when it
// is a command frame long enough to hold CMD; a frame of another type, or too
// short, is used up and yields nothing but its IDCODE. Returns 0 used bytes
// when the frame is not complete yet: the caller keeps the bytes and adds the
// next ones.
struct CutResult {
    std::size_t used = 0;
    std::optional<ReceivedCommand> command;
    // Of any whole frame long enough to hold one, whatever its type.
    std::optional<std::uint16_t> idCode;
};
CutResult CutCommandFrame(std::span<const std::uint8_t> bytes);

// Cuts every whole frame out of bytes, in order, handing each cut (a
// CutResult with used > 0) to each; returns how many bytes were used. What is
// left is the start of a frame whose end is not among bytes.
template <typename Each>
std::size_t CutEachFrame(std::span<const std::uint8_t> bytes, Each&& each) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const CutResult cut = CutCommandFrame(bytes.subspan(at));
        if (cut.used == 0) {
            break;
        }
        at += cut.used;
        each(cut);
    }
    return at;
}

// One stream connection's received bytes between receives: TCP may end a read
// anywhere in a frame, and the frame's end comes with a later read. What is
// kept always starts at a SYNC byte and is shorter than the FRAMESIZE it
// announces, so it never grows past one largest frame.
class CommandReassembly {
  public:
    // Cuts every whole frame out of what was kept and bytes, handing each cut
    // to each in order, and keeps the unfinished rest.
    template <typename Each>
    void Receive(std::span<const std::uint8_t> bytes, Each&& each) {
        if (m_kept.empty()) {
            // The common case: whole frames, cut straight from the receive.
            const std::size_t used = CutEachFrame(bytes, each);
            m_kept.assign(bytes.begin() + static_cast<std::ptrdiff_t>(used), bytes.end());
            return;
        }
        m_kept.insert(m_kept.end(), bytes.begin(), bytes.end());
        // each must not reach this object: m_kept stays put while it is cut.
        const std::size_t used = CutEachFrame(std::span<const std::uint8_t>(m_kept), each);
        m_kept.erase(m_kept.begin(), m_kept.begin() + static_cast<std::ptrdiff_t>(used));
    }

    // The bytes of the unfinished frame.
    std::size_t Kept() const { return m_kept.size(); }

  private:
    std::vector<std::uint8_t> m_kept;
};

}  // namespace orvane
