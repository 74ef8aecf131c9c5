#include "engine/FrameSizes.h"

#include <algorithm>
#include <string>

namespace orvane::frame {
namespace {

constexpr std::size_t kMaxConfig3Name = 255;

std::size_t Config3NameSize(const std::string& name) {
    return 1 + NamePrefix(name, kMaxConfig3Name).size();
}

}  // namespace

std::size_t Config3BlockSize(const CPMU& pmu) {
    std::size_t size = Config3NameSize(StationNameOf(pmu)) + 2 + 16 + 2 + 2 + 2 + 2;
    for (const std::string& name : ChannelNamesOf(pmu)) {
        size += Config3NameSize(name);
    }
    return size + 12 * pmu.m_nPhasors + 8 * pmu.m_nAnalogs + 4 * pmu.m_nDigitals + 4 + 4 + 4 + 1 +
           4 + 4 + 2 + 2;
}

std::size_t Config3PayloadSize(std::span<const std::unique_ptr<CPMU>> pmus) {
    std::size_t size = 4 + 2 + 2;  // TIME_BASE, NUM_PMU, DATA_RATE
    for (const auto& pmu : pmus) {
        size += Config3BlockSize(*pmu);
    }
    return size;
}

std::size_t Config3FramesSize(std::span<const std::unique_ptr<CPMU>> pmus) {
    const std::size_t payload = Config3PayloadSize(pmus);
    const std::size_t pieces =
        std::max<std::size_t>(1, (payload + kConfig3MaxPayload - 1) / kConfig3MaxPayload);
    return payload + pieces * kConfig3FrameOverhead;
}

}  // namespace orvane::frame
