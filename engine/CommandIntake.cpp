#include <cerrno>
#include <cstring>
#include <span>
#include <string>

#include "engine/ConfigFrame.h"
#include "engine/Frame.h"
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

const char* CommandLogLine(std::uint16_t cmd) {
    switch (cmd) {
        case 1:
            return "Received Disable Real-time Data command";
        case 2:
            return "Received Enable Real-time Data command";
        case 3:
            return "Received Send Header file command";
        case 4:
            return "Received Send Config-1 file command";
        case 5:
            return "Received Send Config-2 file command";
        case 6:
            return "Received Send Extended frame command";
        default:
            return nullptr;
    }
}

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
    } else if (n <= 0 && !again && session && ServesSeveralPdcs()) {
        // With one PDC its connection stays until the next one replaces it;
        // with several, a place is free again.
        WriteLog("PDC " + session->strPeer + " left");
        DropSession(session);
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
    const char* line = CommandLogLine(cmd);
    if (line == nullptr) {
        return;
    }
    const std::shared_ptr<CPdcSession> session = m_pCommandSession;
    if (ServesSeveralPdcs() && session) {
        WriteLog(std::string(line) + " from PDC " + session->strPeer);
    } else {
        WriteLog(line);
    }
    switch (cmd) {
        case 1:
        case 2:
            if (ServesSeveralPdcs() && session) {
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
    };
    const std::size_t size = BuildConfigFrame(m_byConfigFrame, m_arrPMU, header);
    const std::shared_ptr<CPdcSession> session = m_pCommandSession;
    if (size == 0 || !session) {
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

}  // namespace orvane
