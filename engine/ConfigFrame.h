#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/Frame.h"
#include "model/PMU.h"

namespace orvane {

struct ConfigFrameHeader {
    std::uint16_t idCode;  // of the command being answered
    std::uint32_t soc;
    std::uint32_t timeBase;
    std::uint16_t dataRate;
    frame::FrameType type = frame::FrameType::Config2;  // Config1 or Config2
    std::uint8_t version = frame::kVersion;
};

// Builds a CFG-1 or CFG-2 frame describing every PMU into buffer and returns
// its length, or 0 when the frame would not fit the buffer or its 16-bit
// FRAMESIZE (nothing is then written). Names longer than the 16-byte field
// are cut at a character boundary.
std::size_t BuildConfigFrame(std::span<std::uint8_t> buffer,
                             const std::vector<std::unique_ptr<CPMU>>& pmus,
                             const ConfigFrameHeader& header);

// Copies a CFG-1 or CFG-2 frame built with BuildConfigFrame into buffer with
// SOC set to soc and its CHK made anew, and returns its length; 0 when built
// is not a whole frame or does not fit. The stream's CFG-2 changes only with
// its configuration, so it is built once from the PMUs (under the lock that
// guards them) and stamped for each send without them.
std::size_t StampConfigFrame(std::span<std::uint8_t> buffer, std::span<const std::uint8_t> built,
                             std::uint32_t soc);

// Empty when a CFG-1 or CFG-2 frame can describe the set, otherwise why not,
// naming how many PMUs of the set fit one frame.
std::string ConfigFrameRefusal(std::span<const std::unique_ptr<CPMU>> pmus);

// Builds the CFG-3 frames (2011) describing every PMU, one after the other:
// one frame with CONT_IDX 0 when the set fits, else frames numbered 1, 2, ...
// and a last one with 0xFFFF. header.type is not used; the version is 2.
std::vector<std::uint8_t> BuildConfig3Frames(std::span<const std::unique_ptr<CPMU>> pmus,
                                             const ConfigFrameHeader& header);

// Room for CFG-3 frames and the payload they are cut from, made before the
// build, so that a caller that must hold a lock to read the PMUs makes it
// outside the lock.
struct Config3Buffers {
    std::vector<std::uint8_t> payload;
    std::vector<std::uint8_t> frames;  // the built frames, one after the other
    void Reserve(std::size_t payloadSize);
};
// As above, into buffers: no allocation when their room suffices.
void BuildConfig3Frames(std::span<const std::unique_ptr<CPMU>> pmus,
                        const ConfigFrameHeader& header, Config3Buffers& buffers);

}  // namespace orvane
