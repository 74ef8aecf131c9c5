/*
 * Fills a dock pane with a table of scenario events and moves a fired/pending boundary through it.
 * ShowEvents replaces the rows and puts that boundary back to zero; ShowProgress then shifts it
 * either way, and both pass the same progress to the strip. Row i of m_rows is item i of the tree,
 * so the two have to be replaced together. User input leaves as signals, and the answers come back
 * through the Show methods.
 */
#include "shell/ScenarioWnd.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "res/Strings.h"
#include "shell/CommandActions.h"
#include "shell/ScenarioStrip.h"

namespace orvane {

namespace {

// The order is shared with the header labels' text and with the cell list built in ShowEvents;
// kColumns is the count and has to stay last.
enum Column { kAt, kKind, kPmus, kValues, kState, kColumns };

// Readable on the light looks and the dark ones alike.
const QString kErrorStyle = QStringLiteral("color: #e0504a;");

}  // namespace

QString CScenarioWnd::StateText(State state) {
    // The resource holds one line per state in enum order, so HandPending (2) takes the third
    // line. A missing line gives an empty text, not a failure.
    return LoadQString(res::kIdsScenarioStates).split('\n').value(static_cast<int>(state));
}

CScenarioWnd::CScenarioWnd(QWidget* parent)
    : QDockWidget(LoadQString(res::kIdsScenarioPane), parent),
      m_events(new QTreeWidget(this)),
      m_strip(new CScenarioStrip(this)),
      m_status(new QLabel(this)),
      m_fireEdit(new QLineEdit(this)),
      m_fire(new QPushButton(LoadQString(res::kIdsScenarioFire), this)),
      m_fireError(new QLabel(this)),
      m_open(new QPushButton(LoadQString(res::kIdsScenarioOpen), this)),
      m_clear(new QPushButton(LoadQString(res::kIdsScenarioClear), this)) {
    // Qt's saved window state finds a dock by its object name, so a layout saved under another
    // name would not place this pane.
    setObjectName(QStringLiteral("ScenarioPane"));
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                QDockWidget::DockWidgetFloatable);
    m_events->setObjectName(QStringLiteral("ScenarioEvents"));
    m_events->setColumnCount(kColumns);
    m_events->setHeaderLabels(LoadQString(res::kIdsScenarioColumns).split('\n'));
    m_events->setRootIsDecorated(false);
    m_events->setUniformRowHeights(true);
    m_events->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_status->setObjectName(QStringLiteral("ScenarioStatus"));
    m_fireEdit->setObjectName(QStringLiteral("ScenarioFireEdit"));
    m_fireEdit->setPlaceholderText(LoadQString(res::kIdsScenarioFireHint));
    m_fire->setObjectName(QStringLiteral("ScenarioFire"));
    m_fireError->setObjectName(QStringLiteral("ScenarioFireError"));
    m_fireError->setStyleSheet(kErrorStyle);
    m_fireError->setWordWrap(true);
    m_fireError->hide();
    m_open->setObjectName(QStringLiteral("ScenarioOpen"));
    m_clear->setObjectName(QStringLiteral("ScenarioClear"));

    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(2, 2, 2, 2);
    auto* file = new QHBoxLayout;
    file->addWidget(m_open);
    file->addWidget(m_clear);
    file->addWidget(m_status, 1);
    auto* fire = new QHBoxLayout;
    fire->addWidget(m_fireEdit, 1);
    fire->addWidget(m_fire);
    layout->addLayout(file);
    layout->addWidget(m_strip);
    layout->addWidget(m_events, 1);
    layout->addLayout(fire);
    layout->addWidget(m_fireError);
    setWidget(page);

    connect(m_open, &QPushButton::clicked, this, &CScenarioWnd::openRequested);
    connect(m_clear, &QPushButton::clicked, this, &CScenarioWnd::clearRequested);
    // The text goes out as typed, even when empty, and stays in the field.
    const auto fireNow = [this] { emit fireRequested(m_fireEdit->text()); };
    connect(m_fire, &QPushButton::clicked, this, fireNow);
    connect(m_fireEdit, &QLineEdit::returnPressed, this, fireNow);
    ShowEvents({});
}

void CScenarioWnd::ShowEvents(std::vector<Row> rows) {
    m_events->clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(rows.size()));
    std::vector<CScenarioStrip::Mark> marks;
    for (const Row& row : rows) {
        auto* item = new QTreeWidgetItem({row.at, row.kind, row.pmus, row.values, {}});
        item->setTextAlignment(kAt, Qt::AlignRight | Qt::AlignVCenter);
        items << item;
        // A waiting event has no time yet, so it gets a table row but no mark.
        if (!row.waiting) {
            marks.push_back({row.start, row.byHand});
        }
    }
    // SetState looks items up in the tree, so they have to be added before the loop below.
    m_events->addTopLevelItems(items);
    m_rows = std::move(rows);
    m_fired = 0;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const Row& row = m_rows[i];
        // waiting is tested first, so it wins over byHand.
        SetState(static_cast<int>(i), row.waiting  ? State::HandWaiting
                                      : row.byHand ? State::HandPending
                                                   : State::Pending);
    }
    // Counted before the marks are moved away. With three placed rows and one waiting this is 3,
    // and ShowProgress leaves row 3 alone; that works only while waiting rows come last.
    m_placed = marks.size();
    m_strip->SetMarks(std::move(marks));
    m_strip->SetProgress(0, std::nullopt);
}

// Only the rows whose state changes are touched: a long scenario has many.
void CScenarioWnd::ShowProgress(std::size_t fired, std::optional<double> position) {
    fired = std::min(fired, m_placed);
    // Runs over the rows between the old and the new count. Going from 2 to 5 marks rows 2, 3 and
    // 4 fired; going back from 5 to 2 makes the same rows pending again.
    for (std::size_t i = std::min(fired, m_fired); i < std::max(fired, m_fired); ++i) {
        const bool done = i < fired;
        SetState(static_cast<int>(i), m_rows[i].byHand
                                          ? (done ? State::HandFired : State::HandPending)
                                          : (done ? State::Fired : State::Pending));
    }
    m_fired = fired;
    // Told even when the count is unchanged, because the position may have moved.
    m_strip->SetProgress(fired, position);
}

void CScenarioWnd::ShowStatus(const QString& text, bool loaded) {
    m_status->setText(text);
    m_clear->setEnabled(loaded);
}

void CScenarioWnd::ShowFireError(const QString& text) {
    m_fireError->setText(text);
    m_fireError->setVisible(!text.isEmpty());
}

void CScenarioWnd::SetState(int row, State state) {
    // The row has to exist: topLevelItem returns null for an index out of range.
    QTreeWidgetItem* item = m_events->topLevelItem(row);
    item->setText(kState, StateText(state));
    QFont font = item->font(kState);
    // Set both ways, so a row that goes back to pending loses its bold.
    font.setBold(state == State::Fired || state == State::HandFired);
    item->setFont(kState, font);
}

}  // namespace orvane
