// One table of live commands, typed on the standard input of the Qt-free
// program or sent to its HTTP API, against a process of one stream and
// against one stream of a fleet: each changes the data frames that a PDC on
// 127.0.0.1 receives in the same way, and in the fleet the other stream's
// frames stay as they were.

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HeadlessProcess.h"
#include "engine/Frame.h"
#include "support/PdcClient.h"

namespace orvane::test {
namespace {

using Frame = std::vector<std::uint8_t>;

// Data frames of the panel's one-PMU shape: STAT right after the common header.
constexpr std::size_t kStatOffset = 14;
constexpr std::size_t kQualityByte = 10;  // FRACSEC's top byte: leap bits and time quality

std::uint16_t StatOf(const Frame& f) {
    return frame::GetU16(&f[kStatOffset]);
}

bool IsData(const Frame& f) {
    return f.size() > kStatOffset + 2 && frame::GetU16(&f[0]) == 0xAA01;
}

struct ControlCase {
    const char* name;
    const char* command;
    // The same through the JSON API: the route's command and the body.
    const char* route;
    const char* body;
    // What a frame built after the command shows; null: no frame comes at all.
    std::function<bool(const Frame&)> shows;
};

void PrintTo(const ControlCase& c, std::ostream* os) {
    *os << c.name;
}

const ControlCase kCases[] = {
    {"Flag", "flag 1 data-error on", "flag", R"({"pmu": 1, "flag": "data-error", "on": true})",
     [](const Frame& f) { return (StatOf(f) & 0x8000) != 0; }},
    {"Unlocked", "unlocked 1 2", "unlocked", R"({"pmu": 1, "value": 2})",
     [](const Frame& f) { return ((StatOf(f) >> 4) & 3) == 2; }},
    {"Trigger", "trigger 1 5", "trigger", R"({"pmu": 1, "value": 5})",
     [](const Frame& f) { return (StatOf(f) & 0xF) == 5; }},
    {"TimeQuality", "time-quality 11", "time-quality", R"({"code": 11})",
     [](const Frame& f) { return (f[kQualityByte] & 0x0F) == 11; }},
    // Pending (FRACSEC bit 28) in the minute before the leap second.
    {"Leap", "leap insert +30", "leap", R"({"action": "insert", "when": "+30"})",
     [](const Frame& f) { return (f[kQualityByte] & 0x10) != 0; }},
    {"DataOff", "data off", "data", R"({"on": false})", nullptr},
    // A scenario loaded while the stream runs plays from its next frame.
    {"Scenario", "scenario load " ORVANE_SOURCE_DIR "/tests/app/data/time-quality-now.json",
     "scenario",
     R"({"action": "load", "scenario": {"events": [{"at": 0, "kind": "time-quality", "pmu": "all", "code": 7}]}})",
     [](const Frame& f) { return (f[kQualityByte] & 0x0F) == 7; }},
};

// Where the commands come from and what serves them.
enum class Mode { OneStream, Fleet, FleetByHttp };

// A process serving stream 0 alone, or a fleet of two (10 and 11) whose
// stream 11 the commands name; each stream has a PDC with data on.
class LiveControlRun : public ::testing::TestWithParam<std::tuple<Mode, ControlCase>> {
  protected:
    bool Fleet() const { return std::get<0>(GetParam()) != Mode::OneStream; }
    bool ByHttp() const { return std::get<0>(GetParam()) == Mode::FleetByHttp; }

    void StartProcess() {
        if (Fleet()) {
            std::vector<std::string> args{"--streams", "2", "--first-stream", "10",
                                          "--port",    "0", "--rate",         "50"};
            if (ByHttp()) {
                args.insert(args.end(), {"--http", "127.0.0.1:0"});
            }
            m_process = std::make_unique<HeadlessProcess>(args);
            for (const int k : {10, 11}) {
                const std::string prefix =
                    "stream " + std::to_string(k) + " listening on TCP port ";
                const auto line = m_process->WaitForLine(
                    [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
                ASSERT_TRUE(line);
                m_pdcs.push_back(std::make_unique<PdcClient>(
                    static_cast<std::uint16_t>(std::stoi(line->substr(prefix.size())))));
            }
            if (ByHttp()) {
                const std::string prefix = "HTTP API on http://127.0.0.1:";
                const auto line = m_process->WaitForLine(
                    [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
                ASSERT_TRUE(line);
                m_http = std::make_unique<httplib::Client>("127.0.0.1",
                                                           std::stoi(line->substr(prefix.size())));
            }
        } else {
            m_process = std::make_unique<HeadlessProcess>(std::vector<std::string>{
                "--port", "0", "--no-udp", "--rate", "50", "--pacing", "aligned"});
            const std::string prefix = "listening on TCP port ";
            const auto line = m_process->WaitForLine(
                [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
            ASSERT_TRUE(line);
            m_pdcs.push_back(std::make_unique<PdcClient>(
                static_cast<std::uint16_t>(std::stoi(line->substr(prefix.size())))));
        }
        for (const auto& pdc : m_pdcs) {
            ASSERT_TRUE(pdc->Send(CommandFrame(1, 2)));
            ASSERT_TRUE(IsData(pdc->ReadFrame()));
        }
    }

    PdcClient& Target() { return *m_pdcs.back(); }

    std::string Ask(const std::string& command) {
        m_process->WriteLine(command);
        const auto answer = m_process->WaitForLine([](const std::string& l) {
            return l.rfind("ok", 0) == 0 || l.rfind("error:", 0) == 0;
        });
        return answer.value_or("(no answer)");
    }

    // POSTs the case's body to stream 11's route; the answer's "ok" and text.
    std::string Post(const ControlCase& c) {
        const auto result =
            m_http->Post("/api/v1/streams/11/" + std::string(c.route), c.body, "application/json");
        if (!result) {
            return "(no answer)";
        }
        return std::to_string(result->status) + " " + result->body;
    }

    std::unique_ptr<HeadlessProcess> m_process;
    std::vector<std::unique_ptr<PdcClient>> m_pdcs;
    std::unique_ptr<httplib::Client> m_http;
};

TEST_P(LiveControlRun, TheCommandChangesTheFramesOfItsStreamAlone) {
    const ControlCase& c = std::get<1>(GetParam());
    ASSERT_NO_FATAL_FAILURE(StartProcess());
    const std::string command = (Fleet() ? "stream 11 " : "") + std::string(c.command);
    if (ByHttp()) {
        const std::string answer = Post(c);
        ASSERT_EQ(answer.rfind("200 {", 0), 0u) << c.route << ": " << answer;
        EXPECT_NE(answer.find("\"ok\":true"), std::string::npos) << answer;
    } else {
        const std::string answer = Ask(command);
        ASSERT_EQ(answer.rfind("ok ", 0), 0u) << command << ": " << answer;
    }
    if (!c.shows) {
        // At most the frames already on their way, then none.
        int after = 0;
        while (!Target().ReadFrame(700).empty()) {
            ASSERT_LT(++after, 10) << "data still flows after " << command;
        }
    } else {
        // Frames built before the command may still be on their way; one
        // built after it shows the change, and so does every later one.
        bool shown = false;
        for (int i = 0; i < 100 && !shown; ++i) {
            const Frame f = Target().ReadFrame();
            ASSERT_TRUE(IsData(f));
            shown = c.shows(f);
        }
        ASSERT_TRUE(shown) << command;
        for (int i = 0; i < 5; ++i) {
            EXPECT_TRUE(c.shows(Target().ReadFrame())) << command;
        }
    }
    if (Fleet()) {
        // Stream 10 was not named: every frame it sends, after as before,
        // is as it was.
        for (int i = 0; i < 20; ++i) {
            const Frame f = m_pdcs.front()->ReadFrame();
            ASSERT_TRUE(IsData(f)) << "stream 10 goes on";
            if (c.shows) {
                EXPECT_FALSE(c.shows(f)) << "stream 10 got " << command;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(OneStreamAndFleet, LiveControlRun,
                         ::testing::Combine(::testing::Values(Mode::OneStream, Mode::Fleet,
                                                              Mode::FleetByHttp),
                                            ::testing::ValuesIn(kCases)),
                         [](const auto& info) {
                             const Mode mode = std::get<0>(info.param);
                             return std::string(mode == Mode::OneStream ? "OneStream"
                                                : mode == Mode::Fleet   ? "Fleet"
                                                                        : "FleetByHttp") +
                                    std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace orvane::test
