/*
 * Polls the document on a timer and shows what it finds in the stream pane, the status light and
 * the values pane. Refresh turns the running frame count into a rate that drives the pane and the
 * light, then ShowValues decodes the last sent frame for the selected PMU. The second step runs
 * even when no snapshot was had.
 */
#include "shell/StreamMonitor.h"

#include <QLabel>
#include <QTimer>

#include "wire/DataFrameReader.h"
#include "engine/SimulatorDoc.h"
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
    // Fills the panes at once instead of after the first interval.
    Refresh();
}

void CStreamMonitor::Refresh() {
    if (const std::optional<StreamPaneSnapshot> taken = TakeStreamPaneSnapshot(m_doc)) {
        const StreamPaneSnapshot& snapshot = *taken;
        const auto now = RateMeter::Clock::now();
        if (snapshot.bStarted) {
            m_meter.Add(now, snapshot.figures.frames);
        } else {
            // Counts from before a stop must not enter the next run's rate.
            m_meter.Reset();
        }
        const double rate = m_meter.PerSecond();
        m_stream.ShowSnapshot(snapshot, rate);

        const QString colour = !snapshot.bStarted ? kStopped : rate > 0 ? kStreaming : kListening;
        m_light.setText(QStringLiteral("<span style=\"color:%1\">\u25CF</span> %2")
                            .arg(colour, QString::fromStdString(ConnectionText(snapshot, rate))));
    }
    ShowValues();
}

void CStreamMonitor::ShowValues() {
    m_doc.m_sentFrame.CopyTo(m_frame);
    // Without a callback the index is -1, which ends in the "no PMU" text below.
    const int pmu = m_selectedPmu ? m_selectedPmu() : -1;
    // Nothing of an earlier run or another PMU stays on the plot.
    if (pmu != m_nShownPmu || m_frame.run != m_nShownRun) {
        // Done before the early returns, so the old curve goes even when there is nothing new to
        // draw.
        m_values.ClearHistory();
        m_nShownPmu = pmu;
        m_nShownRun = m_frame.run;
    }
    if (m_frame.bytes.empty() || !m_frame.layout) {
        m_values.ShowNoValues(LoadQString(res::kIdsValuesNoFrame));
        return;
    }
    if (pmu < 0) {
        m_values.ShowNoValues(LoadQString(res::kIdsValuesNoPmu));
        return;
    }
    const FrameLayout& layout = *m_frame.layout;
    const auto frame = ReadDataFrame(m_frame.bytes, layout);
    if (!frame) {
        return;  // a frame a scenario damaged on purpose: what is shown stays
    }
    // The frame's own time stamp places it on the plot, so a frame read twice
    // is plotted once.
    const auto rate = static_cast<std::int16_t>(m_doc.m_nDataRate.load());
    // A positive rate is frames per second, a negative one seconds per frame: 50 gives 0.02 s, -10
    // gives 10 s.
    const double period = rate > 0 ? 1.0 / rate : -static_cast<double>(rate);
    // The fraction counts in units of 1/timeBase: 500000 with a base of 1000000 adds 0.5 s. The
    // casts keep the division from dropping it.
    m_values.ShowValues(
        *frame, layout, static_cast<std::size_t>(pmu),
        static_cast<double>(frame->soc) + static_cast<double>(frame->fraction) / layout.timeBase,
        period);
}

}  // namespace orvane
