/*
 * Checks how command-line arguments become settings, without starting the program. The settings
 * tests follow one path: ParseHeadlessOptions turns a list of arguments into either options or one
 * error text, ApplyOptions writes the options over a SimulatorSettings, and Describe turns the
 * result into one line to compare. The cases sit in tables that googletest runs one by one, and a
 * PrintTo beside a case struct names a failing case by its command line. Other tests cover the
 * choice between window and headless run, the display check and the usage text. The tests share no
 * state, so they can run in any order.
 */
#include "app/HeadlessOptions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <vector>

using namespace orvane;

namespace {

// The arguments as typed, so that a listing shows the command line.
std::string CommandLine(const std::vector<std::string_view>& args) {
    std::string text;
    for (const std::string_view arg : args) {
        // An empty argument is shown as '' because it would otherwise vanish from the listing. It
        // also means that text is empty only before the first argument, so the test for the
        // separating space holds: "--pmus" and "" give "--pmus ''".
        text += (text.empty() ? "" : " ") + (arg.empty() ? std::string("''") : std::string(arg));
    }
    // Only an empty argument list leaves text empty here.
    return text.empty() ? "(no arguments)" : text;
}

// Every field on one line, so that a failing comparison shows the difference.
std::string Describe(const SimulatorSettings& s) {
    std::ostringstream out;
    // The address is printed in hexadecimal, and std::dec must follow it because the base sticks
    // to the stream: without it the ports and rates after it would come out in hexadecimal too.
    out << "pmus " << s.nPMUCount << " port " << s.nLocalPort << " udp " << s.bUdpUnicast << " "
        << std::hex << s.dwRemoteAddress << std::dec << "/" << s.nRemoteAddressFields << ":"
        << s.nRemotePort << " rate " << s.nFrameRate << " every " << s.nSecondsPerFrame << " ramp "
        << s.fRampPercent << " noise " << s.fNoisePercent << " delay " << s.nDelay << " signal "
        << s.nOutputSignal;
    // The endpoints are written in list order, so two settings with the same destinations in
    // another order compare as different. An empty list adds nothing to the line.
    for (const UdpEndpoint& each : s.arrMoreUdp) {
        out << " udp+ " << each.strAddress << ":" << each.nPort;
    }
    for (const UdpEndpoint& each : s.arrMulticast) {
        out << " multicast " << each.strAddress << ":" << each.nPort;
    }
    out << " ttl " << s.nMulticastTtl << " interface '" << s.strMulticastInterface
        << "' spontaneous " << s.bSpontaneous << " cfg-every " << s.nConfigEverySec;
    return out.str();
}

// The expected result of a command line that changes no setting.
SimulatorSettings Defaults() {
    return SimulatorSettings{};
}

// Builds an expected result from fresh defaults and a callable that edits them in place, so that a
// case spells out just the fields its options touch. Since Describe covers the other fields too,
// an option that changes one of them by accident fails the case.
template <typename Change>
SimulatorSettings DefaultsWith(Change change) {
    SimulatorSettings s;
    change(s);
    return s;
}

// One accepted command line and what it must lead to. The arguments are views, so they have to
// point at text that outlives the test run, as string literals do; a view of a temporary string
// would dangle by the time googletest runs the case.
struct GoodCase {
    std::vector<std::string_view> args;
    SimulatorSettings expected;
    // Left at nullopt, this and path are still compared: the option must then be absent from the
    // parsed result.
    std::optional<std::int32_t> timeQuality = std::nullopt;
    std::optional<std::string> path = std::nullopt;
};

// googletest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of GoodCase. Without it a failing case would be listed as raw bytes.
void PrintTo(const GoodCase& c, std::ostream* os) {
    *os << CommandLine(c.args);
}

class GoodCommandLine : public ::testing::TestWithParam<GoodCase> {};

// Parses the arguments, applies them to default settings and compares the outcome with the case.
TEST_P(GoodCommandLine, GivesTheSettings) {
    const ParsedCommandLine parsed = ParseHeadlessOptions(GetParam().args);
    // An assertion that ends the test, since the lines below dereference the options; the parser's
    // own error text explains the failure.
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(parsed.options->action, HeadlessAction::Run);
    SimulatorSettings settings;
    ApplyOptions(*parsed.options, settings);
    // Compares the two one-line texts rather than the structs, so that googletest prints both and
    // the differing field can be read off.
    EXPECT_EQ(Describe(settings), Describe(GetParam().expected));
    // The time quality and the document path are held by the options and not by SimulatorSettings,
    // so Describe cannot show them and they are compared by themselves.
    EXPECT_EQ(parsed.options->timeQuality, GetParam().timeQuality);
    EXPECT_EQ(parsed.options->documentPath, GetParam().path);
}

// Values lie on the accepted limits where an option has them, and both "--name value" and
// "--name=value" are used. Flags such as --headless may be repeated. A negative rate lands in
// nSecondsPerFrame with its sign dropped, so -5 gives 5 and -32768 gives 32768, while nFrameRate
// keeps its default. After "--" an argument is a file name even if it looks like an option, and a
// lone "-" is a file name as well.
INSTANTIATE_TEST_SUITE_P(
    HeadlessOptions, GoodCommandLine,
    ::testing::Values(
        GoodCase{{}, Defaults()}, GoodCase{{"--headless"}, Defaults()},
        GoodCase{{"--headless", "--no-udp", "--headless", "--no-udp"},
                 DefaultsWith([](auto& s) { s.bUdpUnicast = false; })},
        GoodCase{{"--headless", "lab.dat"}, Defaults(), std::nullopt, "lab.dat"},
        GoodCase{{"--pmus", "139", "--port", "0", "--rate", "32767", "--delay", "999"},
                 DefaultsWith([](auto& s) {
                     // The highest count accepted; 140 is among the refused values below.
                     s.nPMUCount = 139;
                     s.nLocalPort = 0;
                     s.nFrameRate = 32767;
                     s.nDelay = 999;
                 })},
        GoodCase{{"--pmus=1", "--port=65535", "--rate=1", "--delay=0", "--signal=2"},
                 DefaultsWith([](auto& s) {
                     // The case also gives --pmus=1 and --delay=0 but lists no change for them, so
                     // it passes only while 1 and 0 are the defaults of those fields.
                     s.nLocalPort = 65535;
                     s.nFrameRate = 1;
                     s.nOutputSignal = 2;
                 })},
        GoodCase{{"--ramp", "2.5", "--noise", "0"}, DefaultsWith([](auto& s) {
                     // 2.5 has an exact binary form, so parsing it cannot introduce a rounding
                     // difference.
                     s.fRampPercent = 2.5f;
                     s.fNoisePercent = 0.0f;
                 })},
        GoodCase{{"--udp", "192.168.1.20:5000"}, DefaultsWith([](auto& s) {
                     // The first octet goes into the highest byte: 192, 168, 1 and 20 are C0, A8,
                     // 01 and 14 in hexadecimal.
                     s.dwRemoteAddress = 0xC0A80114u;
                     s.nRemotePort = 5000;
                 })},
        GoodCase{{"--no-udp"}, DefaultsWith([](auto& s) { s.bUdpUnicast = false; })},
        GoodCase{{"--rate", "-5"}, DefaultsWith([](auto& s) { s.nSecondsPerFrame = 5; })},
        GoodCase{{"--rate=-32768"}, DefaultsWith([](auto& s) { s.nSecondsPerFrame = 32768; })},
        GoodCase{{"--udp", "10.0.0.1:4713", "--udp", "10.0.0.2:4714", "--udp", "10.0.0.3:4715"},
                 DefaultsWith([](auto& s) {
                     // The first --udp replaces the main destination; octets 10, 0, 0 and 1 give
                     // 0x0A000001. Its port 4713 is not listed as a change, so the case relies on
                     // that being the default port.
                     s.dwRemoteAddress = 0x0A000001u;
                     // Later --udp options are appended here as text and port, in the order given,
                     // and do not replace the first.
                     s.arrMoreUdp = {{"10.0.0.2", 4714}, {"10.0.0.3", 4715}};
                 })},
        GoodCase{{"--no-udp", "--multicast", "239.1.2.3:4713", "--multicast-ttl", "8",
                  "--multicast-interface", "192.168.1.20", "--spontaneous", "--cfg-every", "0"},
                 DefaultsWith([](auto& s) {
                     // With unicast off, the multicast group below is the destination that
                     // --spontaneous needs; the same two flags without a group are refused in the
                     // table of bad cases.
                     s.bUdpUnicast = false;
                     s.arrMulticast = {{"239.1.2.3", 4713}};
                     s.nMulticastTtl = 8;
                     s.strMulticastInterface = "192.168.1.20";
                     s.bSpontaneous = true;
                     // Zero is the low end of the accepted range, 0 to 86400, and must reach the
                     // settings like another value.
                     s.nConfigEverySec = 0;
                 })},
        GoodCase{{"--time-quality", "15"}, Defaults(), 15},
        GoodCase{{"--time-quality=11"}, Defaults(), 11},
        GoodCase{{"--", "--pmus"}, Defaults(), std::nullopt, "--pmus"},
        GoodCase{{"-"}, Defaults(), std::nullopt, "-"}));

// A refused command line with its error text, which is compared whole, so a change of wording in
// the parser has to be repeated here.
struct BadCase {
    std::vector<std::string_view> args;
    std::string error;
};

// Shows a failing case as the command line that caused it.
void PrintTo(const BadCase& c, std::ostream* os) {
    *os << CommandLine(c.args);
}

class BadCommandLine : public ::testing::TestWithParam<BadCase> {};

// A refusal yields no options at all, so a caller cannot go on with half-read settings, and the
// error is exactly one message.
TEST_P(BadCommandLine, IsRefusedWithOneLine) {
    const ParsedCommandLine parsed = ParseHeadlessOptions(GetParam().args);
    // Not an assertion that ends the test, so that the error text is still compared when options
    // were wrongly returned.
    EXPECT_FALSE(parsed.options);
    EXPECT_EQ(parsed.error, GetParam().error);
}

// Numbers are tried one step outside their range, as 0 and 140 for a range of 1 to 139. An option
// that needs a value takes the next argument even when that looks like an option, so "--pmus
// --port 5" complains about '--port'. A value after "=" is final even when empty, so "--pmus= 5"
// complains about '' and does not take the 5. A sign is a matter of form for --pmus and --port,
// but --rate accepts it and checks the range instead.
INSTANTIATE_TEST_SUITE_P(
    HeadlessOptions, BadCommandLine,
    ::testing::Values(
        BadCase{{"--bogus"}, "unknown option '--bogus'"},
        BadCase{{"--bogus=1"}, "unknown option '--bogus'"},
        BadCase{{"-p", "4712"}, "unknown option '-p'"}, BadCase{{"--pmus"}, "--pmus needs a value"},
        BadCase{{"--pmus", "0"}, "--pmus: 0 is not between 1 and 139"},
        BadCase{{"--pmus", "140"}, "--pmus: 140 is not between 1 and 139"},
        BadCase{{"--pmus", "-1"}, "--pmus: '-1' is not a whole number"},
        BadCase{{"--pmus", "3x"}, "--pmus: '3x' is not a whole number"},
        BadCase{{"--pmus="}, "--pmus: '' is not a whole number"},
        BadCase{{"--port", "65536"}, "--port: 65536 is not between 0 and 65535"},
        BadCase{{"--rate", "0"}, "--rate: 0 is not between -32768 and -1 nor between 1 and 32767"},
        BadCase{{"--rate", "32768"}, "--rate: 32768 is not between -32768 and 32767"},
        BadCase{{"--rate", "-32769"}, "--rate: -32769 is not between -32768 and 32767"},
        BadCase{{"--rate", "--5"}, "--rate: '--5' is not a whole number"},
        BadCase{{"--port", "-1"}, "--port: '-1' is not a whole number"},
        BadCase{{"--delay", "1000"}, "--delay: 1000 is not between 0 and 999"},
        BadCase{{"--signal", "3"}, "--signal: 3 is not between 0 and 2"},
        BadCase{{"--ramp", "fast"}, "--ramp: 'fast' is not a number"},
        BadCase{{"--noise", "nan"}, "--noise: 'nan' is not a number"},
        BadCase{{"--time-quality", "12"},
                "--time-quality: '12' is not a time-quality code (0 to 11, or 15)"},
        BadCase{{"--time-quality", "16"},
                "--time-quality: '16' is not a time-quality code (0 to 11, or 15)"},
        BadCase{{"--udp", "127.0.0.1"},
                "--udp: '127.0.0.1' is not ADDR:PORT with a dotted IPv4 address"},
        BadCase{{"--udp", "host:4713"},
                "--udp: 'host:4713' is not ADDR:PORT with a dotted IPv4 address"},
        BadCase{{"--udp", "10.0.0.300:4713"},
                "--udp: '10.0.0.300:4713' is not ADDR:PORT with a dotted IPv4 address"},
        BadCase{{"--udp", "10.0.0.3:0"}, "--udp: 0 is not between 1 and 65535"},
        BadCase{{"--udp", "10.0.0.3:65536"}, "--udp: 65536 is not between 1 and 65535"},
        BadCase{{"--udp", "10.0.0.3:4713", "--no-udp"}, "--udp and --no-udp exclude each other"},
        BadCase{{"--no-udp=yes"}, "--no-udp takes no value"},
        BadCase{{"--no-udp=true"}, "--no-udp takes no value"},
        BadCase{{"--no-udp="}, "--no-udp takes no value"},
        BadCase{{"--help="}, "--help takes no value"},
        BadCase{{"--pmus=", "5"}, "--pmus: '' is not a whole number"},
        BadCase{{"--pmus", "--port", "5"}, "--pmus: '--port' is not a whole number"},
        BadCase{{"--port=1", "--port", "2"}, "--port is given twice"},
        // The first fault from the left is the one told.
        BadCase{{"--bogus", "--pmus", "0"}, "unknown option '--bogus'"},
        BadCase{{"--pmus", "0", "--bogus"}, "--pmus: 0 is not between 1 and 139"},
        BadCase{{"a.dat", "b.dat", "--bogus"},
                "only one FILE may be given, not 'a.dat' and 'b.dat'"},
        BadCase{{"a.dat", "--", "--pmus"}, "only one FILE may be given, not 'a.dat' and '--pmus'"},
        BadCase{{"--bogus", "--help"}, "unknown option '--bogus'"},
        BadCase{{"--port", "1", "--port", "2"}, "--port is given twice"},
        BadCase{{"a.dat", "b.dat"}, "only one FILE may be given, not 'a.dat' and 'b.dat'"},
        BadCase{{"--pacing", "exact"}, "--pacing: 'exact' is not burst or aligned"},
        BadCase{{"--latency", "-1"},
                "--latency: '-1' is not a number of milliseconds between 0 and 60000"},
        BadCase{{"--latency-jitter", "60001"},
                "--latency-jitter: '60001' is not a number of milliseconds between 0 and 60000"},
        BadCase{{"--latency-dist", "poisson"},
                "--latency-dist: 'poisson' is not uniform or normal"},
        BadCase{{"--seed", "x"}, "--seed: 'x' is not a whole number"},
        BadCase{{"--clock", "gps"}, "--clock: 'gps' is not fixed or system"},
        BadCase{{"--rt-priority", "0"}, "--rt-priority: 0 is not between 1 and 99"},
        BadCase{{"--rt-priority", "100"}, "--rt-priority: 100 is not between 1 and 99"},
        BadCase{{"--udp", "239.1.2.3:4713"},
                "--udp: '239.1.2.3:4713' is a multicast group: use --multicast"},
        BadCase{{"--multicast", "10.1.2.3:4713"},
                "--multicast: '10.1.2.3:4713' is not a multicast group (224.0.0.0 to "
                "239.255.255.255)"},
        BadCase{{"--multicast", "239.1.2.3"},
                "--multicast: '239.1.2.3' is not ADDR:PORT with a dotted IPv4 address"},
        BadCase{{"--multicast-ttl", "256"}, "--multicast-ttl: 256 is not between 0 and 255"},
        BadCase{{"--multicast-interface", "eth0"},
                "--multicast-interface: 'eth0' is not a dotted IPv4 address"},
        BadCase{{"--cfg-every", "86401"}, "--cfg-every: 86401 is not between 0 and 86400"},
        BadCase{{"--no-udp", "--spontaneous"},
                "--spontaneous needs a UDP destination: --no-udp leaves none"},

        BadCase{{"--stats-interval", "0"},
                "--stats-interval: '0' is not a number of seconds from 0.1 to 86400"},
        BadCase{{"--stats-interval", "0.05"},
                "--stats-interval: '0.05' is not a number of seconds from 0.1 to 86400"},
        BadCase{{"--stats-interval", "-1"},
                "--stats-interval: '-1' is not a number of seconds from 0.1 to 86400"},
        BadCase{{"--stats-interval", "86401"},
                "--stats-interval: '86401' is not a number of seconds from 0.1 to 86400"},
        BadCase{{"--stats-interval", "soon"},
                "--stats-interval: 'soon' is not a number of seconds from 0.1 to 86400"}));

// Covers the accepted side of --stats-interval; values outside 0.1 to 86400 are in the table of
// bad cases.
TEST(HeadlessOptions, StatsIntervalTakesFractionsOfASecond) {
    for (const auto& [text, seconds] : {std::pair{"0.5", 0.5}, std::pair{"2", 2.0}}) {
        const std::vector<std::string_view> args{"--stats-interval", text};
        const ParsedCommandLine parsed = ParseHeadlessOptions(args);
        ASSERT_TRUE(parsed.options) << parsed.error;
        // The interval is an optional inside the options, so it needs its own check before it is
        // dereferenced.
        ASSERT_TRUE(parsed.options->statsInterval) << text;
        EXPECT_DOUBLE_EQ(*parsed.options->statsInterval, seconds);
    }
}

// Starts from settings that differ from the defaults in several fields, which would expose an
// ApplyOptions that resets the fields no option named.
TEST(HeadlessOptions, OptionsOverrideOnlyWhatTheyName) {
    SimulatorSettings fromFile;
    fromFile.nPMUCount = 7;
    fromFile.nLocalPort = 5000;
    fromFile.nFrameRate = 60;
    fromFile.nDelay = 20;
    fromFile.dwRemoteAddress = 0x0A000001;
    // The copy has to be taken before ApplyOptions, which changes fromFile in place.
    SimulatorSettings expected = fromFile;
    expected.nLocalPort = 6000;
    // Just the flag goes off: the remote address set above must survive --no-udp.
    expected.bUdpUnicast = false;

    const std::vector<std::string_view> args{"--headless", "lab.dat", "--port", "6000", "--no-udp"};
    const ParsedCommandLine parsed = ParseHeadlessOptions(args);
    ASSERT_TRUE(parsed.options) << parsed.error;
    ApplyOptions(*parsed.options, fromFile);
    EXPECT_EQ(Describe(fromFile), Describe(expected));
}

// A command line and the action that the parser must choose for it.
struct ActionCase {
    std::vector<std::string_view> args;
    HeadlessAction action;
};

void PrintTo(const ActionCase& c, std::ostream* os) {
    *os << CommandLine(c.args);
}

// Named for the suite; the cases need no setup of their own.
class Action : public ::testing::TestWithParam<ActionCase> {};

// --help and --version act when they are met, whatever follows them.
TEST_P(Action, HelpAndVersionActAtOnce) {
    const ParsedCommandLine parsed = ParseHeadlessOptions(GetParam().args);
    // The arguments may hold faults after --help or --version, so success here shows that the
    // parser stopped before reaching them.
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(parsed.options->action, GetParam().action);
}

// The last two cases carry faults after the deciding option: an unknown option, and a second
// --pmus whose value is out of range as well. The opposite order, "--bogus --help", is an error
// and stands in the table of bad cases.
INSTANTIATE_TEST_SUITE_P(HeadlessOptions, Action,
                         ::testing::Values(ActionCase{{"--help"}, HeadlessAction::Help},
                                           ActionCase{{"--version"}, HeadlessAction::Version},
                                           ActionCase{{"--headless", "--help", "--bogus"},
                                                      HeadlessAction::Help},
                                           ActionCase{{"--pmus", "2", "--version", "--pmus", "0"},
                                                      HeadlessAction::Version}));

// A command line and whether it should open the window.
struct WindowCase {
    std::vector<std::string_view> args;
    bool window;
};

void PrintTo(const WindowCase& c, std::ostream* os) {
    *os << CommandLine(c.args);
}

class Window : public ::testing::TestWithParam<WindowCase> {};

// Gives the raw arguments to ChoosesWindow without parsing them first, so the choice is tested
// apart from the validity of the options.
TEST_P(Window, OpensUnlessAskedForTheHeadlessProgram) {
    EXPECT_EQ(ChoosesWindow(GetParam().args), GetParam().window);
}

// No arguments or just a file open the window. --headless counts wherever it stands among the
// options, but after "--" it is a file name, so the last case opens the window.
INSTANTIATE_TEST_SUITE_P(HeadlessOptions, Window,
                         ::testing::Values(WindowCase{{}, true}, WindowCase{{"lab.dat"}, true},
                                           WindowCase{{"--headless"}, false},
                                           WindowCase{{"lab.dat", "--headless"}, false},
                                           WindowCase{{"--help"}, false},
                                           WindowCase{{"--version"}, false},
                                           WindowCase{{"--", "--headless"}, true}));

// Sets each pacing and clock option to something other than its default and then parses an empty
// command line, so both the change and the default are covered.
TEST(HeadlessOptions, PacingAndClockOptionsReachTheirSettings) {
    const std::vector<std::string_view> args{
        "--pacing",       "aligned",       "--latency", "2.5", "--latency-jitter=0.75",
        "--latency-dist", "normal",        "--seed",    "99",  "--clock",
        "system",         "--rt-priority", "40"};
    const ParsedCommandLine parsed = ParseHeadlessOptions(args);
    ASSERT_TRUE(parsed.options) << parsed.error;
    PacingSettings expected;
    expected.mode = PacingMode::Aligned;
    // Milliseconds on the command line become whole microseconds: 2.5 ms is 2500.
    expected.latency = std::chrono::microseconds(2500);
    // In the same way 0.75 ms becomes 750, a value below one millisecond that must not be cut to
    // zero.
    expected.jitter = std::chrono::microseconds(750);
    expected.distribution = LatencyDistribution::Normal;
    expected.seed = 99;
    EXPECT_EQ(parsed.options->pacing, expected);
    EXPECT_TRUE(parsed.options->clockSystem);
    EXPECT_EQ(parsed.options->rtPriority, 40);

    // Without them: burst pacing, the fixed clock and no scenario, as always.
    const std::vector<std::string_view> none;
    const ParsedCommandLine plain = ParseHeadlessOptions(none);
    // Needed before the dereferences below: an empty command line is valid and must give options.
    ASSERT_TRUE(plain.options);
    EXPECT_EQ(plain.options->pacing, PacingSettings{});
    EXPECT_FALSE(plain.options->clockSystem);
    // Tests that the optional holds no value, which is different from a priority of zero.
    EXPECT_FALSE(plain.options->rtPriority);
    EXPECT_FALSE(plain.options->scenarioPath);
}

// The scenario path is kept as it was typed, and the option without a value is refused.
TEST(HeadlessOptions, ScenarioNamesItsFile) {
    const std::vector<std::string_view> args{"--scenario", "lab/sag.json", "--port=0"};
    const ParsedCommandLine parsed = ParseHeadlessOptions(args);
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(parsed.options->scenarioPath, "lab/sag.json");
    const std::vector<std::string_view> bare{"--scenario"};
    EXPECT_EQ(ParseHeadlessOptions(bare).error, "--scenario needs a value");
}

// Ties the usage text to the accepted syntax: an option or live command added to the program needs
// its words added to this list to be covered.
TEST(HeadlessOptions, UsageDocumentsEveryOptionAndCommand) {
    const std::string usage = HeadlessUsage();
    for (const char* word : {"--headless",
                             "--pmus N",
                             "--port P",
                             "--rate R",
                             "--ramp X",
                             "--noise Y",
                             "--delay MS",
                             "--signal 0|1|2",
                             "--time-quality CODE",
                             "--udp ADDR:PORT",
                             "--no-udp",
                             "--pacing burst|aligned",
                             "--latency MS",
                             "--latency-jitter MS",
                             "--latency-dist uniform|normal",
                             "--seed N",
                             "--clock fixed|system",
                             "--scenario FILE",
                             "--help",
                             "--version",
                             "flag PMU FLAG on|off",
                             "data-error",
                             "pmu-error",
                             "sync-error",
                             "data-sorting",
                             "pmu-trigger",
                             "conf-changed",
                             "unlocked PMU 0..3",
                             "trigger PMU 0..7",
                             "time-quality CODE",
                             "signal 0|1|2",
                             "event KIND PMU VALUES",
                             "event freq-step PMU DELTA_HZ",
                             "event config-change PMU [WARN_S]",
                             "status",
                             "help",
                             "SIGINT",
                             "SIGTERM"}) {
        // A missing word does not end the loop, so one run reports every gap, each with the word
        // it looked for.
        EXPECT_NE(usage.find(word), std::string::npos) << word;
    }
}

}  // namespace

namespace {

// Three environment values as HasDisplay gets them. A null pointer stands for a variable that is
// not set and "" for one that is set but empty; the first two cases demand the same answer for
// both.
struct DisplayCase {
    const char* name;
    const char* qpaPlatform;
    const char* display;
    const char* waylandDisplay;
    bool window;
};

// The cases carry names of their own, so there is no PrintTo for them.
class Display : public ::testing::TestWithParam<DisplayCase> {};

// The values are passed as arguments rather than read from the environment, so the result does not
// depend on the machine that runs the test.
TEST_P(Display, IsThereWhenAPlatformCanOpen) {
    const DisplayCase& c = GetParam();
    EXPECT_EQ(HasDisplay(c.qpaPlatform, c.display, c.waylandDisplay), c.window);
}

// A named platform is judged by its own needs: "xcb" fails with only Wayland present, "wayland"
// fails with only X11, and "offscreen" needs neither. Text after a colon is options and does not
// change the platform. A list separated by semicolons succeeds if one entry can open, so
// "wayland;xcb" works with X11 alone. The names become part of the test names, so they must be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    HeadlessOptions, Display,
    ::testing::Values(DisplayCase{"Nothing", nullptr, nullptr, nullptr, false},
                      DisplayCase{"EmptyValues", "", "", "", false},
                      DisplayCase{"X11", nullptr, ":0", nullptr, true},
                      DisplayCase{"Wayland", nullptr, nullptr, "wayland-0", true},
                      DisplayCase{"Offscreen", "offscreen", nullptr, nullptr, true},
                      DisplayCase{"XcbWithoutX11", "xcb", nullptr, "wayland-0", false},
                      DisplayCase{"XcbWithOptions", "xcb:nograb", ":0", nullptr, true},
                      DisplayCase{"WaylandWithoutIt", "wayland", ":0", nullptr, false},
                      DisplayCase{"FallbackList", "wayland;xcb", ":0", nullptr, true}),
    [](const ::testing::TestParamInfo<DisplayCase>& info) { return info.param.name; });

}  // namespace
