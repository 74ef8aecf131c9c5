/*
 * Puts a printer in front of a pipe that soon fills unless the test reads it, and checks that
 * printing neither waits nor loses lines unannounced. One case runs the printer from a loop, lets
 * it overflow, then reads until the count of dropped lines and one later line arrive. The other
 * uses no loop and checks that draining gives up while the first line has still gone out.
 */
#include "app/OutputPrinter.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace orvane;

namespace {

// A pipe of one page that the test reads only when it chooses to.
class SmallPipe {
  public:
    SmallPipe() {
        // The read end does not block, so TakeLines ends when the pipe is empty instead of waiting
        // for the next write.
        m_ok = ::pipe2(m_fds, O_CLOEXEC) == 0 && ::fcntl(m_fds[1], F_SETPIPE_SZ, 4096) > 0 &&
               ::fcntl(m_fds[0], F_SETFL, O_NONBLOCK) == 0;
    }
    ~SmallPipe() {
        ::close(m_fds[0]);
        ::close(m_fds[1]);
    }
    bool Ok() const { return m_ok; }
    int WriteEnd() const { return m_fds[1]; }

    // Every whole line waiting in the pipe.
    std::vector<std::string> TakeLines() {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(m_fds[0], buffer, sizeof buffer)) > 0) {
            m_partial.append(buffer, static_cast<std::size_t>(n));
        }
        std::vector<std::string> lines;
        // A tail without its newline stays in m_partial until a later read completes it.
        for (std::size_t end; (end = m_partial.find('\n')) != std::string::npos;) {
            lines.push_back(m_partial.substr(0, end));
            m_partial.erase(0, end + 1);
        }
        return lines;
    }

  private:
    int m_fds[2];
    bool m_ok;
    std::string m_partial;
};

std::string Line(int i) {
    return "line " + std::to_string(i) + std::string(40, '.');
}

TEST(OutputPrinter, DropsWhatItCannotHoldAndSaysHowMany) {
    SmallPipe pipe;
    ASSERT_TRUE(pipe.Ok());
    PollLoop loop;
    // The 400 lines come to 19,490 bytes with their newlines, well above the pipe's 4096 and the
    // printer's 1000 together.
    OutputPrinter printer(pipe.WriteEnd(), 1000);
    printer.Attach(loop);

    // Nobody reads: the pipe fills, then the buffer; the loop never waits.
    constexpr int kLines = 400;
    for (int i = 0; i < kLines; ++i) {
        printer.Print(Line(i));
        loop.RunOnce(0);
    }
    std::vector<std::string> lines;
    for (;;) {
        const std::vector<std::string> more = pipe.TakeLines();
        lines.insert(lines.end(), more.begin(), more.end());
        if (!lines.empty() && lines.back().find("dropped") != std::string::npos) {
            break;
        }
        ASSERT_GT(loop.RunOnce(1000), 0) << "no line about the dropped ones";
    }
    printer.Print("after");
    while (lines.back() != "after") {
        ASSERT_GT(loop.RunOnce(1000), 0) << "the next line did not follow";
        const std::vector<std::string> more = pipe.TakeLines();
        lines.insert(lines.end(), more.begin(), more.end());
    }

    // The lines kept come first and in order, then the count of the others.
    ASSERT_GE(lines.size(), 3u);
    // The last two lines are the count and "after": with 100 kept, the count must say 300.
    const std::size_t kept = lines.size() - 2;
    for (std::size_t i = 0; i < kept; ++i) {
        ASSERT_EQ(lines[i], Line(static_cast<int>(i)));
    }
    EXPECT_LT(kept, static_cast<std::size_t>(kLines));
    EXPECT_EQ(lines[kept], std::to_string(kLines - kept) + " log lines dropped");
    printer.Detach();
}

TEST(OutputPrinter, DrainGivesUpOnAnOutputThatTakesNothing) {
    SmallPipe pipe;
    ASSERT_TRUE(pipe.Ok());
    // The 1000 lines come to 48,890 bytes with their newlines: below the limit given here, yet far
    // more than the pipe takes, so Drain cannot finish.
    OutputPrinter printer(pipe.WriteEnd(), 100000);
    for (int i = 0; i < 1000; ++i) {
        printer.Print(Line(i));
    }
    printer.Drain(50);  // returns although the pipe stays full
    const std::vector<std::string> lines = pipe.TakeLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), Line(0));
}

}  // namespace
