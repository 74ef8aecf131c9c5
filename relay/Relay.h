#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "capture/ConfigReader.h"
#include "capture/FrameCutter.h"
#include "engine/StreamThread.h"
#include "fleet/Fleet.h"
#include "relay/RelayFrames.h"

namespace orvane::relay {

struct RelaySettings {
    sockaddr_in device{};      // the one address ever contacted
    std::uint16_t idCode = 1;  // of the relay's command frames
    // Data frames come by UDP to this local port, from the device's address
    // alone; none: on the TCP connection.
    std::optional<std::uint16_t> udpPort;
};

// Takes a real PMU's or PDC's frames as a PDC would and hands them on as one
// relayed stream of a fleet: its own thread connects (non-blocking, with
// time-outs), asks for CFG-2, the header, CFG-1 and CFG-3 and then for data,
// forwards each data frame as it comes with the stream's scenario on top,
// reconnects with backoff when the device goes, and meanwhile sends
// data-invalid frames on the device's reporting grid. It stands in for the
// pacing thread on its stream, which the pacing thread leaves alone.
// Why a TCP connection being made on fd failed, or empty when it holds.
std::string ConnectionFailure(int fd);

class Relay {
  public:
    Relay(fleet::Fleet& fleet, std::size_t stream);
    ~Relay();  // stops
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    // Opens the UDP socket when asked for, connects to the device and starts
    // the thread, which goes on from there; a device that cannot be reached
    // now is a failure. On failure nothing runs and the line says why.
    bool Start(const RelaySettings& settings, std::string& error);
    void Stop();

  private:
    using Steady = std::chrono::steady_clock;
    enum class Phase {
        Waiting,      // for the next attempt
        Connecting,   // the TCP connection is being made
        AskedConfig,  // CFG-2 asked for
        AskedExtras,  // the header, CFG-1 and CFG-3 asked for, briefly
        Streaming,    // data on
    };

    void Run();
    // The sooner of the phase's deadline, the next data-invalid frame and the
    // scenario's next delayed send.
    Steady::time_point NextWake() const;
    void OnDeadline(Steady::time_point now);
    void BeginConnect();
    // The first connection, made before the thread starts (waiting up to the
    // connect time-out); empty when it holds, else why not.
    std::string ConnectFirst();
    void OnConnected();
    void ReceiveTcp();
    void ReceiveUdp();
    void OnFrame(std::span<const std::uint8_t> frame, bool chkGood, Steady::time_point read);
    void OnConfig2(std::span<const std::uint8_t> frame);
    void AskForData();
    void OnData(std::span<const std::uint8_t> frame, Steady::time_point read);
    // Ends the connection with outcome (one log line) and waits to try again.
    void Fail(const std::string& outcome);
    bool SendCommand(std::uint16_t cmd);
    void SendAwayFrames();
    // When the data-invalid frame of m_awayNext is due, on the real-time clock.
    std::int64_t AwayDueNs() const;
    void SendDelayed(Steady::time_point now);
    void DeliverAll(const std::vector<DataSend>& sends, bool toEveryPdc);
    void Log(const std::string& text) const;

    class Sink;

    fleet::Fleet& m_fleet;
    const std::size_t m_index;
    fleet::FleetStream& m_stream;
    RelaySettings m_settings;
    std::string m_strPrefix;  // "Relay 192.0.2.7:4712: "
    std::thread m_thread;
    int m_wakeFd = -1;
    int m_tcpFd = -1;
    int m_udpFd = -1;

    // The relay's thread only, once started.
    Phase m_phase = Phase::Waiting;
    Steady::time_point m_deadline;
    Steady::time_point m_lastData;
    ReconnectBackoff m_backoff;
    bool m_bConnectedBefore = false;
    bool m_bRelayedBefore = false;  // a data frame has come on some connection
    capture::FrameCutter m_tcpCutter;
    std::optional<capture::ConfigContent> m_config;  // the last good CFG-2's
    std::vector<std::uint8_t> m_config2Frame;        // its bytes
    fleet::RelayedDevice m_given;                    // this connection's answers
    std::vector<std::uint8_t> m_config3Pieces;
    bool m_bAskedConfig3 = false;
    bool m_bDeviceUp = false;  // its data frames come on this connection
    // After the device went (with a configuration known) until data is asked
    // of it again: the report whose data-invalid frame goes next, one report
    // period after its stamp, so that a late frame of the device's comes first.
    std::optional<GridPoint> m_awayNext;
    std::uint64_t m_awaySent = 0;  // since it went
    bool m_bBadChkLogged = false;
    bool m_bForeignLogged = false;
    std::vector<std::uint8_t> m_buffer;  // a frame played or built
    fleet::ReportSends m_sends;
    std::vector<DataSend> m_later;
};

}  // namespace orvane::relay
