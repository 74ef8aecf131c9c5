#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "engine/CommandLog.h"
#include "engine/ConfigFrame.h"
#include "engine/Frame.h"
#include "engine/HeaderFrame.h"
#include "engine/SimulatorDoc.h"
#include "log/EventLog.h"
#include "platform/Clock.h"

namespace orvane {
namespace {

enum ParseState : std::int32_t {
    kSeekSync = 0,
    kSecondSyncByte = 1,
    kFrameSize = 2,
    kRestOfFrame = 3,
};

// IEEE C37.118 command frame: CMD follows the common header.
constexpr int kCmdOffset = 14;
constexpr int kMinCommandFrame = kCmdOffset + 2;

void ToHostOrder16(std::uint8_t* p) {
    const std::uint16_t v = frame::GetU16(p);
    std::memcpy(p, &v, sizeof v);
}

void ToHostOrder32(std::uint8_t* p) {
    const std::uint32_t v = frame::GetU32(p);
    std::memcpy(p, &v, sizeof v);
}

std::uint16_t HostU16(const std::uint8_t* p) {
    std::uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

void CSimulatorDoc::ReceiveCommands(CClientSocket& from) {
    std::shared_ptr<CPdcSession> session;
    for (const auto& each : m_arrSessions) {
        if (each->pSocket.get() == &from) {
            session = each;
        }
    }
    const int n = from.Receive(m_byRecvBuffer.data(), static_cast<int>(kBufferSize));
    const bool again = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    if (n > 0 && session) {
        m_pCommandSession = session;
        HandleReceived(n);
        m_pCommandSession.reset();
    } else if (n <= 0 && !again && session) {
        SessionEnded(session);
    }
}

void CSimulatorDoc::ReceiveDatagrams(CUdpSocket& from) {
    for (int i = 0; i < kDatagramsPerNotice; ++i) {
        sockaddr_in sender{};
        const int n =
            from.ReceiveFrom(m_byRecvBuffer.data(), static_cast<int>(kBufferSize), sender);
        if (n < 0) {
            break;
        }
        const std::shared_ptr<CUdpDestination> destination =
            CommandDestinationOf(m_arrUdpDestinations, sender);
        if (!destination) {
            const std::string text = AddressText(sender);
            if (m_ignoredSenders.FirstTime(text)) {
                WriteLog("UDP datagram from " + text + " ignored: not a UDP destination");
            }
            continue;
        }
        m_pCommandDestination = destination;
        HandleReceived(n);
        m_pCommandDestination.reset();
    }
}

void CSimulatorDoc::HandleReceived(int n) {
    m_nRecvPos = 0;
    while (m_nRecvPos < n) {
        const int length = ExtractFrame(n);
        if (length == 0) {
            break;
        }
        // A frame too short to hold CMD would be obeyed with whatever an earlier
        // frame left at its offset: drop it whole.
        if (length < kMinCommandFrame) {
            continue;
        }
        std::uint8_t* f = m_byCommandFrame.data();
        // IEEE C37.118: CHK covers every byte before it, as they arrived.
        m_nCommandLength = length;
        m_bCommandChkGood =
            frame::GetU16(f + length - frame::kChkSize) ==
            frame::ComputeCRC(std::span<const std::uint8_t>(f, length - frame::kChkSize));
        ToHostOrder16(f + frame::kSyncOffset);
        ToHostOrder16(f + frame::kFrameSizeOffset);
        ToHostOrder16(f + frame::kIdCodeOffset);
        ToHostOrder32(f + frame::kSocOffset);
        ToHostOrder32(f + frame::kFracSecOffset);
        m_nIdCode = HostU16(f + frame::kIdCodeOffset);
        const std::uint8_t secondSyncByte = static_cast<std::uint8_t>(HostU16(f) & 0xFF);
        if (frame::TypeOfSync(secondSyncByte) == frame::FrameType::Command) {
            HandleCommand();
        }
    }
}

int CSimulatorDoc::ExtractFrame(int n) {
    m_nParseState = kSeekSync;
    int stored = 0;
    int remaining = 0;
    while (m_nRecvPos < n) {
        const std::uint8_t b = m_byRecvBuffer[m_nRecvPos++];
        switch (m_nParseState) {
            case kSeekSync:
                if (b == frame::kSyncByte) {
                    m_byCommandFrame[stored++] = b;
                    m_nParseState = kSecondSyncByte;
                }
                break;
            case kSecondSyncByte:
                m_byCommandFrame[stored++] = b;
                m_nParseState = kFrameSize;
                break;
            case kFrameSize: {
                if (m_nRecvPos >= n) {
                    return 0;  // the low byte of FRAMESIZE did not arrive
                }
                const std::uint8_t low = m_byRecvBuffer[m_nRecvPos++];
                m_byCommandFrame[stored++] = b;
                m_byCommandFrame[stored++] = low;
                remaining = ((b << 8) | low) - 4;
                if (remaining <= 0) {
                    return stored;  // such a frame ends with its FRAMESIZE field
                }
                m_nParseState = kRestOfFrame;
                break;
            }
            case kRestOfFrame:
                m_byCommandFrame[stored++] = b;
                if (--remaining == 0) {
                    return stored;
                }
                break;
        }
    }
    return 0;
}

void CSimulatorDoc::HandleCommand() {
    ToHostOrder16(m_byCommandFrame.data() + kCmdOffset);
    const std::uint16_t cmd = HostU16(m_byCommandFrame.data() + kCmdOffset);
    if (m_bAnswerEveryCommand && cmd != 1 && cmd != 2 && cmd != 5) {
        AnswerCommand(cmd);
        return;
    }
    const char* line = CommandLogLine(cmd);
    if (line == nullptr) {
        return;
    }
    const std::shared_ptr<CPdcSession> session = m_pCommandSession;
    const std::shared_ptr<CUdpDestination> destination = m_pCommandDestination;
    if (destination) {
        WriteLog(std::string(line) + " from UDP " + destination->strAddress);
    } else if (ServesSeveralPdcs() && session) {
        WriteLog(std::string(line) + " from PDC " + session->strPeer);
    } else {
        WriteLog(line);
    }
    switch (cmd) {
        case 1:
        case 2:
            if (destination) {
                SetDestinationData(*destination, cmd == 2 ? CUdpDestination::DataSwitch::On
                                                          : CUdpDestination::DataSwitch::Off);
            } else if (ServesSeveralPdcs() && session) {
                session->bSendData = cmd == 2;
                // The streaming thread runs while any PDC wants data.
                bool any = false;
                for (const auto& each : m_arrSessions) {
                    any = any || each->bSendData;
                }
                m_bSendData = any;
            } else {
                m_bSendData = cmd == 2;
            }
            break;
        case 5:
            SendConfigFrame();
            break;
        default:
            break;
    }
}

void CSimulatorDoc::SendConfigFrame() {
    const ConfigFrameHeader header{
        HostU16(m_byCommandFrame.data() + frame::kIdCodeOffset),
        static_cast<std::uint32_t>(CalendarSeconds()),
        m_nTimeBase,
        m_nDataRate,
        frame::FrameType::Config2,
        m_nProtocolVersion,
    };
    std::size_t size;
    {
        // A scenario's configuration change reshapes a PMU on the streaming thread.
        std::lock_guard lock(m_csStream);
        size = BuildConfigFrame(m_byConfigFrame, m_arrPMU, header);
    }
    if (size == 0 && m_bAnswerEveryCommand) {
        WriteLog("CFG-2 not sent: " + ConfigFrameRefusal(m_arrPMU));
    }
    if (size == 0) {
        return;
    }
    if (m_pCommandDestination) {
        m_pCommandDestination->Send(*m_pUdpSocket, std::span(m_byConfigFrame).first(size));
        return;
    }
    const std::shared_ptr<CPdcSession> session = m_pCommandSession;
    if (!session) {
        return;
    }
    switch (session->Send(std::span(m_byConfigFrame).first(size))) {
        case CClientSocket::Outcome::Queued:
            session->pSocket->Service();
            break;
        case CClientSocket::Outcome::Overflow:
            // Dropped from the loop, not from inside this connection's own notice.
            m_wakeNotice.Raise();
            break;
        case CClientSocket::Outcome::Sent:
        case CClientSocket::Outcome::Closed:
            break;
    }
}

namespace {

// A command's log line, naming the UDP destination that sent it.
std::string AskedBy(const std::string& line, const std::shared_ptr<CUdpDestination>& destination) {
    return destination ? line + " from UDP " + destination->strAddress : line;
}

}  // namespace

void CSimulatorDoc::AnswerCommand(std::uint16_t cmd) {
    const bool is2011 = m_nProtocolVersion == frame::kVersion2011;
    const std::uint8_t* f = m_byCommandFrame.data();
    ConfigFrameHeader header{HostU16(f + frame::kIdCodeOffset),
                             static_cast<std::uint32_t>(CalendarSeconds()),
                             m_nTimeBase,
                             m_nDataRate,
                             frame::FrameType::Config1,
                             m_nProtocolVersion};
    switch (cmd) {
        case 3: {
            WriteLog(AskedBy(CommandLogLine(cmd), m_pCommandDestination));
            std::size_t size;
            {
                std::lock_guard lock(m_csStream);
                const std::string text = HeaderText(m_arrPMU, m_nDataRate, m_nProtocolVersion);
                size = BuildHeaderFrame(m_byConfigFrame, header.idCode, header.soc, text,
                                        m_nProtocolVersion);
            }
            SendToPdc(m_byConfigFrame.data(), size);
            return;
        }
        case 4: {
            // CFG-1 says what the stream can send: every channel, at the rate it runs.
            WriteLog(AskedBy(CommandLogLine(cmd), m_pCommandDestination));
            std::size_t size;
            {
                std::lock_guard lock(m_csStream);
                size = BuildConfigFrame(m_byConfigFrame, m_arrPMU, header);
            }
            if (size == 0) {
                WriteLog("CFG-1 not sent: " + ConfigFrameRefusal(m_arrPMU));
            }
            SendToPdc(m_byConfigFrame.data(), size);
            return;
        }
        case 6:
            if (is2011) {
                WriteLog(AskedBy("Received Send Config-3 file command", m_pCommandDestination));
                std::vector<std::uint8_t> frames;
                {
                    std::lock_guard lock(m_csStream);
                    frames = BuildConfig3Frames(m_arrPMU, header);
                }
                SendToPdc(frames.data(), frames.size());
            } else {
                WriteLog(AskedBy(CommandLogLine(cmd), m_pCommandDestination));
            }
            return;
        case 8: {
            // IEEE C37.118.2: EXTFRAME, 16-bit words between CMD and CHK.
            const int data = std::max(0, m_nCommandLength - kMinCommandFrame - 2);
            WriteLog(AskedBy("Received Extended frame command, " + std::to_string(data) +
                                 " bytes of data" +
                                 (data % 2 != 0 ? " (not whole 16-bit words)" : "") +
                                 (m_bCommandChkGood ? "" : ", bad CHK"),
                             m_pCommandDestination));
            return;
        }
        default: {
            char line[64];
            std::snprintf(line, sizeof line, "Received unknown command 0x%04X", cmd);
            WriteLog(AskedBy(line, m_pCommandDestination));
            return;
        }
    }
}

void CSimulatorDoc::SendToPdc(const std::uint8_t* bytes, std::size_t size) {
    if (m_pCommandDestination) {
        // One datagram per frame, as the data frames go.
        for (std::size_t at = 0; at + 4 <= size;) {
            const std::size_t length = frame::GetU16(bytes + at + frame::kFrameSizeOffset);
            if (length < 4 || at + length > size) {
                return;
            }
            m_pCommandDestination->Send(*m_pUdpSocket, std::span(bytes + at, length));
            at += length;
        }
        return;
    }
    // Frame by frame into the asking session's queue, as the CFG-2 answer goes.
    const std::shared_ptr<CPdcSession> session = m_pCommandSession;
    for (std::size_t at = 0; at + 4 <= size && session;) {
        const std::size_t length = frame::GetU16(bytes + at + frame::kFrameSizeOffset);
        switch (session->Send(std::span(bytes + at, length))) {
            case CClientSocket::Outcome::Queued:
                session->pSocket->Service();
                break;
            case CClientSocket::Outcome::Overflow:
                m_wakeNotice.Raise();
                return;
            case CClientSocket::Outcome::Sent:
                break;
            case CClientSocket::Outcome::Closed:
                return;
        }
        at += length;
    }
}

}  // namespace orvane
