#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/FaultedSend.h"
#include "engine/FrameLayout.h"
#include "model/PMU.h"
#include "net/FrameQueue.h"
#include "scenario/FaultPlan.h"
#include "scenario/Replay.h"
#include "scenario/SignalModel.h"
#include "scenario/Timeline.h"

namespace orvane {

// Recorded values that stand in for one PMU's signal.
struct ReplayFeed {
    std::shared_ptr<const scenario::ReplayTrack> track;  // null: the signal model
    bool loop = true;
};

// A scenario as a stream plays it: its events and, per PMU (index 0 for
// PMU.001), the recorded values that replace the signal model.
struct ScenarioSetup {
    scenario::Scenario scenario;
    std::vector<ReplayFeed> replays;
    // Where its events are, for messages: the file, or the station file and
    // its JSON path.
    std::string fileName;
};

// A running timeline as the window draws it: with the scenario, where the
// timeline begins and its rate, the events fired by hand as they were placed.
// The scenario's own events are placed anew from these, by the same rules.
struct ScenarioRun {
    std::shared_ptr<const ScenarioSetup> setup;
    std::int64_t originUtcNs = 0;
    std::uint32_t rate = 1;
    std::vector<scenario::TimedEvent> byHand;  // in the order they were placed
};

// One write of data to the receivers: a frame, a coalesced block of frames,
// or one of the two parts of a split frame.
struct DataSend {
    std::vector<std::uint8_t> bytes;
    SendPiece piece = SendPiece::Whole;
    std::uint32_t frames = 1;  // data frames begun in bytes: 0 for a second part
};

// One line for the log as an event takes effect, e.g.
// "Scenario: freq-step on PMU 2 (+0.2 Hz)".
std::string DescribeEvent(const scenario::Event& event);
// Only its values, e.g. "+0.2 Hz" or "5 reports".
std::string DescribeEventValues(const scenario::Event& event);

// The values, faults and configuration changes of a scenario on one stream.
// Streaming thread only: the timeline begins with the first frame after data
// on and ends when data goes off. Events fired by hand reach it through the
// caller, as a list to place at the frame being built.
class ScenarioPlayer {
  public:
    using Clock = std::chrono::steady_clock;

    struct Frame {
        std::size_t size = 0;  // 0: nothing built
        scenario::FrameFaults faults;
    };

    // Under the stream lock: builds the frame stamped soc + fraction /
    // timeBase into buffer from the scenario's values, places the events in
    // `fired` at it, and applies the configuration changes now due to the
    // PMU set (CFGCNT + 1, the new counts). rate is DATA_RATE's signed value.
    Frame BuildFrame(const std::shared_ptr<const ScenarioSetup>& setup,
                     std::span<std::uint8_t> buffer, std::vector<std::unique_ptr<CPMU>>& pmus,
                     std::int32_t timeQuality, std::uint32_t fraction, std::uint32_t soc,
                     std::uint32_t timeBase, std::int16_t rate, std::vector<scenario::Event>& fired,
                     std::uint8_t version, std::uint8_t leapSecond, std::uint16_t idCode);

    // Plays the scenario over a data frame that came whole from elsewhere (a
    // capture or a device), in place: places the events in `fired` at its
    // report (from its own stamp, read by layout's TIME_BASE), logs those
    // taking effect, ORs a STAT burst's bits into each PMU's STAT and writes a
    // time-quality code into FRACSEC. A check word that was wrong stays wrong
    // by the same bits. Returns the faults that Emit puts on it. Events that
    // change measurements or configuration do not apply here (see
    // BuiltFrameRefusal).
    scenario::FrameFaults PlayBuiltFrame(const std::shared_ptr<const ScenarioSetup>& setup,
                                         std::span<std::uint8_t> frame, const FrameLayout& layout,
                                         std::int16_t rate, std::vector<scenario::Event>& fired);

    // Turns the built frame into its sends: those due now are appended to
    // `now`; delayed ones wait in the queue until `slot` plus their delay.
    // The second part of a split frame waits its gap, counted from when the
    // first goes out (`slot`, or the clock when later), and goes out before
    // anything else is sent, so that no other bytes come between the parts:
    // a gap longer than the reports' period ends at the next send.
    void Emit(const scenario::FrameFaults& faults, std::span<const std::uint8_t> frame,
              Clock::time_point slot, std::vector<DataSend>& now);

    // The sends just taken, first parts of split frames among them, have
    // been handed to every receiver by `at`: the waiting second part's gap
    // counts from then, so that a receiver whose first part went out last
    // still sees the whole gap.
    void HeadsHandedOver(Clock::time_point at);

    // Data went off: the second part still waiting, the block being
    // coalesced and the frames held back for reordering are appended to
    // `now`, and the next frame begins a new timeline.
    void End(std::vector<DataSend>& now);

    // The earliest instant a delayed send is due, if any waits.
    std::optional<Clock::time_point> NextDue() const;
    // Appends the delayed sends due at or before `now`, earliest first.
    void TakeDue(Clock::time_point now, std::vector<DataSend>& out);

    // Events of the running timeline that have taken effect, and those placed
    // but still to come; both 0 while no timeline runs.
    std::size_t Fired() const { return m_logged; }
    std::size_t Pending() const;
    // PMUs whose configuration a change reshaped in place (or whose CFGCNT it
    // raised), counted since construction: a CFG-2 built before is stale
    // once this moves.
    std::uint64_t ShapeChanges() const { return m_nShapeChanges; }
    // The report of the latest frame built.
    std::int64_t LatestReport() const { return m_report; }
    // The timeline as it stands, once after it began or an event fired by hand
    // was placed; null when neither happened since the last call.
    std::shared_ptr<const ScenarioRun> TakeChangedRun();

    // What the player's log lines start with, e.g. "Stream 17: " when a process
    // plays one scenario on many streams; empty by default.
    void SetLogPrefix(std::string prefix) { m_strLogPrefix = std::move(prefix); }

  private:
    struct Delayed {
        Clock::time_point due;
        std::uint64_t order;  // sends due at one instant keep their order
        FaultedEmission emission;
    };
    struct SecondPart {
        Clock::time_point due;
        std::vector<std::uint8_t> bytes;
        Clock::duration gap;
        bool handedOver = false;  // its first part has gone to every receiver
    };

    // Appends one send going out at `at`: the waiting second part first, then
    // the whole emission or, for a split one, its first part.
    void SendOut(FaultedEmission&& emission, Clock::time_point at, std::vector<DataSend>& out);
    void TakeSecondPart(std::vector<DataSend>& out);

    void Restart(const std::shared_ptr<const ScenarioSetup>& setup, std::int64_t originNs,
                 std::uint32_t rate);
    // Starts or goes on with the timeline for a frame stamped stampNs: places
    // the events fired by hand and logs those taking effect; returns the
    // frame's report.
    std::int64_t PlaceFrame(const std::shared_ptr<const ScenarioSetup>& setup, std::int64_t stampNs,
                            std::int16_t rate, std::vector<scenario::Event>& fired);
    void LogNewEvents(std::int64_t report);
    void ApplyConfigChanges(std::vector<std::unique_ptr<CPMU>>& pmus, std::int64_t report);
    void UpdateShapes(const std::vector<std::unique_ptr<CPMU>>& pmus);

    std::string m_strLogPrefix;
    std::shared_ptr<const ScenarioSetup> m_setup;
    std::optional<scenario::Timeline> m_timeline;
    std::size_t m_logged = 0;  // events of the timeline logged as taken effect
    std::int64_t m_report = 0;
    std::vector<scenario::TimedEvent> m_byHand;
    bool m_runChanged = false;
    std::vector<std::uint32_t> m_appliedChanges;  // per PMU
    std::uint64_t m_nShapeChanges = 0;
    std::vector<scenario::PmuShape> m_shapes;
    std::vector<std::uint16_t> m_shapeCounts;  // phasors, analogs, digitals, FNOM per PMU
    std::vector<scenario::PmuSample> m_samples;
    std::vector<std::uint16_t> m_extraStat;
    FaultedSend m_faulted;
    bool m_reorderCutLogged = false;  // in this timeline
    std::vector<FaultedEmission> m_emissions;
    std::vector<Delayed> m_delayed;          // a heap on due, then order
    std::optional<SecondPart> m_secondPart;  // of the split frame whose first part went out
    std::uint64_t m_delayedCount = 0;
};

}  // namespace orvane
