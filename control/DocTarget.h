/*
 * Adapts one simulator document to the ControlTarget interface, so that the same commands work on
 * it as on a fleet. It presents exactly one stream, numbered 0, and forwards the calls to the
 * document it refers to.
 */
#pragma once

#include <memory>

#include "control/ControlTarget.h"

namespace orvane {
// Forward declarations are enough here, as the class holds only a reference and a shared pointer
// to these types.
class CSimulatorDoc;
class TruthRecorder;
}  // namespace orvane

namespace orvane::control {

// The live commands on the document's one stream, stream 0, through its
// control surface; on the thread that owns the document.
class DocTarget final : public ControlTarget {
  public:
    explicit DocTarget(CSimulatorDoc& doc, std::shared_ptr<TruthRecorder> truth = nullptr)
        : m_doc(doc), m_truth(std::move(truth)) {}

    std::int64_t FirstStream() const override { return 0; }
    std::size_t StreamCount() const override { return 1; }
    std::size_t PmuCount(std::size_t i) override;
    PmuStat EditStat(std::size_t i, std::size_t pmu, const StatEdit& edit) override;
    void SetTimeQuality(std::size_t i, std::int32_t code) override;
    void SetSignal(std::size_t i, std::int32_t signal) override;
    void SetLeap(std::size_t i, const std::optional<LeapSecond>& leap) override;
    bool PlaysScenario(std::size_t i) override;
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
    // Not owned: the document must outlive this object.
    CSimulatorDoc& m_doc;
    // Null when no recorder was passed; MoreStats then returns an empty text.
    std::shared_ptr<TruthRecorder> m_truth;
};

}  // namespace orvane::control
