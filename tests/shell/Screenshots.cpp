// Takes the README's screenshots of the window while it streams to PDCs:
//   orvane_screenshots OUTPUT.png [LOOK] [PDCS] [STATION]
// LOOK is a look command id (214 the default, 216 the dark Office 2007 black),
// PDCS the number of PDC connections (2), STATION a station file whose stream
// runs instead of the panel's 3 PMUs, opened as File > Open Station File...
// does. Run it under an X server (Xvfb).
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QLineSeries>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "engine/SimulatorControl.h"
#include "engine/SimulatorDoc.h"
#include "panel/SimulatorView.h"
#include "res/Commands.h"
#include "res/Dialogs.h"
#include "shell/MainFrame.h"
#include "shell/SimulatorApp.h"
#include "shell/StreamWnd.h"
#include "shell/ValuesWnd.h"
#include "support/PdcClient.h"

using namespace orvane;

namespace {

constexpr int kPlotFillMs = 12000;

// A PDC that asks for data and reads everything until told to stop.
class Pdc {
  public:
    explicit Pdc(std::uint16_t port) : m_client(port) {
        m_client.Send(test::CommandFrame(1, 5));
        m_client.Send(test::CommandFrame(1, 2));
        m_reader = std::thread([this] {
            while (!m_stop && m_client.Connected()) {
                m_client.ReadFrame(200);
            }
        });
    }
    ~Pdc() {
        m_stop = true;
        m_reader.join();
    }

  private:
    test::PdcClient m_client;
    std::atomic<bool> m_stop{false};
    std::thread m_reader;
};

void Wait(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QTest::qWait(50);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: orvane_screenshots OUTPUT.png [LOOK] [PDCS] [STATION]\n");
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    const int look = argc > 2 ? std::atoi(argv[2]) : 214;
    const int pdcCount = argc > 3 ? std::atoi(argv[3]) : 2;
    const QString station = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QString();

    QTemporaryDir profile;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, profile.path());
    CSimulatorApp app;
    if (!app.InitInstance({})) {
        return 1;
    }
    CMainFrame* frame = app.MainFrame();
    frame->OnApplicationLook(look);
    frame->resize(1400, 860);
    const DialogControls& form = app.View()->Controls();
    if (!station.isEmpty()) {
        app.SetStationFileNamePrompt([station](bool) { return station; });
        frame->UpdateCommandUI();
        frame->CommandAction(res::kIdFileOpenStation)->trigger();
        if (app.View()->Station() == nullptr) {
            std::fprintf(stderr, "orvane_screenshots: %s was not opened\n", argv[4]);
            return 1;
        }
    }
    // Every PDC served at once, each with data on.
    frame->StreamPane()->MaxPdcsBox()->setValue(pdcCount);
    form.Get<QLineEdit>(res::kIdcLocalPort)->setText(QStringLiteral("0"));
    // Data on the PDCs' own connections, so that each row counts its frames.
    form.Get<QCheckBox>(res::kIdcUdpUnicast)->setChecked(false);
    if (station.isEmpty()) {
        form.Get<QLineEdit>(res::kIdcPmuCount)->setText(QStringLiteral("3"));
    }
    // The sine signal draws a smoother line than the random one.
    form.Get<QComboBox>(res::kIdcOutputSignal)->setCurrentIndex(1);
    form.Get<QAbstractButton>(res::kIdcStart)->click();
    if (!IsStarted(*app.Document())) {
        return 1;
    }
    const std::uint16_t port = app.Document()->m_pListenSocket->LocalPort();
    std::vector<std::unique_ptr<Pdc>> pdcs;
    for (int i = 0; i < pdcCount; ++i) {
        pdcs.push_back(std::make_unique<Pdc>(port));
        Wait(300);
    }
    auto* quantity = frame->findChild<QComboBox*>(QStringLiteral("PlotQuantity"));
    Wait(1000);
    if (quantity != nullptr && quantity->count() > 0) {
        quantity->setCurrentIndex(0);  // the first phasor's magnitude
    }
    Wait(kPlotFillMs);
    // A picture of an empty plot or of fewer PDCs than asked would mislead.
    const int plotted = std::min(frame->ValuesPane()->FrequencySeries()->count(),
                                 frame->ValuesPane()->QuantitySeries()->count());
    const int served = static_cast<int>(TakeStreamSnapshot(*app.Document()).sessions.size());
    if (plotted < 2 || served != pdcCount) {
        std::fprintf(stderr, "orvane_screenshots: %d points plotted, %d of %d PDCs served\n",
                     plotted, served, pdcCount);
        return 1;
    }
    const QPixmap shot = frame->screen()->grabWindow(frame->winId());
    const bool saved = shot.save(output);
    pdcs.clear();
    app.ExitInstance();
    return saved ? 0 : 1;
}
