#include "shell/StreamMonitor.h"

#include <QLabel>
#include <QTimer>

#include "engine/FrameSizes.h"
#include "panel/FrameValues.h"
#include "res/Strings.h"
#include "shell/CommandActions.h"
#include "shell/StreamWnd.h"
#include "shell/ValuesWnd.h"

namespace orvane {

namespace {

// The light's colours: streaming, listening without frames going out, stopped.
const QString kStreaming = QStringLiteral("#2e9e3e");
const QString kListening = QStringLiteral("#d09a00");
const QString kStopped = QStringLiteral("#8a8a8a");

}  // namespace

CStreamMonitor::CStreamMonitor(CSimulatorDoc& doc, CStreamWnd& stream, CValuesWnd& values,
                               QLabel& light, std::function<int()> selectedPmu, QObject* parent)
    : QObject(parent),
      m_doc(doc),
      m_stream(stream),
      m_values(values),
      m_light(light),
      m_selectedPmu(std::move(selectedPmu)),
      m_timer(new QTimer(this)) {
    connect(m_timer, &QTimer::timeout, this, &CStreamMonitor::Refresh);
    m_timer->start(kRefreshMs);
    Refresh();
}

void CStreamMonitor::Refresh() {
    const std::optional<StreamPaneSnapshot> taken = TakeStreamPaneSnapshot(m_doc);
    if (!taken) {
        return;
    }
    const StreamPaneSnapshot& snapshot = *taken;
    const auto now = RateMeter::Clock::now();
    if (snapshot.bStarted) {
        m_meter.Add(now, snapshot.figures.frames);
    } else {
        m_meter.Reset();
    }
    const double rate = m_meter.PerSecond();
    m_stream.ShowSnapshot(snapshot, rate);

    const QString colour = !snapshot.bStarted ? kStopped : rate > 0 ? kStreaming : kListening;
    m_light.setText(QStringLiteral("<span style=\"color:%1\">\u25CF</span> %2")
                        .arg(colour, QString::fromStdString(ConnectionText(snapshot, rate))));

    const int pmu = m_selectedPmu ? m_selectedPmu() : -1;
    if (pmu != m_nShownPmu) {
        m_values.ClearHistory();
        m_nShownPmu = pmu;
    }
    if (snapshot.lastDataFrame.empty()) {
        m_values.ShowNoValues(LoadQString(res::kIdsValuesNoFrame));
        return;
    }
    if (pmu < 0) {
        m_values.ShowNoValues(LoadQString(res::kIdsValuesNoPmu));
        return;
    }
    const auto frame = DecodeDataFrame(snapshot.lastDataFrame, frame::kCreateShape);
    if (!frame) {
        m_values.ShowNoValues(LoadQString(res::kIdsValuesNoFrame));
        return;
    }
    // The frame's own time stamp places it on the plot, so a frame read twice
    // is plotted once. FRACSEC counts microseconds (TIME_BASE 1000000).
    m_values.ShowValues(*frame, static_cast<std::size_t>(pmu),
                        static_cast<double>(frame->soc) + frame->fraction / 1e6);
}

}  // namespace orvane
