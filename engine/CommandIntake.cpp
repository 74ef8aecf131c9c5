#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "engine/CommandAnswer.h"
#include "engine/CommandCutter.h"
#include "engine/ConfigFrame.h"
#include "engine/Frame.h"
#include "engine/FrameSizes.h"
#include "engine/HeaderFrame.h"
#include "engine/SimulatorDoc.h"
#include "log/EventLog.h"
#include "platform/Clock.h"

namespace orvane {
namespace {

// The reassembly state (0 to 3) of a connection that keeps this many bytes of
// an unfinished frame: looking for SYNC, after its first byte, at FRAMESIZE,
// in the rest of the frame.
std::int32_t ParseStateOf(std::size_t kept) {
    return kept == 0 ? 0 : kept == 1 ? 1 : kept < 4 ? 2 : 3;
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
    const std::span<const std::uint8_t> received(m_byRecvBuffer.data(),
                                                 static_cast<std::size_t>(n));
    const auto each = [&](const CutResult& cut) {
        if (cut.idCode) {
            m_nIdCode = *cut.idCode;
        }
        if (cut.command) {
            HandleCommand(*cut.command);
        }
    };
    // A PDC connection's frame may end in a later receive; a datagram stands
    // alone, and a frame cut off at its end is dropped.
    const std::shared_ptr<CPdcSession> session =
        m_pCommandDestination ? nullptr : m_pCommandSession;
    if (session) {
        session->received.Receive(received, each);
        m_nParseState = ParseStateOf(session->received.Kept());
    } else {
        CutEachFrame(received, each);
        m_nParseState = 0;
    }
    m_nRecvPos = n;
}

CommandStream CSimulatorDoc::CommandStreamOf() const {
    return {m_bAnswerEveryCommand, m_nProtocolVersion,
            m_bAnswerEveryCommand ? std::optional(m_nStreamIdCode) : std::nullopt};
}

void CSimulatorDoc::HandleCommand(const ReceivedCommand& command) {
    const std::shared_ptr<CPdcSession> session = m_pCommandSession;
    const std::shared_ptr<CUdpDestination> destination = m_pCommandDestination;
    CommandAsker who;
    if (destination) {
        who.from = " from UDP " + destination->strAddress;
    } else if (ServesSeveralPdcs() && session) {
        who.from = " from PDC " + session->strPeer;
    }
    const CommandOutcome outcome = ObeyCommand(command, CommandStreamOf(), who);
    if (outcome.logLine) {
        WriteLog(*outcome.logLine);
    }
    if (outcome.data != DataChange::None) {
        const bool on = outcome.data == DataChange::On;
        if (destination) {
            SetDestinationData(*destination, on ? CUdpDestination::DataSwitch::On
                                                : CUdpDestination::DataSwitch::Off);
        } else if (ServesSeveralPdcs() && session) {
            session->bSendData = on;
            // The streaming thread runs while any PDC wants data.
            bool any = false;
            for (const auto& each : m_arrSessions) {
                any = any || each->bSendData;
            }
            m_bSendData = any;
        } else {
            m_bSendData = on;
        }
    }
    if (outcome.answer == AnswerFrame::Config2) {
        SendConfigFrame(outcome.answerIdCode);
    } else if (outcome.answer) {
        AnswerCommand(*outcome.answer, outcome.answerIdCode);
    }
}

// The answers are built from the PMU set under the stream lock: a scenario's
// configuration change reshapes a PMU in place on the streaming thread, so
// there is no copy of the set to build from that would not itself be a
// walk over every PMU under the lock. What the lock covers is the build into
// a buffer made beforehand: m_byConfigFrame lives as long as the document,
// and CFG-3, whose size only the set knows, gets its room between a first
// look at the size and the build (it grows under the lock only if the set
// changed in between).
void CSimulatorDoc::SendConfigFrame(std::uint16_t idCode) {
    const ConfigFrameHeader header{
        idCode,
        static_cast<std::uint32_t>(CalendarSeconds()),
        m_nTimeBase,
        m_nDataRate,
        frame::FrameType::Config2,
        m_nProtocolVersion,
    };
    std::size_t size;
    std::string refusal;
    {
        std::lock_guard lock(m_csStream);
        size = BuildConfigFrame(m_byConfigFrame, m_arrPMU, header);
        if (size == 0) {
            refusal = ConfigFrameRefusal(m_arrPMU);
        }
    }
    if (size == 0 && m_bAnswerEveryCommand) {
        WriteLog("CFG-2 not sent: " + refusal);
    }
    if (size == 0) {
        return;
    }
    SendToPdc(m_byConfigFrame.data(), size);
}

void CSimulatorDoc::AnswerCommand(AnswerFrame answer, std::uint16_t idCode) {
    ConfigFrameHeader header{idCode,
                             static_cast<std::uint32_t>(CalendarSeconds()),
                             m_nTimeBase,
                             m_nDataRate,
                             frame::FrameType::Config1,
                             m_nProtocolVersion};
    switch (answer) {
        case AnswerFrame::Header: {
            std::size_t pmus;
            {
                std::lock_guard lock(m_csStream);
                pmus = m_arrPMU.size();
            }
            const std::string text = HeaderText(pmus, m_nDataRate, m_nProtocolVersion);
            SendToPdc(m_byConfigFrame.data(), BuildHeaderFrame(m_byConfigFrame, idCode, header.soc,
                                                               text, m_nProtocolVersion));
            return;
        }
        case AnswerFrame::Config1: {
            std::size_t size;
            std::string refusal;
            {
                std::lock_guard lock(m_csStream);
                size = BuildConfigFrame(m_byConfigFrame, m_arrPMU, header);
                if (size == 0) {
                    refusal = ConfigFrameRefusal(m_arrPMU);
                }
            }
            if (size == 0) {
                WriteLog("CFG-1 not sent: " + refusal);
            }
            SendToPdc(m_byConfigFrame.data(), size);
            return;
        }
        case AnswerFrame::Config3: {
            std::size_t payload;
            {
                std::lock_guard lock(m_csStream);
                payload = frame::Config3PayloadSize(m_arrPMU);
            }
            Config3Buffers buffers;
            buffers.Reserve(payload);
            {
                std::lock_guard lock(m_csStream);
                BuildConfig3Frames(m_arrPMU, header, buffers);
            }
            SendToPdc(buffers.frames.data(), buffers.frames.size());
            return;
        }
        case AnswerFrame::Config2:
            SendConfigFrame(idCode);
            return;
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
            case CClientSocket::Outcome::Skipped:
                break;
            case CClientSocket::Outcome::Closed:
                return;
        }
        at += length;
    }
}

}  // namespace orvane
