/*
 * Turns the packets of one flow into a CapturedFlow. Add passes TCP payloads to the reassembly,
 * which calls back OnBytes and OnGap, and UDP payloads straight to the cutter; the cutter calls
 * OnFrame, which sorts frames by type. Govern appends a configuration that differs from the last,
 * and data frames store its index, so entries must keep their places. Packets come in capture
 * order, then one call of Finish, which adds the last counts and settles the IDCODE.
 */
#include "capture/FlowBuilder.h"

#include <algorithm>
#include <string>
#include <utility>

#include "engine/Frame.h"

namespace orvane::capture {

namespace {

constexpr std::size_t kContIdxOffset = frame::kHeaderSize;
constexpr std::uint16_t kContIdxLast = 0xFFFF;
// A joined CFG-3 larger than this is not a device's configuration.
constexpr std::size_t kMaxConfig3Bytes = 16u << 20;

// Whether two configurations, each one frame or CFG-3 frames one after
// another, say the same: every field but SOC, FRACSEC and so CHK agrees.
bool SameConfiguration(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    // The loop takes its sizes from a alone. Equal lengths keep each b.subspan in range, and b's
    // own FRAMESIZE is covered by comparing the bytes before SOC.
    if (a.size() != b.size()) {
        return false;
    }
    std::size_t at = 0;
    while (at + frame::kHeaderSize + frame::kChkSize <= a.size()) {
        const std::size_t size = frame::GetU16(&a[at + frame::kFrameSizeOffset]);
        if (size < frame::kHeaderSize + frame::kChkSize || at + size > a.size()) {
            return false;
        }
        const auto x = a.subspan(at, size);
        const auto y = b.subspan(at, size);
        const auto body = [&](std::span<const std::uint8_t> f) {
            return f.subspan(frame::kHeaderSize, size - frame::kHeaderSize - frame::kChkSize);
        };
        if (!std::equal(x.begin(), x.begin() + frame::kSocOffset, y.begin()) ||
            !std::ranges::equal(body(x), body(y))) {
            return false;
        }
        at += size;
    }
    // A tail too short for a header and CHK ends the loop early and makes the answer false.
    return at == a.size();
}

}  // namespace

std::string EndpointText(const Endpoint& endpoint) {
    return std::to_string(endpoint.ip >> 24) + '.' + std::to_string((endpoint.ip >> 16) & 0xFF) +
           '.' + std::to_string((endpoint.ip >> 8) & 0xFF) + '.' +
           std::to_string(endpoint.ip & 0xFF) + ':' + std::to_string(endpoint.port);
}

// The text in more lands inside the parentheses right after the transport, so it brings its own
// separator: ", 2 gaps" gives "(TCP, 2 gaps)".
std::string FlowText(const CapturedFlow& flow, std::string_view more) {
    return EndpointText(flow.source) + " -> " + EndpointText(flow.destination) + " (" +
           (flow.transport == Transport::Tcp ? "TCP" : "UDP") + std::string(more) + ")";
}

FlowBuilder::FlowBuilder(Endpoint source, Endpoint destination, Transport transport) {
    m_flow.source = source;
    m_flow.destination = destination;
    m_flow.transport = transport;
}

// With no good frame at all both counts are 0 and this is true, so HasFrames has to be asked as
// well.
bool FlowBuilder::OnlyCommands() const {
    const auto command = static_cast<std::size_t>(frame::FrameType::Command);
    return m_flow.counts.framesByType[command] == m_goodFrames;
}

void FlowBuilder::Add(const Packet& packet, std::int64_t timeNs) {
    // Set before any byte is passed on, because OnFrame stamps frames with it. A frame released by
    // Finish gets the last packet's time.
    m_now = timeNs;
    if (packet.transport == Transport::Udp) {
        // Each datagram holds whole frames, back to back.
        m_cutter.Add(packet.payload, *this);
        m_cutter.End(*this);
        return;
    }
    // A SYN takes one sequence number: with seq 1000 the data starts at 1001. A repeated SYN of
    // the same connection therefore matches InitialSeq and resets nothing.
    if (packet.syn && m_tcp.Started() && packet.seq + 1 != m_tcp.InitialSeq()) {
        // The same ports again: a new connection, its own sequence numbers.
        EndStream();
        CountSegments();
        m_tcp = TcpReassembly();
    }
    m_tcp.Segment(packet.seq, packet.syn, packet.payload, *this);
    if (packet.fin || packet.rst) {
        // The reassembly stays, so that a retransmission after the end is
        // still known as one.
        EndStream();
    }
}

void FlowBuilder::EndStream() {
    // The reassembly may still hand over bytes through OnBytes, so the cutter is ended after it.
    m_tcp.Finish(*this);
    m_cutter.End(*this);
}

// These are added to the flow's totals, so this runs once for each reassembly: before it is
// replaced, or in Finish. Calling it at FIN as well would count the same bytes twice.
void FlowBuilder::CountSegments() {
    m_flow.counts.retransmittedBytes += m_tcp.RetransmittedBytes();
    m_flow.counts.outOfOrderSegments += m_tcp.OutOfOrderSegments();
}

void FlowBuilder::Finish() {
    if (m_flow.transport == Transport::Tcp) {
        EndStream();
        CountSegments();
    }
    m_flow.counts.skippedBytes = m_cutter.SkippedBytes();
    // The IDCODE of the first good frame gives way to the last configuration's, and that to the
    // first data frame's when there is one.
    if (!m_flow.configs.empty()) {
        m_flow.idCode = m_flow.configs.back().content.layout.idCode;
        m_flow.version = m_flow.configs.back().content.layout.version;
    }
    if (!m_flow.dataFrames.empty()) {
        m_flow.idCode = frame::GetU16(&m_flow.dataFrames.front().bytes[frame::kIdCodeOffset]);
    }
}

void FlowBuilder::OnBytes(std::span<const std::uint8_t> bytes) {
    m_cutter.Add(bytes, *this);
}

void FlowBuilder::OnGap(std::uint64_t missing) {
    ++m_flow.counts.tcpGaps;
    m_flow.counts.missingBytes += missing;
    m_cutter.Gap();
}

void FlowBuilder::OnFrame(std::span<const std::uint8_t> f, bool chkGood) {
    if (!chkGood) {
        ++m_flow.counts.badChk;
        // Without a configuration there is no index to store, and size() - 1 would wrap. The last
        // field counts the good data frames before this one, from which PrepareReplay finds its
        // place again.
        if (frame::TypeOfSync(f[1]) == frame::FrameType::Data && !m_flow.configs.empty()) {
            CapturedFrame bad{
                std::vector<std::uint8_t>(f.begin(), f.end()), m_now, m_flow.configs.size() - 1,
                f.size() == m_flow.configs.back().content.dataFrameSize, m_flow.dataFrames.size()};
            m_flow.badChkDataFrames.push_back(std::move(bad));
        }
        return;
    }
    const frame::FrameType type = frame::TypeOfSync(f[1]);
    ++m_flow.counts.framesByType[static_cast<std::size_t>(type)];
    if (m_goodFrames++ == 0) {
        m_flow.idCode = frame::GetU16(&f[frame::kIdCodeOffset]);
        m_flow.version = f[1] & 0x0F;
    }
    switch (type) {
        case frame::FrameType::Data:
            TakeData(f);
            break;
        case frame::FrameType::Header:
            m_flow.header = std::string(f.begin() + frame::kHeaderSize, f.end() - frame::kChkSize);
            break;
        case frame::FrameType::Config2:
            if (auto content = ReadConfig2(f)) {
                m_sawConfig2 = true;
                Govern({frame::FrameType::Config2, std::vector<std::uint8_t>(f.begin(), f.end()),
                        m_now, std::move(*content)});
            } else {
                ++m_flow.counts.badConfigs;
            }
            break;
        case frame::FrameType::Config3:
            TakeConfig3(f);
            break;
        default:
            break;  // CFG-1 says what the device could send; commands are the peer's
    }
}

void FlowBuilder::Govern(FlowConfig config) {
    if (!m_flow.configs.empty()) {
        const FlowConfig& last = m_flow.configs.back();
        // Only the last entry is compared, so configurations A, B, A make three entries, and a
        // CFG-2 after a governing CFG-3 makes a new one too.
        if (last.type == config.type && SameConfiguration(last.bytes, config.bytes)) {
            // The same configuration repeated (UDP flows send it every so
            // often): the frames after it stay on the one before.
            return;
        }
        // Report numbers depend on both values: going from 25 to 50 frames per second doubles
        // them, which would look like a huge gap.
        if (last.content.dataRate != config.content.dataRate ||
            last.content.layout.timeBase != config.content.layout.timeBase) {
            m_lastReport.reset();
        }
    }
    m_flow.configs.push_back(std::move(config));
}

void FlowBuilder::TakeData(std::span<const std::uint8_t> f) {
    // Index 0 is overwritten below once a configuration exists; in earlyDataFrames it refers to
    // nothing.
    CapturedFrame captured{std::vector<std::uint8_t>(f.begin(), f.end()), m_now, 0, true};
    if (m_flow.configs.empty()) {
        ++m_flow.counts.dataBeforeConfig;
        m_flow.earlyDataFrames.push_back(std::move(captured));
        return;
    }
    captured.config = m_flow.configs.size() - 1;
    const ConfigContent& config = m_flow.configs.back().content;
    if (f.size() != config.dataFrameSize) {
        captured.sizeMatches = false;
        ++m_flow.counts.sizeMismatch;
    }
    const std::uint32_t soc = frame::GetU32(&f[frame::kSocOffset]);
    const std::uint32_t fraction = frame::GetU32(&f[frame::kFracSecOffset]) & 0x00FFFFFFu;
    if (const auto report = ReportIndex(soc, fraction, config.layout.timeBase, config.dataRate)) {
        // After report 100, a stamp on 103 counts one gap and two missed reports.
        if (m_lastReport && *report > *m_lastReport + 1) {
            ++m_flow.counts.reportGaps;
            m_flow.counts.missedReports += static_cast<std::uint64_t>(*report - *m_lastReport - 1);
        }
        // A late frame does not move the mark back: with 103, 101, 104 it stays at 103, and 104 is
        // no gap.
        if (!m_lastReport || *report > *m_lastReport) {
            m_lastReport = report;
        }
    }
    m_flow.dataFrames.push_back(std::move(captured));
}

void FlowBuilder::TakeConfig3(std::span<const std::uint8_t> f) {
    if (f.size() < kContIdxOffset + 2 + frame::kChkSize) {
        ++m_flow.counts.badConfigs;
        return;
    }
    const std::uint16_t index = frame::GetU16(&f[kContIdxOffset]);
    const auto piece =
        f.subspan(kContIdxOffset + 2, f.size() - kContIdxOffset - 2 - frame::kChkSize);
    // Index 0 is a whole configuration in one frame. Otherwise pieces run 1, 2 and so on, and the
    // last carries 0xFFFF: after 1 and 2, m_cfg3Next is 3 and 0xFFFF is accepted in its place.
    if (index == 0 || index == 1) {
        if (m_cfg3Next != 0) {
            ++m_flow.counts.badConfigs;  // the one under way never ended
        }
        m_cfg3Frames.clear();
        m_cfg3Payload.clear();
        m_cfg3Time = m_now;
    } else if (index != m_cfg3Next && !(index == kContIdxLast && m_cfg3Next != 0)) {
        // A piece out of its place: the configuration it belongs to is lost.
        if (m_cfg3Next != 0) {
            ++m_flow.counts.badConfigs;
        }
        // With nothing under way, a stray piece is dropped here without being counted.
        m_cfg3Next = 0;
        m_cfg3Frames.clear();
        m_cfg3Payload.clear();
        return;
    }
    if (m_cfg3Payload.size() + piece.size() > kMaxConfig3Bytes) {
        ++m_flow.counts.badConfigs;
        m_cfg3Next = 0;
        m_cfg3Frames.clear();
        m_cfg3Payload.clear();
        return;
    }
    m_cfg3Frames.insert(m_cfg3Frames.end(), f.begin(), f.end());
    m_cfg3Payload.insert(m_cfg3Payload.end(), piece.begin(), piece.end());
    if (index != 0 && index != kContIdxLast) {
        m_cfg3Next = static_cast<std::uint16_t>(index + 1);
        return;
    }
    m_cfg3Next = 0;
    auto content = ReadConfig3(std::span<const std::uint8_t>(m_cfg3Frames), m_cfg3Payload);
    if (!content) {
        ++m_flow.counts.badConfigs;
        return;
    }
    // Copied before the move below takes the buffer. It is kept even when CFG-2 governs, because
    // the replay carries it as well.
    m_flow.config3 = m_cfg3Frames;
    // CFG-2 governs a flow that has one; CFG-3 a flow that has only CFG-3.
    if (!m_sawConfig2) {
        FlowConfig config;
        config.type = frame::FrameType::Config3;
        config.bytes = std::move(m_cfg3Frames);
        config.timeNs = m_cfg3Time;
        config.content = std::move(*content);
        Govern(std::move(config));
    }
    m_cfg3Frames.clear();
    m_cfg3Payload.clear();
}

}  // namespace orvane::capture
