/*
 * Draws the Stream pane: a tree with one group of rows for PDC connections and one for UDP
 * destinations, with a rate line and a spin box for the PDC limit above it. ShowSnapshot is where
 * data comes in: it sizes each group to the snapshot, writes the rows by position, then updates
 * the spin box and the rate text. The pane keeps no copy of the snapshot, so what it shows lives
 * in the widgets alone.
 */
#include "shell/StreamWnd.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "engine/SimulatorControl.h"
#include "res/Strings.h"
#include "shell/CommandActions.h"

namespace orvane {

namespace {

// The order must match the newline-separated header labels loaded in the constructor. kColumns
// stays last, since it serves as the column count.
enum Column { kAddress, kVersion, kSince, kData, kSent, kDropped, kQueued, kColumns };

QString OnOff(bool on) {
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

QString Edition(int version) {
    return QString::fromStdString(ProtocolEditionText(version));
}

void Fill(QTreeWidgetItem* row, const PdcSessionInfo& session) {
    row->setText(kAddress, QString::fromStdString(session.strAddress));
    row->setText(kVersion, Edition(session.nVersion));
    // A connection time of 0 means that none is known and leaves the cell blank instead of showing
    // 1970. Other values are seconds since the epoch, shown in local time.
    row->setText(kSince, session.nConnectedSince == 0
                             ? QString()
                             : QDateTime::fromSecsSinceEpoch(session.nConnectedSince)
                                   .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    row->setText(kData, OnOff(session.bDataOn));
    row->setText(kSent, QString::number(session.nFramesSent));
    row->setText(kDropped, QString::number(session.nFramesDropped));
    row->setText(kQueued, QString::number(session.nQueuedBytes));
}

// A destination has no connection and no queue: a datagram the kernel cannot
// take is dropped at once.
void Fill(QTreeWidgetItem* row, const UdpDestinationInfo& destination, int version) {
    // The since and queued cells are not written. They stay blank because rows under the UDP group
    // are filled by this overload alone.
    row->setText(kAddress, QString::fromStdString(destination.strAddress));
    row->setText(kVersion, Edition(version));
    row->setText(kData, OnOff(destination.bDataOn));
    row->setText(kSent, QString::number(destination.nDatagramsSent));
    row->setText(kDropped, QString::number(destination.nDatagramsDropped));
}

// Keeps exactly count children under parent, so rows are reused rather than
// rebuilt at every refresh and a selection survives it.
void Resize(QTreeWidgetItem* parent, qsizetype count) {
    // Rows go from the end, so those that stay keep their index. takeChild hands the item over to
    // the caller, hence the delete.
    while (parent->childCount() > count) {
        delete parent->takeChild(parent->childCount() - 1);
    }
    while (parent->childCount() < count) {
        auto* row = new QTreeWidgetItem(parent);
        // Starts after kAddress, which keeps its default left alignment.
        for (int column = kVersion; column < kColumns; ++column) {
            row->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
        }
    }
}

}  // namespace

// The two group items are built on m_sessions, so that member must stay declared before them.
// Their order of creation puts the PDC group above the UDP group.
CStreamWnd::CStreamWnd(QWidget* parent)
    : QDockWidget(LoadQString(res::kIdsStreamPane), parent),
      m_sessions(new QTreeWidget(this)),
      m_pdcs(new QTreeWidgetItem(m_sessions)),
      m_udp(new QTreeWidgetItem(m_sessions)),
      m_rate(new QLabel(this)),
      m_maxPdcs(new QSpinBox(this)) {
    setObjectName(QStringLiteral("StreamPane"));
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                QDockWidget::DockWidgetFloatable);
    m_sessions->setObjectName(QStringLiteral("StreamSessions"));
    m_sessions->setColumnCount(kColumns);
    m_sessions->setHeaderLabels(LoadQString(res::kIdsStreamColumns).split('\n'));
    m_sessions->setRootIsDecorated(true);
    m_sessions->setUniformRowHeights(true);
    m_sessions->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_pdcs->setText(kAddress, LoadQString(res::kIdsStreamPdcs));
    m_udp->setText(kAddress, LoadQString(res::kIdsStreamUdp));
    m_pdcs->setExpanded(true);
    m_udp->setExpanded(true);
    m_rate->setObjectName(QStringLiteral("StreamRate"));
    m_maxPdcs->setObjectName(QStringLiteral("MaxPdcs"));
    m_maxPdcs->setRange(1, kMaxPdcs);

    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(2, 2, 2, 2);
    auto* limit = new QHBoxLayout;
    auto* limitLabel = new QLabel(LoadQString(res::kIdsStreamMaxPdcs), page);
    limitLabel->setBuddy(m_maxPdcs);
    limit->addWidget(limitLabel);
    limit->addWidget(m_maxPdcs);
    limit->addStretch(1);
    layout->addWidget(m_rate);
    layout->addLayout(limit);
    layout->addWidget(m_sessions);
    setWidget(page);
    // Fills in the rate text and the spin box state at once, so the pane is complete before the
    // first real snapshot comes.
    ShowSnapshot({}, 0);
}

// Row i shows entry i of the snapshot, whichever session that is. When an earlier session leaves,
// the later ones move up a row, while a selection stays with the row.
void CStreamWnd::ShowSnapshot(const StreamPaneSnapshot& snapshot, double rate) {
    Resize(m_pdcs, static_cast<qsizetype>(snapshot.sessions.size()));
    for (std::size_t i = 0; i < snapshot.sessions.size(); ++i) {
        Fill(m_pdcs->child(static_cast<int>(i)), snapshot.sessions[i]);
    }
    Resize(m_udp, static_cast<qsizetype>(snapshot.udpDestinations.size()));
    for (std::size_t i = 0; i < snapshot.udpDestinations.size(); ++i) {
        Fill(m_udp->child(static_cast<int>(i)), snapshot.udpDestinations[i], snapshot.nVersion);
    }
    // Done at every refresh, so a group that the user collapses opens again at the next one.
    m_pdcs->setExpanded(true);
    m_udp->setExpanded(true);
    m_maxPdcs->setEnabled(!snapshot.bStarted);
    // Each arg fills the lowest-numbered marker left, so the calls must keep this order. The
    // achieved rate has one decimal: 29.96 shows as 30.0.
    m_rate->setText(LoadQString(res::kIdsStreamRate)
                        .arg(rate, 0, 'f', 1)
                        .arg(snapshot.nRate)
                        .arg(CountText(res::kIdsDataFrameCount, snapshot.figures.frames))
                        .arg(snapshot.figures.dropped));
}

}  // namespace orvane
