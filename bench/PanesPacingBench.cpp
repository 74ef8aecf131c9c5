// Pacing with the window open: the whole application runs (offscreen or
// under an X server), streams 139 PMUs with aligned pacing to a PDC on
// loopback that reads everything, while the Stream and Values panes refresh
// and plot as they do for a user. Each rate runs twice in turn, with the
// panes refreshing and with their refresh stopped, so that what the panes
// cost the streaming thread shows as a difference between two runs on the
// same machine at the same moment. The PDC measures each data frame's last
// byte against the report's exact instant t + n / rate on the real-time
// clock; the streaming thread's CPU time comes from its own clock.
//   panes_pacing_bench [SECONDS_PER_RUN] [RATE ...]   (defaults: 10 s, 30 and 120)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <span>
#include <thread>
#include <vector>

#include "PacingReader.h"
#include "engine/Frame.h"
#include "engine/SimulatorControl.h"
#include "engine/SimulatorDoc.h"
#include "engine/StreamThread.h"
#include "panel/SimulatorView.h"
#include "platform/Clock.h"
#include "res/Dialogs.h"
#include "shell/MainFrame.h"
#include "shell/SimulatorApp.h"
#include "shell/StreamMonitor.h"

namespace {

using namespace orvane;

using bench::kNsPerSecond;
using bench::Percentile;
// The first seconds hold the connection and the first wake-ups: left out.
constexpr int kSettleSeconds = 1;

struct Figures {
    std::vector<double> latenessUs;
    double cpuMsPerSecond = 0;
};

// Reads the PDC's connection to its end; for each data frame, how late its
// last byte came after the report's exact instant.
void ReadFrames(int fd, std::int16_t rate, std::uint32_t timeBase, std::int64_t fromNs,
                std::vector<double>& latenessUs) {
    bench::ReadDataFrames(
        fd, [&](std::uint32_t soc, std::uint32_t fraction, std::int64_t arrivalNs) {
            if (arrivalNs >= fromNs) {
                latenessUs.push_back(
                    static_cast<double>(
                        arrivalNs - bench::AlignedInstantOfStamp(soc, fraction, rate, timeBase)) /
                    1000.0);
            }
        });
}

double ThreadCpuSeconds(std::thread& thread) {
    clockid_t clock{};
    timespec ts{};
    if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0 ||
        clock_gettime(clock, &ts) != 0) {
        return 0;
    }
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void RunEventsFor(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

bool Run(std::uint16_t rate, int seconds, bool panes, Figures& out) {
    CSimulatorApp app;
    if (!app.InitInstance({})) {
        return false;
    }
    if (!panes) {
        // The monitor's timer is its only caller: no snapshot, no drawing.
        app.Monitor()->findChild<QTimer*>()->stop();
    }
    const DialogControls& form = app.View()->Controls();
    form.Get<QLineEdit>(res::kIdcLocalPort)->setText(QStringLiteral("0"));
    form.Get<QLineEdit>(res::kIdcPmuCount)->setText(QStringLiteral("139"));
    form.Get<QLineEdit>(res::kIdcFrameRate)->setText(QString::number(rate));
    form.Get<QCheckBox>(res::kIdcUdpUnicast)->setChecked(false);
    CSimulatorDoc& doc = *app.Document();
    PacingSettings aligned;
    aligned.mode = PacingMode::Aligned;
    SetPacing(doc, aligned);
    form.Get<QAbstractButton>(res::kIdcStart)->click();
    if (!IsStarted(doc)) {
        return false;
    }
    const int pdc = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(doc.m_pListenSocket->LocalPort());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(pdc, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        return false;
    }
    const std::int64_t fromNs = CalendarNanoseconds() + kSettleSeconds * kNsPerSecond;
    std::thread reader([&] {
        ReadFrames(pdc, static_cast<std::int16_t>(rate), doc.m_nTimeBase, fromNs, out.latenessUs);
    });
    // Real-time data on, as a PDC's command 2 does.
    const std::uint8_t command[] = {0xAA, 0x41, 0x00, 0x12, 0x00, 0x01, 0,    0, 0,
                                    0,    0,    0,    0,    0,    0x00, 0x02, 0, 0};
    std::vector<std::uint8_t> on(std::begin(command), std::end(command));
    frame::PutU16(&on[16], frame::ComputeCRC(std::span(on).first(16)));
    ::send(pdc, on.data(), on.size(), MSG_NOSIGNAL);

    RunEventsFor(kSettleSeconds * 1000);
    const double cpu0 = ThreadCpuSeconds(doc.m_hStreamThread);
    QElapsedTimer wall;
    wall.start();
    RunEventsFor(seconds * 1000);
    out.cpuMsPerSecond = 1000.0 * (ThreadCpuSeconds(doc.m_hStreamThread) - cpu0) /
                         (static_cast<double>(wall.elapsed()) / 1000.0);
    form.Get<QAbstractButton>(res::kIdcStart)->click();  // Stop: the PDC's connection ends
    reader.join();
    ::close(pdc);
    app.ExitInstance();
    return !out.latenessUs.empty();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QTemporaryDir profile;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, profile.path());
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    std::vector<std::uint16_t> rates;
    for (int arg = 2; arg < argc; ++arg) {
        rates.push_back(static_cast<std::uint16_t>(std::atoi(argv[arg])));
    }
    if (rates.empty()) {
        rates = {30, 120};
    }
    for (const std::uint16_t rate : rates) {
        for (const bool panes : {true, false}) {
            Figures f;
            if (rate == 0 || rate > 32767 || seconds < 1 || !Run(rate, seconds, panes, f)) {
                std::fprintf(stderr, "panes_pacing_bench: the run at %u frames/s failed\n", rate);
                return 1;
            }
            std::printf(
                "aligned, 139 PMUs, %3u frames/s, panes %s: %zu frames, arrival - stamp p50 %.0f "
                "us, p99 %.0f us, max %.0f us; streaming thread CPU %.2f ms per second\n",
                rate, panes ? "refreshing" : "stopped   ", f.latenessUs.size(),
                Percentile(f.latenessUs, 0.50), Percentile(f.latenessUs, 0.99),
                *std::max_element(f.latenessUs.begin(), f.latenessUs.end()), f.cpuMsPerSecond);
            std::fflush(stdout);
        }
    }
    return 0;
}
