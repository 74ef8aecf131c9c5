#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "capture/CaptureReader.h"
#include "scenario/Replay.h"

namespace orvane::capture {

// Whether a file starting with these bytes is a capture libpcap reads: pcap
// with microsecond or nanosecond stamps in either byte order, or pcapng (its
// section header block). Told by content, since captures are named freely.
bool LooksLikeCapture(std::span<const std::uint8_t> head);

// ReadCapture, its CaptureError turned into a scenario::ReplayError.
CaptureContents ReadReplayCapture(const std::string& path);

// One PMU of the flow that a replay takes, and the PMU it replays into.
struct TrackRequest {
    std::uint16_t sourcePmu = 1;    // of the flow's configuration, from 1
    std::uint32_t replacedPmu = 1;  // of the stream, from 1; for messages
    scenario::ReplayLayout layout;  // the replaced PMU's counts
};

// The recorded values of the requested PMUs of one flow (by its index in
// contents.flows; unset: the only flow with data frames), read in one pass
// over its data frames, in the order of requests. A row per data frame of the
// right size whose stamp is after the one before it, at its stamp less the
// first one's, in engineering units by the flow's configuration. A track ends
// where a new configuration gives its PMU other counts. name is the file as
// messages call it; throws scenario::ReplayError.
std::vector<scenario::ReplayTrack> CaptureTracks(const CaptureContents& contents,
                                                 const std::string& name,
                                                 std::optional<std::size_t> flow,
                                                 std::span<const TrackRequest> requests);

}  // namespace orvane::capture
