#include "engine/Lateness.h"

#include <algorithm>

namespace orvane {

void LatenessHistogram::Record(std::int64_t lateNs) {
    lateNs = std::max<std::int64_t>(lateNs, 0);
    const auto bucket = static_cast<std::size_t>(
        std::lower_bound(kBoundsNs.begin(), kBoundsNs.end(), lateNs) - kBoundsNs.begin());
    m_counts[bucket].fetch_add(1, std::memory_order_relaxed);
    m_sumNs.fetch_add(lateNs, std::memory_order_relaxed);
}

LatenessHistogram::Snapshot LatenessHistogram::Take() const {
    Snapshot snapshot;
    for (std::size_t i = 0; i < m_counts.size(); ++i) {
        snapshot.counts[i] = m_counts[i].load(std::memory_order_relaxed);
        snapshot.count += snapshot.counts[i];
    }
    snapshot.sumNs = m_sumNs.load(std::memory_order_relaxed);
    return snapshot;
}

void LatenessHistogram::Reset() {
    for (auto& count : m_counts) {
        count.store(0, std::memory_order_relaxed);
    }
    m_sumNs.store(0, std::memory_order_relaxed);
}

}  // namespace orvane
