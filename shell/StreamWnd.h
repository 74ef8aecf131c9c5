#pragma once

#include <QDockWidget>

#include "panel/StreamSnapshot.h"

class QLabel;
class QSpinBox;
class QTreeWidget;
class QTreeWidgetItem;

namespace orvane {

// The docking pane "Stream": each PDC connection (address, C37.118 edition,
// connected since, data on or off, frames sent and dropped, bytes queued),
// each UDP destination (address, edition, data on or off, datagrams sent and
// dropped), and the achieved frame rate; and how many PDCs the next Start
// serves at once, which cannot change while started.
class CStreamWnd : public QDockWidget {
    Q_OBJECT

  public:
    explicit CStreamWnd(QWidget* parent = nullptr);

    void ShowSnapshot(const StreamPaneSnapshot& snapshot, double rate);

    QTreeWidget* Sessions() const { return m_sessions; }
    QLabel* RateLabel() const { return m_rate; }
    QSpinBox* MaxPdcsBox() const { return m_maxPdcs; }

  private:
    QTreeWidget* m_sessions;
    QTreeWidgetItem* m_pdcs;
    QTreeWidgetItem* m_udp;
    QLabel* m_rate;
    QSpinBox* m_maxPdcs;
};

}  // namespace orvane
