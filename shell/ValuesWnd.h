#pragma once

#include <QDockWidget>

#include <deque>
#include <vector>

#include "wire/DataFrameReader.h"
#include "engine/FrameLayout.h"

class QChart;
class QChartView;
class QComboBox;
class QLineSeries;
class QTreeWidget;
class QValueAxis;

namespace orvane {

// The docking pane "Values": the selected PMU's values as its last data frame
// carried them (STAT decoded, time quality, FREQ, DFREQ, every phasor and
// analog value), and a plot of the frequency and one chosen magnitude or angle
// over the last 10 to 60 seconds.
class CValuesWnd : public QDockWidget {
    Q_OBJECT

  public:
    explicit CValuesWnd(QWidget* parent = nullptr);

    // Shows pmu's block of frame, read by layout, and adds it to the plot at
    // its time stamp in seconds; a frame no newer than the last one plotted is
    // not added again. A stamp more than a few frame periods after the one
    // before starts a new stretch of line: no data was sent in between.
    void ShowValues(const DataFrameValues& frame, const FrameLayout& layout, std::size_t pmu,
                    double seconds, double framePeriod);
    // No frame to show: the values are cleared, the plot keeps its history.
    void ShowNoValues(const QString& why);
    // Forgets the plot's history, as when another PMU is chosen or a new run starts.
    void ClearHistory();

    QTreeWidget* Table() const { return m_table; }
    QComboBox* QuantityList() const { return m_quantity; }
    QComboBox* SpanList() const { return m_span; }
    // The first stretch of each line: the ones the legend names.
    QLineSeries* FrequencySeries() const { return m_freqSegments.front(); }
    QLineSeries* QuantitySeries() const { return m_quantitySegments.front(); }
    // Every stretch of each line drawn now, oldest first; empty ones are not counted.
    QList<QLineSeries*> FrequencySegments() const;
    QList<QLineSeries*> QuantitySegments() const;
    QChartView* ChartView() const { return m_chartView; }
    QValueAxis* FrequencyAxis() const { return m_freqAxis; }
    QValueAxis* QuantityAxis() const { return m_quantityAxis; }

  protected:
    void changeEvent(QEvent* event) override;

  private:
    struct Sample {
        double seconds;
        double freq;
        double quantity;
        bool bBreak;  // no data was sent between the sample before and this one
    };

    void SetRow(int row, const QString& name, const QString& value, const QString& channel = {});
    double ChosenQuantity(const PmuValues& values) const;
    // The quantity list follows the PMU's phasors, named as its configuration names them.
    void OfferQuantities(const PmuLayout& pmu);
    void NameQuantity();
    void Replot();
    QLineSeries* Segment(std::vector<QLineSeries*>& segments, std::size_t index, QValueAxis* axis);
    // A dark look gets the plot's dark theme, a light one the light theme,
    // each line a colour that reads on it.
    void FollowLook();
    void PaintLines();

    QTreeWidget* m_table;
    QComboBox* m_quantity;
    QComboBox* m_span;
    QChart* m_chart;
    QChartView* m_chartView;
    QValueAxis* m_timeAxis;
    QValueAxis* m_freqAxis;
    QValueAxis* m_quantityAxis;
    std::vector<QLineSeries*> m_freqSegments;
    std::vector<QLineSeries*> m_quantitySegments;
    std::deque<Sample> m_history;
    // The shape the quantity list was made for.
    std::vector<PhasorLayout> m_offeredPhasors;
    bool m_bDark = false;
};

}  // namespace orvane
