/*
 * Checks the thread helpers against what the system itself reports: scheduling policy, thread name
 * and CPU affinity. A parked thread stays alive while a test changes and reads it, and ends with
 * the test's scope. The reading of CPU quotas is checked on plain strings, so it needs no
 * particular machine setup.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/Threads.h"

using namespace orvane;

namespace {

// A thread that waits until it is told to end, so its policy can be read.
class ParkedThread {
  public:
    ParkedThread()
        : m_thread([this] {
              std::unique_lock lock(m_mutex);
              m_cv.wait(lock, [this] { return m_bEnd; });
          }) {}
    ~ParkedThread() {
        {
            // Setting the flag under the mutex keeps the thread from missing the wake-up between
            // testing the flag and going to sleep.
            std::lock_guard lock(m_mutex);
            m_bEnd = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }
    std::thread& Thread() { return m_thread; }
    std::pair<int, int> PolicyAndPriority() {
        // Stays -1, which is no valid policy, if the query fails, so the comparisons then fail
        // too.
        int policy = -1;
        sched_param param{};
        pthread_getschedparam(m_thread.native_handle(), &policy, &param);
        return {policy, param.sched_priority};
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bEnd = false;
    // Declared last because members are built in this order: the thread uses the mutex, condition
    // variable and flag as soon as it starts.
    std::thread m_thread;
};

}  // namespace

TEST(ThreadPriority, PutsTheThreadFirstInFirstOutOrSaysWhyNot) {
    ParkedThread parked;
    const std::string refused = SetRealtimePriority(parked.Thread(), kMinRealtimePriority);
    if (refused.empty()) {
        EXPECT_EQ(parked.PolicyAndPriority(), std::make_pair(SCHED_FIFO, kMinRealtimePriority));
    } else {
        // Without CAP_SYS_NICE or a real-time allowance the kernel refuses.
        EXPECT_EQ(refused, "Operation not permitted");
        EXPECT_EQ(parked.PolicyAndPriority().first, SCHED_OTHER);
    }
}

TEST(ThreadPriority, APriorityOutsideThePolicysRangeIsRefusedWithTheReason) {
    ParkedThread parked;
    EXPECT_EQ(SetRealtimePriority(parked.Thread(), kMaxRealtimePriority + 1), "Invalid argument");
    EXPECT_EQ(parked.PolicyAndPriority().first, SCHED_OTHER);
}

TEST(NameThread, GivesTheThreadItsName) {
    ParkedThread parked;
    NameThread(parked.Thread(), "orvane-test");
    // Linux limits a thread name to 16 bytes with its terminating zero; this one takes 12.
    char name[16] = {};
    ASSERT_EQ(pthread_getname_np(parked.Thread().native_handle(), name, sizeof name), 0);
    EXPECT_STREQ(name, "orvane-test");
}

struct QuotaCase {
    // Text in the form of the cgroup v2 file cpu.max: the quota, or "max" for no limit, then the
    // period.
    const char* cpuMax;
    std::optional<int> cores;
};

class QuotaTest : public ::testing::TestWithParam<QuotaCase> {};

TEST_P(QuotaTest, ACpuQuotaGivesTheCoresItAllowsRoundedUp) {
    EXPECT_EQ(CoresOfQuota(GetParam().cpuMax), GetParam().cores) << GetParam().cpuMax;
}

// 150000 of 100000 is 1.5 cores and becomes 2; 20000 of 100000 is 0.2 and becomes 1. No limit,
// empty or malformed text and a zero quota give no value.
INSTANTIATE_TEST_SUITE_P(CpuMax, QuotaTest,
                         ::testing::Values(QuotaCase{"max 100000\n", std::nullopt},
                                           QuotaCase{"150000 100000\n", 2},
                                           QuotaCase{"100000 100000", 1},
                                           QuotaCase{"20000 100000", 1},
                                           QuotaCase{"400000 100000", 4},
                                           QuotaCase{"", std::nullopt},
                                           QuotaCase{"12x 100000", std::nullopt},
                                           QuotaCase{"0 100000", std::nullopt}));

TEST(UsableCoresTest, NoMoreThanTheAffinityAllows) {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Process id 0 stands for the calling thread, whose mask is the upper bound here.
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    EXPECT_GE(UsableCores(), 1);
    EXPECT_LE(UsableCores(), CPU_COUNT(&set));
}

