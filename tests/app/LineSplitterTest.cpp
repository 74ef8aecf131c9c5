/*
 * Feeds a LineSplitter text cut into chunks at arbitrary points and compares the lines its
 * callback reports, in order, with the expected ones. The limit is 8 characters: a line of exactly
 * 8 passes whole, while a longer one is reported once, cut to its first 8 and marked overlong, and
 * the line after it arrives intact.
 */
#include "app/LineSplitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace orvane;

namespace {

struct SplitCase {
    std::vector<std::string> chunks;  // fed one after the other, then Finish
    std::vector<std::string> lines;   // "!" in front marks an overlong line
};

class Split : public ::testing::TestWithParam<SplitCase> {};

TEST_P(Split, CutsTheStreamIntoLines) {
    std::vector<std::string> lines;
    LineSplitter splitter(8, [&](std::string_view line, bool overlong) {
        lines.push_back((overlong ? "!" : "") + std::string(line));
    });
    for (const std::string& chunk : GetParam().chunks) {
        splitter.Feed(chunk);
    }
    // Ends the stream, so a last line without a newline still comes out, overlong or not; with no
    // chunks, no line is reported.
    splitter.Finish();
    EXPECT_EQ(lines, GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    LineSplitter, Split,
    ::testing::Values(SplitCase{{"status\n"}, {"status"}},
                      SplitCase{{"sta", "tus\nhe", "lp\n"}, {"status", "help"}},
                      SplitCase{{"a\r\nb\n"}, {"a", "b"}}, SplitCase{{"\n\n"}, {"", ""}},
                      SplitCase{{"last"}, {"last"}}, SplitCase{{}, {}},
                      SplitCase{{"12345678\n"}, {"12345678"}},
                      SplitCase{{"123456789\nok\n"}, {"!12345678", "ok"}},
                      SplitCase{{"1234567", "89ab", "cdef\nok"}, {"!12345678", "ok"}},
                      SplitCase{{"123456789"}, {"!12345678"}}));

}  // namespace
