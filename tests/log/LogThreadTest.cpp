#include "log/LogThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "RecordingSink.h"
#include "log/EventLog.h"

using namespace orvane;
using namespace orvane::test;

namespace {

// A rhythm no test waits out: whatever the thread does before it ends must
// come from lines or from quit, never from a time-out.
constexpr LogThreadTiming kHourLong{3600000, 3600000};
constexpr LogThreadTiming kQuick{10, 10};

std::vector<std::string> Messages(const std::vector<std::string>& lines) {
    std::vector<std::string> messages;
    for (const std::string& line : lines) {
        messages.push_back(line.substr(19));
    }
    return messages;
}

TEST(LogThread, LinesFromSeveralWritersAllAppearEachInTheOrderWritten) {
    EventLog log;
    RecordingSink sink;
    LogDisplayThread display(log, sink);  // the product rhythm

    constexpr int kWriters = 5;
    constexpr int kLinesEach = 10;
    std::latch start(kWriters);
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            start.arrive_and_wait();
            for (int i = 0; i < kLinesEach; ++i) {
                log.Write(std::to_string(w) + ":" + std::to_string(i));
            }
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    ASSERT_TRUE(WaitFor([&] { return sink.Appended() == kWriters * kLinesEach; }));

    std::vector<int> nextOf(kWriters, 0);
    for (const std::string& message : Messages(sink.Lines())) {
        const int w = std::stoi(message.substr(0, message.find(':')));
        const int i = std::stoi(message.substr(message.find(':') + 1));
        EXPECT_EQ(i, nextOf[w]) << "writer " << w;
        nextOf[w] = i + 1;
    }
    EXPECT_EQ(nextOf, std::vector<int>(kWriters, kLinesEach));
}

struct CapCase {
    int written;
    int firstKept;  // number of the oldest line still shown
};

class LogThreadCap : public ::testing::TestWithParam<CapCase> {};

TEST_P(LogThreadCap, KeepsTheNewestThousandLines) {
    const CapCase& c = GetParam();
    EventLog log;
    RecordingSink sink;
    for (int i = 1; i <= c.written; ++i) {
        log.Write("line " + std::to_string(i));
    }
    LogDisplayThread display(log, sink, kQuick);
    ASSERT_TRUE(WaitFor([&] { return sink.Appended() == static_cast<std::size_t>(c.written); }));

    std::vector<std::string> expected;
    for (int i = c.firstKept; i <= c.written; ++i) {
        expected.push_back("line " + std::to_string(i));
    }
    EXPECT_EQ(Messages(sink.Lines()), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, LogThreadCap,
                         ::testing::Values(CapCase{999, 1}, CapCase{1000, 1}, CapCase{1001, 2},
                                           CapCase{1005, 6}));

// Writes a second line from another thread while the display thread is inside
// the call that shows the first, the way the user-interface thread may write
// while it carries out a call for the display thread.
class WritingSink : public RecordingSink {
  public:
    explicit WritingSink(EventLog& log) : m_log(log) {}

    void AppendLine(const std::string& line) override {
        RecordingSink::AppendLine(line);
        if (line.ends_with(": first")) {
            m_writer = std::thread([this] {
                m_log.Write("second");
                m_bWritten = true;
            });
            m_bWrittenDuringCall = WaitFor([this] { return m_bWritten.load(); });
        }
    }

    // Joined by the test, not by AppendLine: a writer blocked on the log's lock
    // must not hold the display thread forever.
    std::thread m_writer;
    std::atomic<bool> m_bWritten{false};
    std::atomic<bool> m_bWrittenDuringCall{false};

  private:
    EventLog& m_log;
};

TEST(LogThread, LineWrittenWhileABatchIsShownFindsTheLockFreeAndJoinsTheBatch) {
    EventLog log;
    WritingSink sink(log);
    log.Write("first");
    {
        // Only one pass can happen before the hour-long sleep, so "second"
        // shows up only if it joins the first batch.
        LogDisplayThread display(log, sink, kHourLong);
        EXPECT_TRUE(WaitFor([&] { return sink.Appended() == 2; }));
    }
    sink.m_writer.join();
    EXPECT_TRUE(sink.m_bWrittenDuringCall);
    EXPECT_EQ(Messages(sink.Lines()), (std::vector<std::string>{"first", "second"}));
}

TEST(LogThread, WithBothEventsSetTheThreadEndsWithoutShowingLines) {
    EventLog log;
    RecordingSink sink;
    log.Write("waiting");
    log.QuitEvent().Set();

    LogDisplayThread display(log, sink);
    ASSERT_TRUE(WaitFor([&] { return display.Finished(); }));

    EXPECT_EQ(sink.Appended(), 0u);
    const std::optional<std::string> left = log.TakeLine();
    ASSERT_TRUE(left);
    EXPECT_TRUE(left->ends_with(": waiting"));
}

TEST(LogThread, LineWrittenAfterQuitIsNeverShown) {
    EventLog log;
    RecordingSink sink;
    LogDisplayThread display(log, sink, kQuick);
    log.Write("before");
    // Shown, and the batch is over once the event is reset.
    ASSERT_TRUE(WaitFor([&] { return sink.Appended() == 1 && !log.LogEvent().IsSet(); }));

    log.QuitEvent().Set();
    log.Write("after");
    ASSERT_TRUE(WaitFor([&] { return display.Finished(); }));

    EXPECT_EQ(Messages(sink.Lines()), std::vector<std::string>{"before"});
    const std::optional<std::string> left = log.TakeLine();
    ASSERT_TRUE(left);
    EXPECT_TRUE(left->ends_with(": after"));
}

struct StopCase {
    const char* name;
    LogThreadTiming timing;  // after its one batch the thread waits or sleeps for an hour
    bool byDestructor;       // true: the owner goes out of scope instead of Stop()
};

class LogThreadStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(LogThreadStop, StopSetsQuitAndJoinsWithoutWaitingOutTheRhythm) {
    const StopCase& c = GetParam();
    EventLog log;
    RecordingSink sink;
    std::optional<LogDisplayThread> display(std::in_place, log, sink, c.timing);
    log.Write("shown");
    ASSERT_TRUE(WaitFor([&] { return sink.Appended() == 1 && !log.LogEvent().IsSet(); }));

    const auto t0 = std::chrono::steady_clock::now();
    if (c.byDestructor) {
        display.reset();
    } else {
        display->Stop();
        EXPECT_TRUE(display->Finished());  // joined: the body has returned
    }
    // Loose bound: far below the hour-long rhythm, far above any scheduling delay.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    EXPECT_TRUE(log.QuitEvent().IsSet());
}

constexpr LogThreadTiming kWaitsAnHour{3600000, 0};

TEST(LogThread, StopEndsABatchThatAWriterKeepsFeeding) {
    EventLog log;
    RecordingSink sink;
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        while (writing) {
            log.Write("busy");
        }
    });
    {
        LogDisplayThread display(log, sink, LogThreadTiming{1, 0});
        ASSERT_TRUE(WaitFor([&] { return sink.Appended() > 100; }));
        display.Stop();  // would never return if the batch ignored quit
        EXPECT_TRUE(display.Finished());
    }
    writing = false;
    writer.join();
}

INSTANTIATE_TEST_SUITE_P(Cases, LogThreadStop,
                         ::testing::Values(StopCase{"WaitingStop", kWaitsAnHour, false},
                                           StopCase{"WaitingDestructor", kWaitsAnHour, true},
                                           StopCase{"SleepingStop", kHourLong, false},
                                           StopCase{"SleepingDestructor", kHourLong, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
