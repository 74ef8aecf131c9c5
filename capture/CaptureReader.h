#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "capture/CapturedFlow.h"

namespace orvane::capture {

// A capture that yields nothing: not a capture, a link type not read, no
// C37.118 flow in it. what() is one line naming the file.
class CaptureError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct CaptureStats {
    std::uint64_t packets = 0;
    std::uint64_t ipv6 = 0;           // skipped
    std::uint64_t notIp = 0;          // skipped: ARP and the like
    std::uint64_t fragments = 0;      // IPv4 fragments
    std::uint64_t reassembled = 0;    // datagrams put together from them
    std::uint64_t unreassembled = 0;  // datagrams some of whose fragments never came
    std::uint64_t cut = 0;            // cut short by the snap length, skipped
    std::uint64_t malformed = 0;
    std::uint64_t otherProtocol = 0;
    std::uint64_t loopbackCopies = 0;  // Linux cooked: the outgoing copy of a loopback packet
    std::uint64_t commandFrames = 0;   // good command frames, whichever flow they went to
};

struct CaptureContents {
    std::vector<CapturedFlow> flows;  // in the order their first packet came
    CaptureStats stats;
    // Not empty when the file ends inside a record: what came before is read.
    std::string truncation;
};

// Turns packets of one link type into flows. Pure: libpcap only feeds it.
class CaptureAssembler {
  public:
    explicit CaptureAssembler(int linkType);
    ~CaptureAssembler();
    CaptureAssembler(const CaptureAssembler&) = delete;
    CaptureAssembler& operator=(const CaptureAssembler&) = delete;

    void AddPacket(std::int64_t timeNs, std::span<const std::uint8_t> bytes,
                   std::uint32_t wireLength);
    // The flows with at least one good frame other than commands; the
    // commands a flow's peer sent are counted on it.
    CaptureContents Finish();

  private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Reads a pcap or pcapng file. Throws CaptureError when it cannot be read as a
// capture or holds no C37.118 flow; a file cut short keeps what was read and
// says so in truncation.
CaptureContents ReadCapture(const std::string& path);
// The same from an open file (fmemopen, a pipe); name is what messages call it.
// The file is closed.
CaptureContents ReadCapture(std::FILE* file, const std::string& name);

}  // namespace orvane::capture
