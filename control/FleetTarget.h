#pragma once

#include <memory>

#include "control/ControlTarget.h"

namespace orvane {
class TruthRecorder;
namespace fleet {
class Fleet;
}
}  // namespace orvane

namespace orvane::control {

// The live commands on the streams of a fleet: each change reaches the
// stream's pacing thread through the stream's atomics and inbox, from the
// next report on.
class FleetTarget final : public ControlTarget {
  public:
    explicit FleetTarget(fleet::Fleet& fleet, std::shared_ptr<TruthRecorder> truth = nullptr)
        : m_fleet(fleet), m_truth(std::move(truth)) {}

    std::int64_t FirstStream() const override;
    std::size_t StreamCount() const override;
    std::size_t PmuCount(std::size_t i) override;
    PmuStat EditStat(std::size_t i, std::size_t pmu, const StatEdit& edit) override;
    void SetTimeQuality(std::size_t i, std::int32_t code) override;
    void SetSignal(std::size_t i, std::int32_t signal) override;
    void SetLeap(std::size_t i, const std::optional<LeapSecond>& leap) override;
    bool PlaysScenario(std::size_t i) override;
    std::string WholeFramesFrom(std::size_t i) override;
    bool SendsOnTcp(std::size_t i) override;
    void Fire(std::size_t i, const scenario::Event& event) override;
    void SetData(std::size_t i, bool on) override;
    std::string ChangeScenario(std::size_t from, std::size_t to,
                               const ScenarioChange& change) override;
    StreamStatus Status(std::size_t i) override;
    void LastDataFrame(std::size_t i, SentFrameSlot::Frame& out) override;
    Figures ProcessFigures() override;
    std::string MoreStats() override;

  private:
    fleet::Fleet& m_fleet;
    std::shared_ptr<TruthRecorder> m_truth;
};

}  // namespace orvane::control
