#pragma once

#include <QObject>

#include <cstdint>
#include <functional>

#include "engine/FrameLayout.h"
#include "panel/StreamSnapshot.h"

class QLabel;
class QTimer;

namespace orvane {

class CSimulatorDoc;
class CStreamWnd;
class CValuesWnd;

// Brings the Stream and Values panes and the connection light up to date a
// few times a second. It reads a snapshot of the document on the
// user-interface thread, never waiting on the streaming thread: when the
// stream lock is busy the Stream pane keeps what it shows, and the Values
// pane copies the last frame sent out of its own small slot.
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
    void ShowValues();

    CSimulatorDoc& m_doc;
    CStreamWnd& m_stream;
    CValuesWnd& m_values;
    QLabel& m_light;
    std::function<int()> m_selectedPmu;
    QTimer* m_timer;
    RateMeter m_meter;
    int m_nShownPmu = -1;
    SentFrameSlot::Frame m_frame;  // the last frame sent, as last copied
    std::uint64_t m_nShownRun = 0;
};

}  // namespace orvane
