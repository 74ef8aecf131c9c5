#pragma once

#include <QDockWidget>

#include <deque>

#include "panel/FrameValues.h"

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

    // Shows pmu's block of frame and adds it to the plot at its time stamp in
    // seconds; a frame no newer than the last one plotted is not added again.
    void ShowValues(const DataFrameValues& frame, std::size_t pmu, double seconds);
    // No frame to show: the values are cleared, the plot keeps its history.
    void ShowNoValues(const QString& why);
    // Forgets the plot's history, as when another PMU is chosen.
    void ClearHistory();

    QTreeWidget* Table() const { return m_table; }
    QComboBox* QuantityList() const { return m_quantity; }
    QComboBox* SpanList() const { return m_span; }
    QLineSeries* FrequencySeries() const { return m_freqSeries; }
    QLineSeries* QuantitySeries() const { return m_quantitySeries; }
    QChartView* ChartView() const { return m_chartView; }

  protected:
    void changeEvent(QEvent* event) override;

  private:
    struct Sample {
        double seconds;
        double freq;
        double quantity;
    };

    void SetRow(int row, const QString& name, const QString& value);
    double ChosenQuantity(const PmuValues& values) const;
    void Replot();
    // A dark look gets the plot's dark theme, a light one the light theme.
    void FollowLook();

    QTreeWidget* m_table;
    QComboBox* m_quantity;
    QComboBox* m_span;
    QChart* m_chart;
    QChartView* m_chartView;
    QLineSeries* m_freqSeries;
    QLineSeries* m_quantitySeries;
    QValueAxis* m_timeAxis;
    QValueAxis* m_freqAxis;
    QValueAxis* m_quantityAxis;
    std::deque<Sample> m_history;
    std::size_t m_nShownPhasors = 0;
};

}  // namespace orvane
