/*
 * Feeds argument lists to a table of options and checks what its callbacks receive, where reading
 * ends and how the usage text is laid out. Each case fills a fresh table through one shared
 * helper, whose callbacks write into a record that the case then compares. They hold that record
 * by reference, so it has to outlive the parse.
 */
#include "app/OptionTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace orvane;

namespace {

// A table with each kind of option, recording what it is handed.
struct Recorded {
    std::vector<std::string> reads;  // "name=value" in the order read
    bool ended = false;
};

void Define(OptionTable& table, Recorded& r) {
    // An empty return accepts the value; other text becomes the error of the parse. The value is
    // recorded before it is judged, so a refused one still shows up in reads.
    auto record = [&r](std::string_view name, std::string_view value) {
        r.reads.push_back(std::string(name) + "=" + std::string(value));
        return value == "bad" ? std::string(name) + ": bad value" : std::string{};
    };
    table.Value("--one", "V", "a value given once", record);
    table.Value("--many", "ADDR:PORT", "a value that may be repeated,\nread in turn", record, true);
    table.Switch("--flag", "a switch", [&r] { r.reads.push_back("--flag"); });
    // Without help text the option is absent from the expected usage.
    table.Switch("--hidden", {}, [] {});
    table.Final("--stop", "ends the reading", [&r] { r.ended = true; });
}

TEST(OptionTable, ReadsRepeatedValuesInTurnAndAValueThatLooksLikeAnOption) {
    OptionTable table;
    Recorded r;
    Define(table, r);
    // -5 belongs to --one, file stands alone, --many= carries an empty value, and the last --many
    // takes --one as its value, not as an option.
    const std::vector<std::string_view> args{"--many", "a",       "--one",  "-5",   "file",
                                             "--flag", "--many=", "--many", "--one"};
    const OptionTable::Parsed parsed = table.Parse(args);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.file, "file");
    EXPECT_EQ(r.reads, (std::vector<std::string>{"--many=a", "--one=-5", "--flag",
                                                 "--many=", "--many=--one"}));
}

TEST(OptionTable, StopsAtTheFirstFaultOrAtAFinalOption) {
    {
        OptionTable table;
        Recorded r;
        Define(table, r);
        const std::vector<std::string_view> args{"--one", "bad", "--many", "x"};
        const OptionTable::Parsed parsed = table.Parse(args);
        EXPECT_FALSE(parsed.ok);
        EXPECT_EQ(parsed.error, "--one: bad value");
        EXPECT_EQ(r.reads, std::vector<std::string>{"--one=bad"});
    }
    {
        OptionTable table;
        Recorded r;
        Define(table, r);
        // The refused value lies behind --stop, so an ok parse shows that reading ended there.
        const std::vector<std::string_view> args{"--many",    "x",     "--stop",
                                                 "--unknown", "--one", "bad"};
        const OptionTable::Parsed parsed = table.Parse(args);
        EXPECT_TRUE(parsed.ok) << parsed.error;
        EXPECT_TRUE(r.ended);
        EXPECT_EQ(r.reads, std::vector<std::string>{"--many=x"});
    }
    {
        OptionTable table;
        Recorded r;
        Define(table, r);
        const std::vector<std::string_view> args{"--one"};
        EXPECT_EQ(table.Parse(args).error, "--one needs a value");
    }
}

TEST(OptionTable, UsageListsTheOptionsInOrderInOneColumn) {
    OptionTable table;
    Recorded r;
    Define(table, r);
    // Help starts at column 23: two spaces, the 16 characters of --many ADDR:PORT and five more. A
    // newline in the help continues at the same column.
    EXPECT_EQ(table.Usage(),
              "  --one V              a value given once\n"
              "  --many ADDR:PORT     a value that may be repeated,\n"
              "                       read in turn\n"
              "  --flag               a switch\n"
              "  --stop               ends the reading\n");
}

}  // namespace
