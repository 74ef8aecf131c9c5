#include "shell/ValuesWnd.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "res/Strings.h"
#include "shell/CommandActions.h"

namespace orvane {

namespace {

// The plot keeps at most this much history; the span list offers shorter ones.
constexpr double kLongestSpan = 60;
constexpr int kSpans[] = {10, 30, 60};
constexpr int kDefaultSpan = 1;  // 30 s

constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;

QString Number(double value, int decimals) {
    return QString::number(value, 'f', decimals);
}

// Leaves room around a range so a flat line is not drawn on the frame.
void Fit(QValueAxis* axis, double low, double high) {
    const double margin = std::max((high - low) * 0.1, std::max(std::fabs(high) * 1e-4, 1e-3));
    axis->setRange(low - margin, high + margin);
}

}  // namespace

CValuesWnd::CValuesWnd(QWidget* parent)
    : QDockWidget(LoadQString(res::kIdsValuesPane), parent),
      m_table(new QTreeWidget(this)),
      m_quantity(new QComboBox(this)),
      m_span(new QComboBox(this)),
      m_chart(new QChart),
      m_chartView(new QChartView(m_chart, this)),
      m_freqSeries(new QLineSeries(m_chart)),
      m_quantitySeries(new QLineSeries(m_chart)),
      m_timeAxis(new QValueAxis(m_chart)),
      m_freqAxis(new QValueAxis(m_chart)),
      m_quantityAxis(new QValueAxis(m_chart)) {
    setObjectName(QStringLiteral("ValuesPane"));
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                QDockWidget::DockWidgetFloatable);
    m_table->setObjectName(QStringLiteral("ValuesTable"));
    m_table->setColumnCount(2);
    m_table->setHeaderLabels(LoadQString(res::kIdsValuesColumns).split('\n'));
    m_table->setRootIsDecorated(false);
    m_table->setUniformRowHeights(true);
    m_table->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    // A long value (STAT with every flag set) scrolls rather than being cut
    // short, and shows whole in its tooltip.
    m_table->header()->setStretchLastSection(false);
    m_table->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);

    m_quantity->setObjectName(QStringLiteral("PlotQuantity"));
    m_span->setObjectName(QStringLiteral("PlotSpan"));
    for (const int span : kSpans) {
        m_span->addItem(LoadQString(res::kIdsPlotSpan).arg(span), span);
    }
    m_span->setCurrentIndex(kDefaultSpan);

    m_freqSeries->setName(LoadQString(res::kIdsPlotFrequency));
    m_chart->addSeries(m_freqSeries);
    m_chart->addSeries(m_quantitySeries);
    m_timeAxis->setTitleText(LoadQString(res::kIdsPlotTime));
    m_timeAxis->setLabelFormat(QStringLiteral("%d"));
    m_freqAxis->setTitleText(LoadQString(res::kIdsPlotFrequencyAxis));
    m_freqAxis->setLabelFormat(QStringLiteral("%.3f"));
    m_quantityAxis->setLabelFormat(QStringLiteral("%.1f"));
    m_chart->addAxis(m_timeAxis, Qt::AlignBottom);
    m_chart->addAxis(m_freqAxis, Qt::AlignLeft);
    m_chart->addAxis(m_quantityAxis, Qt::AlignRight);
    m_freqSeries->attachAxis(m_timeAxis);
    m_freqSeries->attachAxis(m_freqAxis);
    m_quantitySeries->attachAxis(m_timeAxis);
    m_quantitySeries->attachAxis(m_quantityAxis);
    m_chart->legend()->setAlignment(Qt::AlignTop);
    m_chart->setMargins(QMargins(2, 2, 2, 2));
    m_chartView->setObjectName(QStringLiteral("ValuesPlot"));
    m_chartView->setRenderHint(QPainter::Antialiasing);
    m_chartView->setMinimumHeight(160);

    auto* choices = new QHBoxLayout;
    choices->addWidget(new QLabel(LoadQString(res::kIdsPlotQuantity), this));
    choices->addWidget(m_quantity, 1);
    choices->addWidget(m_span);
    auto* plot = new QWidget(this);
    auto* plotLayout = new QVBoxLayout(plot);
    plotLayout->setContentsMargins(0, 0, 0, 0);
    plotLayout->addLayout(choices);
    plotLayout->addWidget(m_chartView, 1);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(m_table);
    split->addWidget(plot);
    split->setStretchFactor(1, 2);
    setWidget(split);

    FollowLook();
    connect(m_quantity, &QComboBox::currentIndexChanged, this, &CValuesWnd::ClearHistory);
    connect(m_span, &QComboBox::currentIndexChanged, this, &CValuesWnd::Replot);
    ShowNoValues({});
}

void CValuesWnd::changeEvent(QEvent* event) {
    QDockWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        FollowLook();
    }
}

void CValuesWnd::FollowLook() {
    constexpr int kDarkBelow = 128;
    const QChart::ChartTheme theme = palette().color(QPalette::Window).lightness() < kDarkBelow
                                         ? QChart::ChartThemeDark
                                         : QChart::ChartThemeLight;
    if (m_chart->theme() != theme) {
        m_chart->setTheme(theme);
    }
}

void CValuesWnd::SetRow(int row, const QString& name, const QString& value) {
    while (m_table->topLevelItemCount() <= row) {
        new QTreeWidgetItem(m_table);
    }
    QTreeWidgetItem* item = m_table->topLevelItem(row);
    item->setText(0, name);
    item->setText(1, value);
    item->setToolTip(1, value);
}

void CValuesWnd::ShowValues(const DataFrameValues& frame, std::size_t pmu, double seconds) {
    if (pmu >= frame.pmus.size()) {
        ShowNoValues(LoadQString(res::kIdsValuesNoPmu));
        return;
    }
    const PmuValues& values = frame.pmus[pmu];
    if (values.phasors.size() != m_nShownPhasors) {
        // The quantities on offer follow the PMU's shape.
        const QSignalBlocker block(m_quantity);
        m_quantity->clear();
        for (std::size_t k = 0; k < values.phasors.size(); ++k) {
            m_quantity->addItem(LoadQString(res::kIdsPlotMagnitude).arg(k + 1));
            m_quantity->addItem(LoadQString(res::kIdsPlotAngle).arg(k + 1));
        }
        m_nShownPhasors = values.phasors.size();
        m_history.clear();
    }
    int row = 0;
    SetRow(row++, QStringLiteral("STAT"),
           QStringLiteral("0x%1  %2")
               .arg(values.wStat, 4, 16, QChar('0'))
               .arg(QString::fromStdString(DescribeStat(values.wStat))));
    SetRow(row++, LoadQString(res::kIdsValuesTimeQuality), QString::number(frame.nTimeQuality));
    SetRow(row++, QStringLiteral("SOC"), QString::number(frame.soc));
    SetRow(row++, QStringLiteral("FRACSEC"), QString::number(frame.fraction));
    SetRow(row++, QStringLiteral("FREQ (Hz)"), Number(values.fFreq, 4));
    SetRow(row++, QStringLiteral("DFREQ (Hz/s)"), Number(values.fDFreq, 4));
    for (std::size_t k = 0; k < values.phasors.size(); ++k) {
        const PhasorValue& phasor = values.phasors[k];
        SetRow(row++, LoadQString(res::kIdsValuesPhasor).arg(k + 1),
               QStringLiteral("%1 \u2220 %2\u00B0")
                   .arg(Number(phasor.fMagnitude, 3))
                   .arg(Number(phasor.fAngle * kDegreesPerRadian, 2)));
    }
    for (std::size_t k = 0; k < values.analogs.size(); ++k) {
        SetRow(row++, LoadQString(res::kIdsValuesAnalog).arg(k + 1), Number(values.analogs[k], 3));
    }
    for (std::size_t k = 0; k < values.digitals.size(); ++k) {
        SetRow(row++, LoadQString(res::kIdsValuesDigital).arg(k + 1),
               QStringLiteral("0x%1").arg(values.digitals[k], 4, 16, QChar('0')));
    }
    while (m_table->topLevelItemCount() > row) {
        delete m_table->takeTopLevelItem(row);
    }

    if (!m_history.empty() && seconds <= m_history.back().seconds) {
        return;  // the same moment again: nothing new to plot
    }
    m_history.push_back({seconds, values.fFreq, ChosenQuantity(values)});
    while (m_history.front().seconds < seconds - kLongestSpan) {
        m_history.pop_front();
    }
    Replot();
}

double CValuesWnd::ChosenQuantity(const PmuValues& values) const {
    const int choice = std::max(m_quantity->currentIndex(), 0);
    const auto phasor = static_cast<std::size_t>(choice / 2);
    if (phasor >= values.phasors.size()) {
        return 0;
    }
    return choice % 2 == 0 ? values.phasors[phasor].fMagnitude
                           : values.phasors[phasor].fAngle * kDegreesPerRadian;
}

void CValuesWnd::ShowNoValues(const QString& why) {
    m_table->clear();
    if (!why.isEmpty()) {
        SetRow(0, why, {});
    }
}

void CValuesWnd::ClearHistory() {
    m_history.clear();
    Replot();
}

// Time runs from -span to 0 seconds, 0 being the newest sample.
void CValuesWnd::Replot() {
    const double span = m_span->currentData().toDouble();
    m_quantitySeries->setName(m_quantity->currentText());
    m_timeAxis->setRange(-span, 0);
    QList<QPointF> freq;
    QList<QPointF> quantity;
    if (!m_history.empty()) {
        const double now = m_history.back().seconds;
        double freqLow = m_history.back().freq;
        double freqHigh = freqLow;
        double low = m_history.back().quantity;
        double high = low;
        for (const Sample& sample : m_history) {
            const double x = sample.seconds - now;
            if (x < -span) {
                continue;
            }
            freq.append({x, sample.freq});
            quantity.append({x, sample.quantity});
            freqLow = std::min(freqLow, sample.freq);
            freqHigh = std::max(freqHigh, sample.freq);
            low = std::min(low, sample.quantity);
            high = std::max(high, sample.quantity);
        }
        Fit(m_freqAxis, freqLow, freqHigh);
        Fit(m_quantityAxis, low, high);
    }
    m_freqSeries->replace(freq);
    m_quantitySeries->replace(quantity);
}

}  // namespace orvane
