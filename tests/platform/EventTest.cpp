/*
 * Checks an event that threads wait on: a wait gives true once the event is set and false when its
 * time runs out. The signal stays until Reset(), so several waiters can see the same Set(). Time
 * limits are tried both as milliseconds and as a deadline on the steady clock.
 */
#include "platform/Event.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace orvane;

TEST(Event, StartsUnsetAndTimesOut) {
    Event e;
    EXPECT_FALSE(e.IsSet());
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(e.Wait(50));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(50));
}

TEST(Event, ManualResetStaysSetForEveryWaiterUntilReset) {
    Event e;
    e.Set();
    EXPECT_TRUE(e.Wait(0));
    EXPECT_TRUE(e.Wait(0));  // a wait does not consume the signal
    e.Reset();
    EXPECT_FALSE(e.Wait(0));
}

TEST(Event, SetFromAnotherThreadWakesAllWaiters) {
    Event e;
    std::atomic<int> woken{0};
    std::thread a([&] { woken += e.Wait(10000); });
    std::thread b([&] { woken += e.Wait(10000); });
    // Set() may run before either thread has begun to wait; the lasting signal still lets both
    // return true, each adding 1.
    e.Set();
    a.join();
    b.join();
    EXPECT_EQ(woken, 2);
}

TEST(Event, WaitUntilEndsAtTheDeadlineOrWhenSet) {
    using Clock = std::chrono::steady_clock;
    Event e;
    const auto deadline = Clock::now() + std::chrono::milliseconds(30);
    EXPECT_FALSE(e.WaitUntil(deadline));
    EXPECT_GE(Clock::now(), deadline);
    EXPECT_FALSE(e.WaitUntil(Clock::now() - std::chrono::seconds(1)));  // a past deadline
    std::thread setter([&] { e.Set(); });
    EXPECT_TRUE(e.WaitUntil(Clock::now() + std::chrono::seconds(10)));
    setter.join();
    EXPECT_TRUE(e.WaitUntil(Clock::now() - std::chrono::seconds(1)));
}
