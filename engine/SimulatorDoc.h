#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "engine/CommandAnswer.h"
#include "engine/CommandCutter.h"
#include "engine/FrameLayout.h"
#include "engine/GridFrame.h"
#include "engine/Lateness.h"
#include "engine/LeapSecond.h"
#include "engine/Pacing.h"
#include "engine/ScenarioPlayer.h"
#include "engine/TruthRecorder.h"
#include "engine/UdpDestination.h"
#include "model/Generators.h"
#include "model/PMU.h"
#include "net/Socket.h"
#include "platform/Event.h"
#include "platform/NotificationLoop.h"
#include "platform/TimerSetup.h"

namespace orvane {

// One PDC connection and what is its own: the real-time data switch (when
// several PDCs are served) and the counters. Shared between the
// user-interface thread, which makes and drops it, and the streaming thread,
// which holds it for one frame; the counters are atomics so that a snapshot
// may read them from any thread.
struct CPdcSession {
    std::shared_ptr<CClientSocket> pSocket;
    std::string strPeer;                 // "a.b.c.d:port"
    std::int64_t nConnectedSince = 0;    // calendar seconds
    std::atomic<bool> bSendData{false};  // with several PDCs; one PDC follows m_bSendData
    std::atomic<std::uint64_t> nFramesSent{0};
    std::atomic<std::uint64_t> nBytesSent{0};
    std::atomic<std::uint64_t> nFramesDropped{0};
    // The start of a command frame whose end a later receive brings;
    // user-interface thread only.
    CommandReassembly received;

    // Any thread: hands one whole frame (or a block of `frames`, or a part of
    // one) to the connection and counts it.
    CClientSocket::Outcome Send(std::span<const std::uint8_t> frame,
                                SendPiece piece = SendPiece::Whole, std::uint32_t frames = 1);
};

using PdcSessions = std::vector<std::shared_ptr<CPdcSession>>;

// Where one data frame goes, taken under the stream lock as the frame is
// built: the sockets as they stand for this one frame.
struct FrameTargets {
    std::shared_ptr<CUdpSocket> pUdpSocket;
    UdpDestinations destinations;  // when not empty, data goes by UDP alone
    PdcSessions sessions;
    bool bPdcDataOn = false;  // a TCP PDC has turned data on: followers take data
    std::uint32_t nSoc = 0;   // of the report the frame carries
    ConfigSchedule configSchedule;
    bool bConfigDue = false;  // a destination is due the stream's CFG-2 with this frame
    // That CFG-2, stamped once the lock is let go (in the document's
    // m_byFollowerConfig, which only the streaming thread writes); empty
    // otherwise.
    std::span<const std::uint8_t> config;

    // Lets go of the sockets and sessions, keeping the room for the next frame.
    void Release();
};

// The real-time data switch: an atomic flag, read and written as one, whose
// every turn on also sets an event. The streaming thread's idle sleep under
// aligned pacing waits on that event, so the first report after data on is
// the next one of the grid rather than one an idle second later.
class SendDataSwitch {
  public:
    SendDataSwitch& operator=(bool on) {
        store(on);
        return *this;
    }
    void store(bool on) {
        m_bOn.store(on);
        if (on) {
            m_hOnEvent.Set();
        }
    }
    bool load() const { return m_bOn.load(); }
    operator bool() const { return load(); }

    // Set by every turn on (and by anything else that gives the streaming
    // thread data to send); manual-reset, by the waiter.
    Event& OnEvent() { return m_hOnEvent; }

  private:
    std::atomic<bool> m_bOn{false};
    Event m_hOnEvent;
};

// The one document: owns the PMU set, the frame buffers, the streaming
// parameters and the streaming thread.
//
// Threads: the user-interface thread writes the parameters and replaces the PMU
// set and the sockets; the streaming thread reads them for every frame. Scalars
// that both threads touch are atomics (one whole-word access each way). The PMU
// set and the sockets are replaced only under m_csStream, which the streaming
// thread holds while it builds one frame and takes its own references to the
// sockets; it sends after letting go. No send waits on a peer: a PDC
// connection queues what the kernel does not take, and the streaming thread
// raises m_wakeNotice so that the user-interface thread drains that queue, or
// drops a PDC whose queue has overflowed.
class CSimulatorDoc final : public CSocketOwner, public CDatagramOwner {
  public:
    static constexpr std::size_t kBufferSize = 131072;
    using Buffer = std::array<std::uint8_t, kBufferSize>;

    CSimulatorDoc();
    ~CSimulatorDoc();
    CSimulatorDoc(const CSimulatorDoc&) = delete;
    CSimulatorDoc& operator=(const CSimulatorDoc&) = delete;

    // Starts the streaming thread and makes its event, once per document; a
    // later call changes nothing. Always succeeds.
    bool OnNewDocument();

    // Deletes every PMU. Callers on the user-interface thread hold m_csStream
    // while the streaming thread may be running.
    void DeleteAllPMUs();

    // With one PDC (m_nMaxPdcs 1) a new connection always replaces the old
    // one; with more, a connection past the limit is refused and logged.
    void AcceptClient() override;

    // User-interface thread, on m_wakeNotice: drains each PDC connection's
    // queue as its PDC reads, and drops a PDC whose queue has overflowed.
    void ServiceConnections();

    // Command intake: one receive from a PDC, cut into frames, each obeyed in
    // turn for that PDC.
    void ReceiveCommands(CClientSocket& from) override;
    // Cuts the first n bytes of m_byRecvBuffer into frames and obeys each. A
    // PDC connection keeps the start of a frame whose end has not arrived for
    // its next receive; a datagram stands alone.
    void HandleReceived(int n);
    // What kind of stream commands reach, as ObeyCommand takes it.
    CommandStream CommandStreamOf() const;
    // Obeys one command frame for whoever is asking (m_pCommandSession or
    // m_pCommandDestination): logs it, sets the data switch, answers.
    void HandleCommand(const ReceivedCommand& command);
    // Answers with CFG-2, carrying idCode, to the PDC whose command is being
    // obeyed; it joins the connection's queue like any data frame.
    void SendConfigFrame(std::uint16_t idCode);
    // Answers with the header, CFG-1 or CFG-3 (or CFG-2) carrying idCode.
    void AnswerCommand(AnswerFrame answer, std::uint16_t idCode);
    // Sends one or more whole frames to the PDC (or UDP destination) whose
    // command is being obeyed.
    void SendToPdc(const std::uint8_t* bytes, std::size_t size);

    // Commands sent by UDP: each datagram from a unicast destination's
    // address and port is obeyed for that destination, answers going back to
    // it by UDP; one from anyone else is logged once per sender and ignored.
    void ReceiveDatagrams(CUdpSocket& from) override;
    // User-interface thread: sets a destination's data switch and counts the
    // destinations whose own switch is on.
    void SetDestinationData(CUdpDestination& destination, CUdpDestination::DataSwitch data);
    // Whether the streaming thread has data to send to a UDP destination with
    // a switch of its own, whatever the TCP PDCs ask; any thread.
    bool UdpDataOn() const { return m_nUdpDataOn > 0; }

    // More than one PDC may be served: each has its own data switch, and the
    // log names each PDC.
    bool ServesSeveralPdcs() const { return m_nMaxPdcs > 1; }
    // User-interface thread: ends a PDC's connection and forgets it.
    void DropSession(const std::shared_ptr<CPdcSession>& session);
    // User-interface thread: the PDC has closed its end (or it broke). Logged
    // and dropped; data frames go on only to the PDCs still there.
    void SessionEnded(const std::shared_ptr<CPdcSession>& session);
    void DropAllSessions();
    // The sessions as they stand; any thread.
    PdcSessions Sessions();

    // Ends the socket's notices and its connection, then lets go of it under
    // the stream lock. The streaming thread may hold it a moment longer; its
    // descriptor closes with the last reference.
    template <typename Socket>
    void DropSocket(std::shared_ptr<Socket>& socket);

    std::unique_ptr<CListeningSocket> m_pListenSocket;  // set exactly while started
    // The PDC connections, oldest first. Replaced whole (copy, change, swap)
    // under m_csStream by the user-interface thread; the streaming thread
    // copies it under the lock for one frame.
    PdcSessions m_arrSessions;
    std::atomic<std::int32_t> m_nMaxPdcs{1};  // set at Start
    // The session whose command is being obeyed; user-interface thread only.
    std::shared_ptr<CPdcSession> m_pCommandSession;
    // Set while the data frames go by UDP; replaced under m_csStream.
    std::shared_ptr<CUdpSocket> m_pUdpSocket;
    // Every UDP destination, the form's first; replaced whole under m_csStream
    // by the user-interface thread, copied under it for each frame.
    UdpDestinations m_arrUdpDestinations;
    // Destinations whose own switch is on (CUdpDestination::DataSwitch::On).
    std::atomic<std::int32_t> m_nUdpDataOn{0};
    // CFG-2 on the UDP flows; set at Start under m_csStream.
    bool m_bConfigToFollowers = false;
    std::int32_t m_nConfigEverySec = 0;
    // The destination whose command is being obeyed; user-interface thread only.
    std::shared_ptr<CUdpDestination> m_pCommandDestination;
    // Senders of ignored UDP commands already logged; user-interface thread only.
    IgnoredSenders m_ignoredSenders;

    std::string m_strUdpAddress;              // written under m_csStream
    std::atomic<std::int32_t> m_nUdpPort{0};  // the document file's remote port
    // m_strUdpAddress and the port made into a socket address once, at Start;
    // written under m_csStream with m_pUdpSocket.
    sockaddr_in m_udpDestination{};

    // Raised by any thread that leaves frames waiting in a PDC connection's
    // queue; armed on the notification loop while started.
    WakeNotice m_wakeNotice;
    // An accept that failed for want of descriptors has been logged; cleared
    // by the next accept that succeeds.
    bool m_bAcceptFailureLogged = false;

    // Where the connection last read stands in its unfinished frame (0: none,
    // 1: after SYNC's first byte, 2: at FRAMESIZE, 3: in the rest).
    std::int32_t m_nParseState = 0;
    Buffer m_byRecvBuffer;
    Buffer m_byCommandFrame;
    Buffer m_byConfigFrame;
    Buffer m_byDataFrame;
    // The CFG-2 that UDP destinations get beside the data, stamped with the
    // report's SOC outside the stream lock; streaming thread only, made once.
    Buffer m_byFollowerConfig;
    // That CFG-2 as last built from the PMU set (SOC 0), and what it was built
    // from. A CFG-2 falls due every period on every flow while the set and
    // shapes change only at Start or a scenario's configuration change, so
    // the lock covers a build only then. Streaming thread only; built under
    // m_csStream, read after it.
    struct FollowerConfig {
        bool bBuilt = false;
        std::uint64_t nSetVersion = 0;
        std::uint64_t nShapeChanges = 0;
        std::uint16_t nIdCode = 0;
        std::uint8_t nVersion = 0;
        std::uint16_t nDataRate = 0;
        std::vector<std::uint8_t> bytes;
    };
    FollowerConfig m_followerConfig;
    // The targets of the frame being sent, their room kept from frame to
    // frame; streaming thread only.
    FrameTargets m_frameTargets;
    RandomSource m_random;        // the signal generators' draws; streaming thread only
    std::int32_t m_nRecvPos = 0;  // bytes of the last receive used (all of them)
    std::uint16_t m_nIdCode = 1;
    const std::uint32_t m_nTimeBase = 1000000;  // TIME_BASE: FRACSEC counts microseconds

    // The stream beyond the Create step's, set with the PMU set under the
    // stream lock: protocol version in SYNC, data frames' IDCODE and leap-second
    // bits; whether the header, CFG-1, CFG-3, extended and unknown commands are
    // answered and logged (a 2011 stream or a station file's), as the Create
    // step's 2005 stream leaves them.
    std::uint8_t m_nProtocolVersion = 1;
    std::uint16_t m_nStreamIdCode = 1;
    std::uint8_t m_nLeapSecond = 0;
    bool m_bAnswerEveryCommand = false;

    // Manual-reset; set by the streaming thread in every idle second. Made by
    // the first OnNewDocument.
    std::unique_ptr<Event> m_hStreamEvent;

    std::vector<std::unique_ptr<CPMU>> m_arrPMU;
    // Goes up with every replacement of m_arrPMU; under m_csStream.
    std::uint64_t m_nPmuSetVersion = 0;

    std::atomic<std::uint16_t> m_nDataRate{30};  // never 0 once it reaches the document
    std::atomic<float> m_fRampRate{3.0f};
    std::atomic<float> m_fNoiseRate{1.0f};
    std::atomic<std::int32_t> m_nTimeQuality{0};
    std::atomic<std::int32_t> m_nFreqMode{0};
    std::atomic<std::int32_t> m_nDelayMs{0};
    std::atomic<bool> m_bRunning{false};
    SendDataSwitch m_bSendData;
    // Held by the live data command: no data frame goes out, whatever the
    // PDCs ask, until it is let go; cleared at Start.
    std::atomic<bool> m_bDataHeld{false};
    // Data frames built and sent since Start, each counted once however many
    // PDCs or UDP destinations it goes to: the achieved rate, whatever the
    // transport. Written by the streaming thread, read by any.
    std::atomic<std::uint64_t> m_nDataFramesSent{0};
    // Aligned pacing: how late each report went out against its instant,
    // and how many went out more than half a period late; cleared at Start.
    LatenessHistogram m_lateness;
    std::atomic<std::uint64_t> m_nLateFrames{0};
    // The last data frame that went out, for the window's Values pane;
    // cleared at Start. Its own lock, never held across a build or a send.
    SentFrameSlot m_sentFrame;
    // The layout of the frames being built, checked against the PMU set
    // under m_csStream for each frame; streaming thread only.
    std::shared_ptr<const FrameLayout> m_pFrameLayout;

    // Time quality and sync bit follow the machine's clock (--clock system).
    std::atomic<bool> m_bClockSystem{false};

    // How the stream's frames are placed in time: written by the user-interface
    // thread, read by the streaming thread.
    std::mutex m_csPacing;
    PacingSettings m_pacing;  // guarded by m_csPacing
    // The leap second announced for the stream: its FRACSEC bits, and the
    // calendar step that the aligned grid expects. Guarded by m_csPacing.
    std::optional<LeapSecond> m_leap;

    std::thread m_hStreamThread;
    std::thread::id m_dwStreamThreadId;
    std::unique_ptr<CTimerSetup> m_pTimerSetup;

    // The stream lock: held by the streaming thread around each frame's build
    // and send, and by the user-interface thread around every replacement of
    // the PMU set or a socket.
    std::mutex m_csStream;

    // The scenario the stream plays, or null for the output signals; replaced
    // under m_csStream by the user-interface thread.
    std::shared_ptr<const ScenarioSetup> m_pScenario;
    // Why the scenario cannot play on a stream that sends by UDP (its first
    // coalesce or split event), or empty; set with m_pScenario.
    std::string m_strScenarioNeedsTcp;
    // Its timeline, values and faults; streaming thread only.
    ScenarioPlayer m_scenarioPlayer;
    // Events fired by hand, waiting for the next frame to place them; guarded
    // by m_csScenarioInbox, which is never held across anything else.
    std::mutex m_csScenarioInbox;
    std::vector<scenario::Event> m_arrFiredEvents;
    // The running timeline for the window (null while none runs) and the
    // report of its latest frame; guarded by m_csScenarioInbox too.
    std::shared_ptr<const ScenarioRun> m_pScenarioRun;
    std::int64_t m_nScenarioReport = 0;
    // Published by the streaming thread after each frame, for the status.
    std::atomic<std::uint32_t> m_nScenarioFired{0};
    std::atomic<std::uint32_t> m_nScenarioPending{0};
    std::atomic<bool> m_bScenarioRunning{false};  // a timeline runs

    // The grid the station's PMUs stand on, or null; replaced with the PMU
    // set under m_csStream. Its scratch values belong to the streaming thread.
    std::shared_ptr<const GridSetup> m_pGrid;
    GridScratch m_gridScratch;
    // Where the truth of every grid frame goes, if anywhere; set before Start.
    std::shared_ptr<TruthRecorder> m_pTruth;

    // Set by the destructor so that the streaming thread's sleeps end at once.
    Event m_hQuitEvent;
};

template <typename Socket>
void CSimulatorDoc::DropSocket(std::shared_ptr<Socket>& socket) {
    if (!socket) {
        return;
    }
    socket->Disconnect();
    std::shared_ptr<Socket> dropped;
    {
        std::lock_guard lock(m_csStream);
        dropped.swap(socket);
    }
}

// The one document of the process; null until its first OnNewDocument.
extern CSimulatorDoc* g_pSimulatorDoc;

}  // namespace orvane
