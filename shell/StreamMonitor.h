#pragma once

#include <QObject>

#include <functional>

#include "panel/StreamSnapshot.h"

class QLabel;
class QTimer;

namespace orvane {

class CSimulatorDoc;
class CStreamWnd;
class CValuesWnd;

// Brings the Stream and Values panes and the connection light up to date a
// few times a second. It reads a snapshot of the document on the
// user-interface thread: the streaming thread only keeps its last frame and
// counters, and draws nothing.
class CStreamMonitor : public QObject {
    Q_OBJECT

  public:
    static constexpr int kRefreshMs = 250;

    // selectedPmu gives the PMU whose values to show (0 for PMU.001), or -1.
    CStreamMonitor(CSimulatorDoc& doc, CStreamWnd& stream, CValuesWnd& values, QLabel& light,
                   std::function<int()> selectedPmu, QObject* parent = nullptr);

    void Refresh();

    double Rate() const { return m_meter.PerSecond(); }

  private:
    CSimulatorDoc& m_doc;
    CStreamWnd& m_stream;
    CValuesWnd& m_values;
    QLabel& m_light;
    std::function<int()> m_selectedPmu;
    QTimer* m_timer;
    RateMeter m_meter;
    int m_nShownPmu = -1;
};

}  // namespace orvane
