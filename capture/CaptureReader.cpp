/*
 * Reads a capture through libpcap and sorts its packets into one-way flows of C37.118 frames.
 * ReadCapture opens the file and ReadOpened feeds each record to CaptureAssembler::AddPacket,
 * which decodes it, puts IPv4 fragments back together and hands the packet to the FlowBuilder of
 * its flow. What must last between packets sits in the assembler's State. Finish comes once, after
 * the last packet: it closes the builders, moves the flows out and credits commands to the flow
 * they were sent to.
 */
#include "capture/CaptureReader.h"

#include <pcap/pcap.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <tuple>
#include <utility>

#include "capture/FlowBuilder.h"
#include "capture/Ipv4Fragments.h"
#include "engine/Frame.h"

namespace orvane::capture {

namespace {

// Names one direction only: swapping source and destination gives another key, which is how Finish
// finds a flow's peer.
struct FlowKey {
    Transport transport;
    Endpoint source;
    Endpoint destination;

    auto Tie() const {
        return std::tie(transport, source.ip, source.port, destination.ip, destination.port);
    }
    bool operator<(const FlowKey& other) const { return Tie() < other.Tie(); }
};

void CountSkip(CaptureStats& stats, PacketSkip why) {
    switch (why) {
        case PacketSkip::NotIp:
            ++stats.notIp;
            break;
        case PacketSkip::Ipv6:
            ++stats.ipv6;
            break;
        case PacketSkip::Fragment:  // counted as it comes
        case PacketSkip::Truncated:
            ++stats.cut;
            break;
        case PacketSkip::OtherProtocol:
            ++stats.otherProtocol;
            break;
        case PacketSkip::Malformed:
            ++stats.malformed;
            break;
        case PacketSkip::LoopbackCopy:
            ++stats.loopbackCopies;
            break;
        case PacketSkip::None:
            break;
    }
}

}  // namespace

struct CaptureAssembler::State {
    int linkType;
    CaptureStats stats;
    Ipv4Reassembly fragments;
    std::map<FlowKey, std::size_t> index;  // into flows
    std::vector<std::unique_ptr<FlowBuilder>> flows;
    // keys[i] belongs to flows[i]; both grow together in AddPacket, and Finish needs the key to
    // build the reverse one.
    std::vector<FlowKey> keys;
};

CaptureAssembler::CaptureAssembler(int linkType) : m_state(std::make_unique<State>()) {
    m_state->linkType = linkType;
}

CaptureAssembler::~CaptureAssembler() = default;

void CaptureAssembler::AddPacket(std::int64_t timeNs, std::span<const std::uint8_t> bytes,
                                 std::uint32_t wireLength) {
    State& s = *m_state;
    ++s.stats.packets;
    DecodedPacket decoded = DecodePacket(s.linkType, bytes, wireLength);
    // Declared outside the branch so that the rebuilt bytes live until the packet has been added,
    // should the decoded packet refer to them.
    std::optional<std::vector<std::uint8_t>> whole;
    if (decoded.skip == PacketSkip::Fragment) {
        ++s.stats.fragments;
        whole = s.fragments.Add(decoded.fragment);
        if (!whole) {
            return;
        }
        ++s.stats.reassembled;
        // A rebuilt datagram has no link header, so it is decoded as raw IPv4 whatever the
        // capture's link type; its own size serves as the wire length, so nothing counts as cut
        // off.
        decoded = DecodePacket(kLinkIpv4, *whole, static_cast<std::uint32_t>(whole->size()));
    }
    if (!decoded.packet) {
        CountSkip(s.stats, decoded.skip);
        return;
    }
    const Packet& p = *decoded.packet;
    const FlowKey key{p.transport, {p.srcIp, p.srcPort}, {p.dstIp, p.dstPort}};
    // The size before the push is the index the new flow will get: the third distinct key gets 2.
    // For a known key try_emplace changes nothing and the stored index is used.
    auto [it, added] = s.index.try_emplace(key, s.flows.size());
    if (added) {
        s.flows.push_back(
            std::make_unique<FlowBuilder>(key.source, key.destination, key.transport));
        s.keys.push_back(key);
    }
    s.flows[it->second]->Add(p, timeNs);
}

CaptureContents CaptureAssembler::Finish() {
    State& s = *m_state;
    CaptureContents out;
    // Every builder is finished before any flow is taken out, because the second loop reads
    // command counts from reverse flows that may stand later in the list. The total also takes in
    // flows that are then left out.
    for (auto& flow : s.flows) {
        flow->Finish();
        s.stats.commandFrames +=
            flow->Flow().counts.framesByType[static_cast<std::size_t>(frame::FrameType::Command)];
    }
    for (std::size_t i = 0; i < s.flows.size(); ++i) {
        FlowBuilder& flow = *s.flows[i];
        if (!flow.HasFrames() || flow.OnlyCommands()) {
            continue;
        }
        // The move leaves framesByType readable, being an array of plain integers, so a reverse
        // flow handled later can still take its command count from here.
        CapturedFlow result = std::move(flow.Flow());
        // IEEE C37.118: commands go from the PDC to the PMU, so they belong to
        // the flow that runs the other way.
        const FlowKey reverse{s.keys[i].transport, s.keys[i].destination, s.keys[i].source};
        if (auto back = s.index.find(reverse); back != s.index.end()) {
            result.counts.commands =
                s.flows[back->second]
                    ->Flow()
                    .counts.framesByType[static_cast<std::size_t>(frame::FrameType::Command)];
        }
        out.flows.push_back(std::move(result));
    }
    // Asked only now, since any later packet could still have completed a datagram.
    s.stats.unreassembled = s.fragments.Incomplete();
    out.stats = s.stats;
    return out;
}

namespace {

struct PcapCloser {
    void operator()(pcap_t* p) const { pcap_close(p); }
};

std::string PacketsRead(std::uint64_t packets) {
    return std::to_string(packets) + (packets == 1 ? " packet" : " packets") + " read";
}

// Takes ownership of the handle at once, so it is closed on the throwing paths too.
CaptureContents ReadOpened(pcap_t* opened, const std::string& name) {
    std::unique_ptr<pcap_t, PcapCloser> pcap(opened);
    const int linkType = pcap_datalink(pcap.get());
    if (!LinkTypeSupported(linkType)) {
        // Null for a link type libpcap has no name for, hence the test before it is joined to the
        // message.
        const char* linkName = pcap_datalink_val_to_name(linkType);
        throw CaptureError(name + ": link type " + std::to_string(linkType) +
                           (linkName != nullptr ? std::string(" (") + linkName + ")" : "") +
                           " is not read: Ethernet, Linux cooked, raw IPv4 and loopback are");
    }
    CaptureAssembler assembler(linkType);
    std::string truncation;
    std::uint64_t records = 0;
    const bool nano = pcap_get_tstamp_precision(pcap.get()) == PCAP_TSTAMP_PRECISION_NANO;
    while (true) {
        pcap_pkthdr* header = nullptr;
        const u_char* data = nullptr;
        const int got = pcap_next_ex(pcap.get(), &header, &data);
        // For a file this means the regular end; any other result but 1 is a read error, which
        // ends the loop but keeps the packets read so far.
        if (got == PCAP_ERROR_BREAK) {
            break;
        }
        if (got != 1) {
            // libpcap says where the file ends early ("truncated dump file; ...").
            truncation = name + ": capture ends early after " + PacketsRead(records) + " (" +
                         pcap_geterr(pcap.get()) + ")";
            break;
        }
        ++records;
        // With nanosecond precision libpcap puts nanoseconds into tv_usec. Otherwise 5 s and
        // 250000 us give 5000000000 + 250000 * 1000 = 5250000000.
        const std::int64_t timeNs =
            static_cast<std::int64_t>(header->ts.tv_sec) * 1000000000 +
            static_cast<std::int64_t>(header->ts.tv_usec) * (nano ? 1 : 1000);
        // libpcap may reuse data at the next read, so whatever outlives this call has to be a
        // copy. caplen bytes are present; len is the packet's length on the wire.
        assembler.AddPacket(timeNs, std::span<const std::uint8_t>(data, header->caplen),
                            header->len);
    }
    CaptureContents contents = assembler.Finish();
    contents.truncation = std::move(truncation);
    if (contents.flows.empty()) {
        throw CaptureError(name + ": no IEEE C37.118 flow (" + PacketsRead(records) +
                           (contents.truncation.empty() ? "" : ", the capture ends early") + ")");
    }
    return contents;
}

// libpcap's reason, shortened to what a user needs.
std::string NotACapture(const std::string& name, const char* why) {
    return name + ": not a pcap or pcapng capture (" + why + ")";
}

}  // namespace

CaptureContents ReadCapture(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        throw CaptureError(path + ": cannot open: " + std::strerror(errno));
    }
    return ReadCapture(file, path);
}

CaptureContents ReadCapture(std::FILE* file, const std::string& name) {
    char error[PCAP_ERRBUF_SIZE] = {};
    pcap_t* pcap =
        pcap_fopen_offline_with_tstamp_precision(file, PCAP_TSTAMP_PRECISION_NANO, error);
    if (pcap == nullptr) {
        // On failure libpcap leaves the stream open, so it is closed here; on success pcap_close
        // does it.
        std::fclose(file);
        throw CaptureError(NotACapture(name, error));
    }
    return ReadOpened(pcap, name);
}

}  // namespace orvane::capture
