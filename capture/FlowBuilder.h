#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "capture/CapturedFlow.h"
#include "capture/FrameCutter.h"
#include "capture/TcpReassembly.h"

namespace orvane::capture {

// Follows one flow through the capture: TCP bytes back in order (or UDP
// datagrams), cut into frames, each frame taken into the flow's result.
class FlowBuilder : private ByteSink, private FrameSink {
  public:
    FlowBuilder(Endpoint source, Endpoint destination, Transport transport);

    void Add(const Packet& packet, std::int64_t timeNs);
    // The capture has ended.
    void Finish();

    // At least one frame with a good CHK was found.
    bool HasFrames() const { return m_goodFrames > 0; }
    // Only command frames: the PDC's side of the connection.
    bool OnlyCommands() const;
    CapturedFlow& Flow() { return m_flow; }

  private:
    void OnBytes(std::span<const std::uint8_t> bytes) override;
    void OnGap(std::uint64_t missing) override;
    void OnFrame(std::span<const std::uint8_t> frame, bool chkGood) override;

    void TakeData(std::span<const std::uint8_t> frame);
    void TakeConfig3(std::span<const std::uint8_t> frame);
    void Govern(FlowConfig config);
    void EndStream();
    void CountSegments();

    CapturedFlow m_flow;
    TcpReassembly m_tcp;
    FrameCutter m_cutter;
    std::int64_t m_now = 0;
    std::uint64_t m_goodFrames = 0;
    bool m_sawConfig2 = false;
    std::optional<std::int64_t> m_lastReport;
    // CFG-3 pieces gathered so far: the frames and their joined payload.
    std::vector<std::uint8_t> m_cfg3Frames;
    std::vector<std::uint8_t> m_cfg3Payload;
    std::uint16_t m_cfg3Next = 0;  // CONT_IDX expected next; 0: none under way
    std::int64_t m_cfg3Time = 0;
};

}  // namespace orvane::capture
