// Arbitrary bytes as a capture file: flows or a CaptureError, never a fault.
// Whatever comes out keeps the reader's own rules.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "capture/CaptureReader.h"

using namespace orvane::capture;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;  // fmemopen refuses an empty buffer
    }
    std::FILE* file = ::fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (file == nullptr) {
        return 0;
    }
    try {
        const CaptureContents contents = ReadCapture(file, "fuzz.pcap");
        if (contents.flows.empty()) {
            std::abort();  // no flow is an error, not an empty result
        }
        for (const CapturedFlow& flow : contents.flows) {
            for (const CapturedFrame& f : flow.dataFrames) {
                // Every data frame kept is whole and governed by a configuration.
                if (f.bytes.size() < 16 || f.config >= flow.configs.size() ||
                    (f.sizeMatches !=
                     (f.bytes.size() == flow.configs[f.config].content.dataFrameSize))) {
                    std::abort();
                }
            }
            if (flow.counts.dataBeforeConfig != flow.earlyDataFrames.size()) {
                std::abort();
            }
        }
    } catch (const CaptureError&) {
    }
    return 0;
}
