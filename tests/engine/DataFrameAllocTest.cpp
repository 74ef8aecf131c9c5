// Own executable: it replaces the global allocation functions to count calls.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "engine/DataFrame.h"
#include "engine/SimulatorDoc.h"
#include "support/PmuSet.h"

namespace {
std::atomic<long> g_allocations{0};
}

// GCC takes free() on what operator new returned for a mismatch, not seeing
// that this new is the replacement that took it from malloc().
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    ++g_allocations;
    if (void* p = std::malloc(size ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

using namespace orvane;

TEST(DataFrame, BuildingAllocatesNothing) {
    const auto set = test::MakePmuSet(139);
    std::vector<std::uint8_t> buffer(CSimulatorDoc::kBufferSize);
    RandomSource random;
    const SimulationParams params{3.0f, 1.0f, 30, kFreqModeSine};
    const long before = g_allocations;
    ASSERT_GT(before, 0);  // building the set went through the counter
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(BuildDataFrame(buffer, set, 3, i * 33333u, 1u, params, random), 10024u);
    }
    EXPECT_EQ(g_allocations - before, 0);
}
