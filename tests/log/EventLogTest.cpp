/*
 * Checks how log lines are stamped, queued, signalled, observed and dropped. A written message
 * gets a local-time stamp of 19 characters, goes to the observer if one is set, and waits in the
 * queue until TakeLine hands it out, oldest first; many tests cut those 19 characters off to
 * compare the bare message. Most tests use an EventLog of their own, but WriteLog reaches the one
 * shared by the process, which must be drained before it is checked. The time zone is process-wide
 * as well, so tests that depend on it set it for their own scope.
 */
#include "log/EventLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "log/LogStamp.h"
#include "platform/Clock.h"

using namespace orvane;

namespace {

// Sets the process time zone for one test and restores the previous one.
class ScopedTimeZone {
  public:
    explicit ScopedTimeZone(const char* tz) {
        if (const char* old = std::getenv("TZ")) {
            // Copied before setenv runs, because the pointer from getenv may become invalid once
            // the variable changes.
            m_old = old;
        }
        setenv("TZ", tz, 1);
        // Makes the C library read TZ again; without it a conversion such as localtime_r may go on
        // using the previous zone.
        tzset();
    }
    ~ScopedTimeZone() {
        if (m_old) {
            setenv("TZ", m_old->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

  private:
    // Empty means that TZ was not set at all, which the destructor restores with unsetenv; a TZ
    // set to an empty string is kept as a value of its own.
    std::optional<std::string> m_old;
};

// The zone rule, the seconds since the epoch in UTC, and the whole stamp expected, with its
// closing colon and space.
struct StampCase {
    const char* tz;
    std::time_t seconds;
    const char* stamp;
};

class LogStampTest : public ::testing::TestWithParam<StampCase> {};

TEST_P(LogStampTest, ShowsLocalTime) {
    const StampCase& c = GetParam();
    ScopedTimeZone zone(c.tz);
    EXPECT_EQ(LogStamp(c.seconds), c.stamp);
}

// POSIX rule strings, so the cases need no time-zone database.
constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";
// POSIX offsets count westward, so EST5 is UTC-5 and CET-1 is UTC+1. M3.2.0 is the second Sunday
// of March, and a week of 5 means the last one in the month.
constexpr const char* kUsEastern = "EST5EDT,M3.2.0,M11.1.0";

// Zoned cases reuse the stamps of the UTC ones: 1299503109 plus 3600 s is 1299506709, and
// 1328105103 minus 18000 s is 1328087103. The last two are one second apart, across the turn of
// the two-digit year from 99 to 00.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogStampTest,
    ::testing::Values(StampCase{"UTC0", 1299506709, "03/07/11 14:05:09: "},          // 2011-03-07
                      StampCase{"UTC0", 1328087103, "02/01/12 09:05:03: "},          // 2012-02-01
                      StampCase{kCentralEurope, 1299503109, "03/07/11 14:05:09: "},  // UTC+1
                      StampCase{kCentralEurope, 1309521909, "07/01/11 14:05:09: "},  // summer, +2
                      StampCase{kUsEastern, 1328105103, "02/01/12 09:05:03: "},      // UTC-5
                      StampCase{"UTC0", 946684799, "12/31/99 23:59:59: "},
                      StampCase{"UTC0", 946684800, "01/01/00 00:00:00: "}));

// With a 64-bit time_t the largest value lies about 292 billion years ahead, while tm_year is an
// int that ends near 2.1 billion.
TEST(LogStamp, TimeWithoutLocalFormGivesInvalidDateTime) {
    // Its year does not fit the calendar's year field.
    EXPECT_EQ(LogStamp(std::numeric_limits<std::time_t>::max()), "Invalid DateTime");
}

class WriteTest : public ::testing::TestWithParam<std::string> {};

// Write reads the clock itself, so the test can't know the exact second. It brackets the call and
// accepts the stamp of any second from before to after, usually a single one.
TEST_P(WriteTest, LineIsStampOfTheWriteTimeThenMessageUnchanged) {
    ScopedTimeZone zone("UTC0");
    EventLog log;
    const std::string& message = GetParam();

    const std::time_t before = CalendarSeconds();
    log.Write(message);
    const std::time_t after = CalendarSeconds();

    const std::optional<std::string> line = log.TakeLine();
    ASSERT_TRUE(line);
    bool matched = false;
    for (std::time_t t = before; t <= after; ++t) {
        matched = matched || *line == LogStamp(t) + message;
    }
    EXPECT_TRUE(matched) << *line;
    // The stamp is 8 characters of date, a space, 8 of time, then a colon and a space: 19. The
    // message is counted in bytes, so multi-byte UTF-8 characters add more than one.
    EXPECT_EQ(line->size(), 19 + message.size());
}

// These would show any trimming of spaces, splitting at a newline or re-encoding of UTF-8 text.
INSTANTIATE_TEST_SUITE_P(Messages, WriteTest,
                         ::testing::Values("", "Simulator started", "  kept as typed  ",
                                           "two\nlines", "Spannung \xC2\xB5V \xE2\x80\x93 ok"));

TEST(EventLog, EmptyMessageGivesJustTheStamp) {
    EventLog log;
    log.Write("");
    const std::optional<std::string> line = log.TakeLine();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->size(), 19u);
    EXPECT_EQ(line->substr(17), ": ");
}

// Taking the last line leaves the event set; the TakeLine that comes back empty resets it. A
// reader woken by the event therefore has to take lines until it gets none.
TEST(EventLog, LogEventIsSetWhileLinesWaitAndResetWhenTheQueueIsFoundEmpty) {
    EventLog log;
    EXPECT_FALSE(log.LogEvent().IsSet());
    log.Write("a");
    log.Write("b");
    EXPECT_TRUE(log.LogEvent().IsSet());

    const std::optional<std::string> first = log.TakeLine();
    const std::optional<std::string> second = log.TakeLine();
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->ends_with("a"));
    EXPECT_TRUE(second->ends_with("b"));
    EXPECT_TRUE(log.LogEvent().IsSet());  // not yet found empty

    EXPECT_FALSE(log.TakeLine());
    EXPECT_FALSE(log.LogEvent().IsSet());
}

TEST(EventLog, WriteLogGoesToTheProcessLogOnly) {
    // Lines that earlier tests in this process left behind would otherwise be taken in place of
    // the one written below.
    while (TheEventLog().TakeLine()) {
    }
    EventLog separate;

    WriteLog("to the process log");

    const std::optional<std::string> line = TheEventLog().TakeLine();
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->ends_with(": to the process log"));
    EXPECT_FALSE(TheEventLog().TakeLine());
    EXPECT_FALSE(separate.TakeLine());
    EXPECT_FALSE(separate.LogEvent().IsSet());
}

// The observer appends to a plain vector without a lock, so the test relies on the log itself to
// serialise the calls from its four writers.
TEST(EventLog, ObserverSeesEveryLineOnceWithoutOverlappingCalls) {
    EventLog log;
    std::vector<std::string> observed;  // observer calls never overlap
    std::atomic<int> inside{0};
    std::atomic<int> mostInside{0};
    log.SetLineObserver([&](const std::string& line) {
        const int now = ++inside;
        mostInside = std::max(mostInside.load(), now);
        observed.push_back(line);
        // Gives the other writers a chance to run while this call is still inside, so that an
        // overlap would be more likely to show.
        std::this_thread::yield();
        --inside;
    });

    constexpr int kWriters = 4;
    constexpr int kLinesEach = 25;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&log, w] {
            for (int i = 0; i < kLinesEach; ++i) {
                // Appended, as GCC 12 at -O3 warns falsely (-Wrestrict) on "w" + string.
                log.Write(std::string("w")
                              .append(std::to_string(w))
                              .append(" ")
                              .append(std::to_string(i)));
            }
        });
    }
    // The writers must have ended before observed is read, as nothing else guards it.
    for (std::thread& writer : writers) {
        writer.join();
    }

    std::vector<std::string> queued;
    while (std::optional<std::string> line = log.TakeLine()) {
        queued.push_back(*line);
    }
    // 4 writers with 25 lines make 100, so this also shows that none was dropped.
    ASSERT_EQ(queued.size(), std::size_t{kWriters * kLinesEach});
    // Sorting both lists compares their content, duplicates included, and leaves the order of
    // arrival unchecked.
    std::sort(queued.begin(), queued.end());
    std::sort(observed.begin(), observed.end());
    EXPECT_EQ(observed, queued);
    EXPECT_EQ(mostInside, 1);
}

TEST(EventLog, RemovedObserverIsNotCalled) {
    EventLog log;
    int calls = 0;
    log.SetLineObserver([&](const std::string&) { ++calls; });
    log.Write("seen");
    // An empty function removes the observer; both lines are still queued, as the two takes below
    // confirm.
    log.SetLineObserver({});
    log.Write("not seen");
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(log.TakeLine());
    EXPECT_TRUE(log.TakeLine());
}

// A log that nobody reads keeps at most kMaxQueuedLogLines; what it drops is
// counted and told where the lines would have been, once there is room, and
// the lines after it follow. The writer never waits for a reader meanwhile.
TEST(EventLog, AFullQueueDropsAndCountsLinesAndTellsTheCountWhenItHasRoom) {
    EventLog log;
    constexpr std::size_t kDropped = 25;
    std::thread writer([&log] {
        for (std::size_t i = 0; i < kMaxQueuedLogLines + kDropped; ++i) {
            log.Write("line " + std::to_string(i));
        }
    });
    writer.join();               // returns with nobody taking lines
    log.Write("after the gap");  // still no room: dropped too

    std::vector<std::string> taken;
    while (std::optional<std::string> line = log.TakeLine()) {
        taken.push_back(line->substr(19));
    }
    // The extra line is the dropped count, which TakeLine delivers after the kept ones although
    // nothing was written in between.
    ASSERT_EQ(taken.size(), kMaxQueuedLogLines + 1);
    for (std::size_t i = 0; i < kMaxQueuedLogLines; ++i) {
        // The oldest lines are the ones kept, starting at 0; a full queue turns away the new line
        // instead of pushing out an old one.
        ASSERT_EQ(taken[i], "line " + std::to_string(i));
    }
    // 25 from the writer and the one after the gap give "26 log lines dropped".
    EXPECT_EQ(taken.back(), std::to_string(kDropped + 1) + " log lines dropped");

    // Told once: the next line stands alone.
    log.Write("one more");
    const std::optional<std::string> next = log.TakeLine();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->substr(19), "one more");
    EXPECT_FALSE(log.TakeLine());
}

TEST(EventLog, OneDroppedLineIsToldInTheSingular) {
    EventLog log;
    // The bound is inclusive, so one line more than the queue holds is written and exactly one is
    // dropped.
    for (std::size_t i = 0; i <= kMaxQueuedLogLines; ++i) {
        log.Write("x");
    }
    // The first take frees the place that the count takes; the second makes room.
    ASSERT_TRUE(log.TakeLine());
    ASSERT_TRUE(log.TakeLine());
    log.Write("room again");
    std::vector<std::string> rest;
    while (std::optional<std::string> line = log.TakeLine()) {
        rest.push_back(line->substr(19));
    }
    // Two of the queued lines are gone, and the count and the new line fill their places. The
    // count is therefore last but one, at index kMaxQueuedLogLines - 2, ahead of the line written
    // after it.
    ASSERT_EQ(rest.size(), kMaxQueuedLogLines);
    EXPECT_EQ(rest[kMaxQueuedLogLines - 2], "1 log line dropped");
    EXPECT_EQ(rest.back(), "room again");
}

}  // namespace
