/*
 * Shows one PMU's values in a table and plots its frequency and one chosen phasor magnitude or
 * angle over time. ShowValues takes each frame: it matches the quantity list to the PMU's phasors,
 * rewrites the table rows, appends a sample to m_history and calls Replot. Replot turns the
 * history into stretches of line, split where data was missing, and hands them to two fixed sets
 * of chart series. A sample holds just the quantity chosen when it arrived, so choosing another
 * one clears the history. The colours follow the palette and are put on again after each change of
 * theme.
 */
#include "shell/ValuesWnd.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPen>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "panel/FrameValues.h"
#include "res/Strings.h"
#include "shell/CommandActions.h"

namespace orvane {

namespace {

// The plot keeps at most this much history; the span list offers shorter ones.
constexpr double kLongestSpan = 60;
// In seconds. None may exceed kLongestSpan, because ShowValues drops samples older than that.
constexpr int kSpans[] = {10, 30, 60};
// An index into kSpans, not a number of seconds.
constexpr int kDefaultSpan = 1;  // 30 s
// Stretches of line drawn at most; older history goes once there are more.
constexpr std::size_t kMaxSegments = 8;
// The pane samples the last frame a few times a second, so consecutive
// samples lie up to a refresh or so apart even when every frame was sent.
constexpr double kShortestGap = 1.5;
// Used when the frame period is long, where kShortestGap alone would take the normal wait between
// frames for a gap.
constexpr double kGapFramePeriods = 2.5;

constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;

// Lines that read on the light and on the dark plot; FREQ the stronger.
struct LineColours {
    QColor freq;
    QColor quantity;
};
const LineColours kLightLines{QColor(0x1f, 0x4e, 0xb4), QColor(0xd0, 0x6a, 0x00)};
const LineColours kDarkLines{QColor(0x7c, 0xc4, 0xff), QColor(0xff, 0xb0, 0x4a)};
constexpr double kFreqWidth = 2.2;
constexpr double kQuantityWidth = 1.4;

QString Number(double value, int decimals) {
    return QString::number(value, 'f', decimals);
}

// An axis range on round ticks, with as many decimals as the tick step
// needs: every label differs from its neighbours, and a flat line still gets
// a readable span around it.
void Fit(QValueAxis* axis, double low, double high, double shortestSpan) {
    // shortestSpan must be above zero, or a flat line would reach log10 with 0. The range is
    // widened evenly about its middle.
    if (high - low < shortestSpan) {
        const double middle = (low + high) / 2;
        low = middle - shortestSpan / 2;
        high = middle + shortestSpan / 2;
    }
    constexpr double kIntervals = 4;
    // Looks for the smallest step of 1, 2, 5 or 10 times a power of ten that covers the range in
    // about four intervals. For 0 to 1, rough is 0.25 and decade 0.1, so 0.1 and 0.2 are too small
    // and the step is 0.5.
    const double rough = (high - low) / kIntervals;
    const double decade = std::pow(10.0, std::floor(std::log10(rough)));
    double step = 10 * decade;
    for (const double m : {1.0, 2.0, 5.0}) {
        if (m * decade >= rough) {
            step = m * decade;
            break;
        }
    }
    // Both ends move outwards to whole steps, so no point falls outside the axis and each tick is
    // a multiple of the step.
    const double first = std::floor(low / step) * step;
    const double last = std::ceil(high / step) * step;
    const int ticks = static_cast<int>(std::lround((last - first) / step)) + 1;
    // A step of 0.5 needs one decimal, 0.02 needs two, and steps of 1 or more need none. The small
    // addend keeps a power of ten whose logarithm comes out a hair low, such as 0.001, from
    // getting one decimal too many.
    const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
    axis->setRange(first, last);
    axis->setTickCount(std::max(ticks, 2));
    axis->setLabelFormat(QStringLiteral("%.%1f").arg(decimals));
}

// A phasor without a name is called by its number, counted from 1.
QString PhasorName(const PhasorLayout& phasor, std::size_t k) {
    return phasor.name.empty() ? LoadQString(res::kIdsValuesPhasor).arg(k + 1)
                               : QString::fromStdString(phasor.name);
}

// Type 1 takes the second unit in the string and other types take the first. value() gives an
// empty text when the string has fewer lines.
QString PhasorUnit(const PhasorLayout& phasor) {
    return LoadQString(res::kIdsPhasorUnits).split('\n').value(phasor.type == 1 ? 1 : 0);
}

}  // namespace

// The order of steps matters: the axes join the chart before any series is attached to them, all
// series exist before they are named or painted, and the combo boxes are connected last, so
// setting them up triggers no replot.
CValuesWnd::CValuesWnd(QWidget* parent)
    : QDockWidget(LoadQString(res::kIdsValuesPane), parent),
      m_table(new QTreeWidget(this)),
      m_quantity(new QComboBox(this)),
      m_span(new QComboBox(this)),
      m_chart(new QChart),
      m_chartView(new QChartView(m_chart, this)),
      m_timeAxis(new QValueAxis(m_chart)),
      m_freqAxis(new QValueAxis(m_chart)),
      m_quantityAxis(new QValueAxis(m_chart)) {
    setObjectName(QStringLiteral("ValuesPane"));
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                QDockWidget::DockWidgetFloatable);
    m_table->setObjectName(QStringLiteral("ValuesTable"));
    // The number of columns comes from the string. SetRow writes name, value and channel, so it
    // needs at least three lines.
    const QStringList columns = LoadQString(res::kIdsValuesColumns).split('\n');
    m_table->setColumnCount(static_cast<int>(columns.size()));
    m_table->setHeaderLabels(columns);
    m_table->setRootIsDecorated(false);
    m_table->setUniformRowHeights(true);
    m_table->setMinimumHeight(60);
    m_table->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    // A long value (STAT with every flag set) scrolls rather than being cut
    // short, and shows whole in its tooltip.
    m_table->header()->setStretchLastSection(false);
    m_table->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);

    m_quantity->setObjectName(QStringLiteral("PlotQuantity"));
    m_span->setObjectName(QStringLiteral("PlotSpan"));
    for (const int span : kSpans) {
        // The span in seconds travels as the item's data, and Replot reads it from there rather
        // than from the text.
        m_span->addItem(LoadQString(res::kIdsPlotSpan).arg(span), span);
    }
    m_span->setCurrentIndex(kDefaultSpan);

    m_timeAxis->setTitleText(LoadQString(res::kIdsPlotTime));
    m_timeAxis->setLabelFormat(QStringLiteral("%d"));
    m_freqAxis->setTitleText(LoadQString(res::kIdsPlotFrequencyAxis));
    m_chart->addAxis(m_timeAxis, Qt::AlignBottom);
    m_chart->addAxis(m_freqAxis, Qt::AlignLeft);
    m_chart->addAxis(m_quantityAxis, Qt::AlignRight);
    // Series drawn later lie on top: every stretch of the chosen quantity
    // first, then FREQ's, so the frequency is never hidden behind it.
    for (std::size_t k = 0; k < kMaxSegments; ++k) {
        Segment(m_quantitySegments, k, m_quantityAxis);
    }
    for (std::size_t k = 0; k < kMaxSegments; ++k) {
        Segment(m_freqSegments, k, m_freqAxis);
    }
    m_freqSegments.front()->setName(LoadQString(res::kIdsPlotFrequency));
    // Gives both axes a readable range until the first sample arrives; with an empty history
    // Replot leaves the ranges alone.
    Fit(m_freqAxis, 60, 60, 0.02);
    Fit(m_quantityAxis, 0, 1, 1);
    m_chart->legend()->setAlignment(Qt::AlignTop);
    m_chart->setMargins(QMargins(4, 4, 4, 4));
    m_chartView->setObjectName(QStringLiteral("ValuesPlot"));
    m_chartView->setRenderHint(QPainter::Antialiasing);
    m_chartView->setMinimumHeight(150);
    m_chartView->setMinimumWidth(360);

    auto* choices = new QHBoxLayout;
    choices->addWidget(new QLabel(LoadQString(res::kIdsPlotQuantity), this));
    choices->addWidget(m_quantity, 1);
    choices->addWidget(m_span);
    auto* plot = new QWidget(this);
    auto* plotLayout = new QVBoxLayout(plot);
    plotLayout->setContentsMargins(0, 0, 0, 0);
    plotLayout->addLayout(choices);
    plotLayout->addWidget(m_chartView, 1);
    // The plot under the table: each gets the pane's whole width, so neither
    // the values nor the axis labels are cut.
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(m_table);
    split->addWidget(plot);
    // The plot gets the larger share whatever the table holds, so its axis
    // titles keep the height they need.
    constexpr int kTableShare = 4;
    constexpr int kPlotShare = 5;
    split->setStretchFactor(0, kTableShare);
    split->setStretchFactor(1, kPlotShare);
    split->setSizes({kTableShare * 100, kPlotShare * 100});
    setWidget(split);

    FollowLook();
    NameQuantity();
    // The stored samples hold values of the old quantity, which would be drawn on the new one's
    // scale, so the history goes.
    connect(m_quantity, &QComboBox::currentIndexChanged, this, [this] {
        NameQuantity();
        ClearHistory();
    });
    // The history holds the longest span whatever is chosen here, so a change of span needs just a
    // redraw.
    connect(m_span, &QComboBox::currentIndexChanged, this, &CValuesWnd::Replot);
    ShowNoValues({});
}

// Adds series until index exists, then returns that one. A series must be added to the chart
// before its axes are attached, and the chart then owns it. Replot indexes the series directly, so
// the constructor creates all kMaxSegments of each set.
QLineSeries* CValuesWnd::Segment(std::vector<QLineSeries*>& segments, std::size_t index,
                                 QValueAxis* axis) {
    while (segments.size() <= index) {
        auto* series = new QLineSeries(m_chart);
        m_chart->addSeries(series);
        series->attachAxis(m_timeAxis);
        series->attachAxis(axis);
        segments.push_back(series);
    }
    return segments[index];
}

// Replot fills the series from index 0 with the oldest stretch first, so this order is also the
// order in time.
QList<QLineSeries*> CValuesWnd::FrequencySegments() const {
    QList<QLineSeries*> drawn;
    for (QLineSeries* series : m_freqSegments) {
        if (series->count() > 0) {
            drawn.append(series);
        }
    }
    return drawn;
}

QList<QLineSeries*> CValuesWnd::QuantitySegments() const {
    QList<QLineSeries*> drawn;
    for (QLineSeries* series : m_quantitySegments) {
        if (series->count() > 0) {
            drawn.append(series);
        }
    }
    return drawn;
}

void CValuesWnd::changeEvent(QEvent* event) {
    QDockWidget::changeEvent(event);
    // Lets the plot change between light and dark while the program runs.
    if (event->type() == QEvent::PaletteChange) {
        FollowLook();
    }
}

void CValuesWnd::FollowLook() {
    constexpr int kDarkBelow = 128;
    // Lightness runs from 0 to 255, so a window colour in the lower half counts as dark.
    m_bDark = palette().color(QPalette::Window).lightness() < kDarkBelow;
    const QChart::ChartTheme theme = m_bDark ? QChart::ChartThemeDark : QChart::ChartThemeLight;
    // Skipped when the theme already fits; the lines are still painted, which the first call from
    // the constructor needs.
    if (m_chart->theme() != theme) {
        m_chart->setTheme(theme);
    }
    // A theme sets its own colours on every series and axis: ours go on after.
    PaintLines();
}

void CValuesWnd::PaintLines() {
    const LineColours& colours = m_bDark ? kDarkLines : kLightLines;
    const auto paint = [this](const std::vector<QLineSeries*>& segments, QValueAxis* axis,
                              const QColor& colour, double width) {
        QPen pen(colour);
        pen.setWidthF(width);
        for (std::size_t k = 0; k < segments.size(); ++k) {
            segments[k]->setPen(pen);
            // One legend entry per line, however many stretches it is drawn in.
            for (QLegendMarker* marker : m_chart->legend()->markers(segments[k])) {
                // Series 0 stands for the whole line, as it is the one that carries the name.
                marker->setVisible(k == 0);
            }
        }
        // The axis title takes its line's colour, so each line finds its scale.
        axis->setTitleBrush(colour);
        axis->setLinePenColor(colour);
    };
    paint(m_quantitySegments, m_quantityAxis, colours.quantity, kQuantityWidth);
    paint(m_freqSegments, m_freqAxis, colours.freq, kFreqWidth);
}

// Rows are made as needed and reused, so the table is not rebuilt at each frame. Rows left over
// from a longer list are removed by ShowValues.
void CValuesWnd::SetRow(int row, const QString& name, const QString& value,
                        const QString& channel) {
    while (m_table->topLevelItemCount() <= row) {
        new QTreeWidgetItem(m_table);
    }
    QTreeWidgetItem* item = m_table->topLevelItem(row);
    item->setText(0, name);
    item->setText(1, value);
    item->setToolTip(1, value);
    item->setText(2, channel);
}

void CValuesWnd::OfferQuantities(const PmuLayout& pmu) {
    // Compares names and types in order. As long as they match, the list, the user's choice and
    // the history are left alone.
    const bool same =
        std::equal(pmu.phasors.begin(), pmu.phasors.end(), m_offeredPhasors.begin(),
                   m_offeredPhasors.end(), [](const PhasorLayout& a, const PhasorLayout& b) {
                       return a.name == b.name && a.type == b.type;
                   });
    if (same) {
        return;
    }
    // Clearing and filling the list would otherwise fire the index change, which renames the line
    // and clears the history while the list is half made. Both are done once by hand below.
    const QSignalBlocker block(m_quantity);
    m_quantity->clear();
    // Each phasor gives two entries, magnitude at 2k and angle at 2k + 1, and ChosenQuantity
    // relies on this. The item data carries the title for the axis.
    for (std::size_t k = 0; k < pmu.phasors.size(); ++k) {
        const QString name = PhasorName(pmu.phasors[k], k);
        m_quantity->addItem(
            LoadQString(res::kIdsPlotMagnitude).arg(name),
            LoadQString(res::kIdsPlotMagnitudeAxis).arg(PhasorUnit(pmu.phasors[k])));
        m_quantity->addItem(LoadQString(res::kIdsPlotAngle).arg(name),
                            LoadQString(res::kIdsPlotAngleAxis));
    }
    m_offeredPhasors = pmu.phasors;
    NameQuantity();
    // No replot is needed here: with the history empty, ShowValues is sure to append its sample
    // and redraw.
    m_history.clear();
}

// Without phasors the list is empty, so the line is named as the magnitude of phasor 1, in the
// first unit.
void CValuesWnd::NameQuantity() {
    const bool any = m_quantity->count() > 0;
    m_quantitySegments.front()->setName(
        any ? m_quantity->currentText()
            : LoadQString(res::kIdsPlotMagnitude).arg(LoadQString(res::kIdsValuesPhasor).arg(1)));
    m_quantityAxis->setTitleText(any ? m_quantity->currentData().toString()
                                     : LoadQString(res::kIdsPlotMagnitudeAxis)
                                           .arg(LoadQString(res::kIdsPhasorUnits).split('\n')[0]));
}

// The channel names and units are looked up in layout by the index of each value in frame, so
// frame must have been read with this same layout. A pmu outside either list shows a message and
// adds nothing to the plot.
void CValuesWnd::ShowValues(const DataFrameValues& frame, const FrameLayout& layout,
                            std::size_t pmu, double seconds, double framePeriod) {
    if (pmu >= frame.pmus.size() || pmu >= layout.pmus.size()) {
        ShowNoValues(LoadQString(res::kIdsValuesNoPmu));
        return;
    }
    const PmuValues& values = frame.pmus[pmu];
    const PmuLayout& shape = layout.pmus[pmu];
    OfferQuantities(shape);
    int row = 0;
    SetRow(row++, QStringLiteral("PMU"),
           LoadQString(res::kIdsValuesPmu)
               .arg(QString::fromStdString(shape.station))
               .arg(shape.idCode));
    // STAT is padded to four hex digits, so 16 shows as 0x0010, followed by its meaning in words.
    SetRow(row++, QStringLiteral("STAT"),
           QStringLiteral("0x%1  %2")
               .arg(values.wStat, 4, 16, QChar('0'))
               .arg(QString::fromStdString(DescribeStat(values.wStat))));
    SetRow(row++, LoadQString(res::kIdsValuesTimeQuality), QString::number(frame.nTimeQuality));
    SetRow(row++, QStringLiteral("SOC"), QString::number(frame.soc));
    SetRow(row++, QStringLiteral("FRACSEC"), QString::number(frame.fraction));
    SetRow(row++, QStringLiteral("FREQ (Hz)"), Number(values.fFreq, 4));
    SetRow(row++, QStringLiteral("DFREQ (Hz/s)"), Number(values.fDFreq, 4));
    // Angles arrive in radians and are shown in degrees: 1.5708 becomes 90.00.
    for (std::size_t k = 0; k < values.phasors.size(); ++k) {
        const PhasorValue& phasor = values.phasors[k];
        SetRow(row++, LoadQString(res::kIdsValuesPhasor).arg(k + 1),
               QStringLiteral("%1 %2 \u2220 %3\u00B0")
                   .arg(Number(phasor.fMagnitude, 3))
                   .arg(PhasorUnit(shape.phasors[k]))
                   .arg(Number(phasor.fAngle * kDegreesPerRadian, 2)),
               QString::fromStdString(shape.phasors[k].name));
    }
    for (std::size_t k = 0; k < values.analogs.size(); ++k) {
        SetRow(row++, LoadQString(res::kIdsValuesAnalog).arg(k + 1), Number(values.analogs[k], 3),
               QString::fromStdString(shape.analogs[k].name));
    }
    for (std::size_t k = 0; k < values.digitals.size(); ++k) {
        SetRow(row++, LoadQString(res::kIdsValuesDigital).arg(k + 1),
               QStringLiteral("0x%1").arg(values.digitals[k], 4, 16, QChar('0')));
    }
    // A PMU shown before may have had more channels. takeTopLevelItem gives up the item, so it is
    // deleted here.
    while (m_table->topLevelItemCount() > row) {
        delete m_table->takeTopLevelItem(row);
    }

    // An earlier stamp is left out too. This keeps the history in rising order of time, which the
    // trimming below and Replot count on. The table has been updated by then in either case.
    if (!m_history.empty() && seconds <= m_history.back().seconds) {
        return;  // the same moment again: nothing new to plot
    }
    // At 30 frames a second 2.5 periods are about 0.08 s, so 1.5 s applies; at one frame a second
    // the limit is 2.5 s.
    const double gap = std::max(kShortestGap, kGapFramePeriods * framePeriod);
    const bool broken = !m_history.empty() && seconds - m_history.back().seconds > gap;
    m_history.push_back({seconds, values.fFreq, ChosenQuantity(values), broken});
    // The sample just added is never older than the limit, so the loop stops before the history is
    // empty.
    while (m_history.front().seconds < seconds - kLongestSpan) {
        m_history.pop_front();
    }
    Replot();
}

// Entry 3 gives phasor 1 and an odd remainder, so the angle of the second phasor. An empty list
// has index -1, which is taken as 0, and a phasor that the frame lacks plots as 0.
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
    // An empty reason leaves the table with no rows at all.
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
    m_timeAxis->setRange(-span, 0);
    // Ticks stand 5 s apart up to 30 s and 10 s apart above: 10 s gives 3 ticks, while 30 s and 60
    // s give 7 each.
    m_timeAxis->setTickCount(static_cast<int>(span / (span > 30 ? 10 : 5)) + 1);
    // Each stretch between two gaps is a series of its own; the oldest go
    // once there are more stretches than series.
    std::vector<QList<QPointF>> freq(1);
    // Both lists are split at the same samples, so one index means the same stretch in each. They
    // start with one empty stretch, so that back() is valid.
    std::vector<QList<QPointF>> quantity(1);
    if (!m_history.empty()) {
        const double now = m_history.back().seconds;
        // The lows and highs start from the newest sample, which lies at 0 and so is within any
        // span.
        double freqLow = m_history.back().freq;
        double freqHigh = freqLow;
        double low = m_history.back().quantity;
        double high = low;
        for (const Sample& sample : m_history) {
            const double x = sample.seconds - now;
            if (x < -span) {
                continue;
            }
            // A break on the first visible sample opens no new stretch, since the current one is
            // still empty.
            if (sample.bBreak && !freq.back().isEmpty()) {
                freq.emplace_back();
                quantity.emplace_back();
            }
            freq.back().append({x, sample.freq});
            quantity.back().append({x, sample.quantity});
            freqLow = std::min(freqLow, sample.freq);
            freqHigh = std::max(freqHigh, sample.freq);
            low = std::min(low, sample.quantity);
            high = std::max(high, sample.quantity);
        }
        constexpr double kShortestFreqSpan = 0.02;  // Hz
        Fit(m_freqAxis, freqLow, freqHigh, kShortestFreqSpan);
        // The shortest span is 0.2 percent of the largest value, but at least 0.01. A steady 1000
        // thus gets an axis from 999 to 1001, and small noise is not blown up to the full height.
        Fit(m_quantityAxis, low, high,
            std::max(0.01, std::max(std::fabs(low), std::fabs(high)) * 0.002));
    }
    // With 10 stretches the first 2 are skipped and series 0 to 7 take stretches 2 to 9.
    const std::size_t skip = freq.size() > kMaxSegments ? freq.size() - kMaxSegments : 0;
    for (std::size_t k = 0; k < kMaxSegments; ++k) {
        const std::size_t at = skip + k;
        // Series beyond the last stretch get an empty list, which wipes what they drew before.
        // This is also how an empty history clears the plot.
        m_freqSegments[k]->replace(at < freq.size() ? freq[at] : QList<QPointF>{});
        m_quantitySegments[k]->replace(at < quantity.size() ? quantity[at] : QList<QPointF>{});
    }
}

}  // namespace orvane
