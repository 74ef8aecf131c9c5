#include "capture/FrameCutter.h"

#include "engine/Frame.h"

namespace orvane::capture {

namespace {

// The shortest frame: the common header and CHK (a header frame without text).
constexpr std::size_t kMinFrameSize = frame::kHeaderSize + frame::kChkSize;

bool ChkGood(std::span<const std::uint8_t> f) {
    const std::size_t body = f.size() - frame::kChkSize;
    return frame::GetU16(&f[body]) == frame::ComputeCRC(f.first(body));
}

}  // namespace

void FrameCutter::Add(std::span<const std::uint8_t> bytes, FrameSink& sink) {
    if (m_held.empty()) {
        // The common case: whole frames, cut straight from the segment.
        const std::size_t used = Cut(bytes, false, sink);
        m_held.assign(bytes.begin() + static_cast<std::ptrdiff_t>(used), bytes.end());
        return;
    }
    m_held.insert(m_held.end(), bytes.begin(), bytes.end());
    const std::size_t used = Cut(m_held, false, sink);
    m_held.erase(m_held.begin(), m_held.begin() + static_cast<std::ptrdiff_t>(used));
}

void FrameCutter::Gap() {
    m_skipped += m_held.size();
    m_held.clear();
    m_inStep = false;
}

void FrameCutter::End(FrameSink& sink) {
    const std::size_t used = Cut(m_held, true, sink);
    m_skipped += m_held.size() - used;
    m_held.clear();
    m_inStep = true;
}

std::size_t FrameCutter::Cut(std::span<const std::uint8_t> bytes, bool atEnd, FrameSink& sink) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::span<const std::uint8_t> rest = bytes.subspan(at);
        if (m_inStep) {
            if (rest.size() < 4) {
                return at;
            }
            const std::size_t size = frame::GetU16(&rest[frame::kFrameSizeOffset]);
            if (rest[0] != frame::kSyncByte || size < kMinFrameSize) {
                m_inStep = false;
                continue;
            }
            if (rest.size() < size) {
                return at;
            }
            const std::span<const std::uint8_t> f = rest.first(size);
            if (ChkGood(f)) {
                sink.OnFrame(f, true);
                at += size;
                continue;
            }
            // A damaged frame in step is still a frame when the next one
            // starts where its FRAMESIZE ends; otherwise its FRAMESIZE may be
            // the damage, and the stream is searched again from its next byte.
            if (rest.size() == size && !atEnd) {
                return at;
            }
            sink.OnFrame(f, false);
            if (rest.size() == size || rest[size] == frame::kSyncByte) {
                at += size;
            } else {
                m_inStep = false;
                ++at;
                ++m_skipped;
            }
            continue;
        }
        // Out of step: the next SYNC byte that starts a frame with a good CHK.
        std::size_t candidate = 0;
        bool waiting = false;
        for (; candidate < rest.size(); ++candidate) {
            if (rest[candidate] != frame::kSyncByte) {
                continue;
            }
            if (rest.size() - candidate < 4) {
                waiting = true;
                break;
            }
            const std::size_t size = frame::GetU16(&rest[candidate + frame::kFrameSizeOffset]);
            if (size < kMinFrameSize) {
                continue;
            }
            if (rest.size() - candidate < size) {
                if (atEnd) {
                    continue;
                }
                waiting = true;
                break;
            }
            if (ChkGood(rest.subspan(candidate, size))) {
                break;
            }
        }
        m_skipped += candidate;
        at += candidate;
        if (waiting || candidate == rest.size()) {
            return at;
        }
        m_inStep = true;
    }
    return at;
}

}  // namespace orvane::capture
