/*
 * Lets the user show, create, rename and delete toolbars on one page and add commands to them on
 * the other. Changes act on the frame's bars at once, which is why there is only a Close button.
 * The frame owns the list of bars; the list and the combo box here are copies holding pointers to
 * them, so FillToolBars must run after each change to the set of bars or their titles.
 */
#include "shell/CustomizeDialog.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QVBoxLayout>

#include "res/Commands.h"
#include "shell/CommandActions.h"
#include "shell/MainFrame.h"
#include "shell/ToolBarEx.h"

namespace orvane {

namespace {

// Holds the CToolBarEx pointer of a row in the toolbar list. The command list uses the same role
// number for a command id, so the two lists' items must not be mixed.
constexpr int kBarRole = Qt::UserRole;

// A menu text as a plain name: no mnemonic, no shortcut text.
QString PlainText(const QAction* action) {
    QString text = action->text().section('\t', 0, 0);
    // Removes each ampersand not followed by another, so "&Save && Exit" becomes "Save & Exit".
    return text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
}

}  // namespace

CCustomizeDialog::CCustomizeDialog(CMainFrame* frame)
    : QDialog(frame),
      m_frame(frame),
      m_toolBars(new QListWidget(this)),
      m_rename(new QPushButton(tr("&Rename..."), this)),
      m_delete(new QPushButton(tr("&Delete"), this)),
      m_commands(new QListWidget(this)),
      m_target(new QComboBox(this)) {
    setObjectName(QStringLiteral("CustomizeDialog"));
    setWindowTitle(tr("Customize"));

    auto* tabs = new QTabWidget(this);
    auto* barsPage = new QWidget(tabs);
    auto* barsLayout = new QGridLayout(barsPage);
    auto* create = new QPushButton(tr("&New..."), barsPage);
    barsLayout->addWidget(new QLabel(tr("Toolbars:"), barsPage), 0, 0);
    barsLayout->addWidget(m_toolBars, 1, 0, 4, 1);
    barsLayout->addWidget(create, 1, 1);
    barsLayout->addWidget(m_rename, 2, 1);
    barsLayout->addWidget(m_delete, 3, 1);
    tabs->addTab(barsPage, tr("Toolbars"));

    auto* commandsPage = new QWidget(tabs);
    auto* commandsLayout = new QGridLayout(commandsPage);
    auto* add = new QPushButton(tr("&Add to Toolbar"), commandsPage);
    commandsLayout->addWidget(new QLabel(tr("Commands:"), commandsPage), 0, 0, 1, 2);
    commandsLayout->addWidget(m_commands, 1, 0, 1, 2);
    commandsLayout->addWidget(m_target, 2, 0);
    commandsLayout->addWidget(add, 2, 1);
    tabs->addTab(commandsPage, tr("Commands"));
    // Items keep the command's id rather than the action, as AddButton takes an id.
    for (QAction* command : m_frame->MenuCommands()) {
        auto* item = new QListWidgetItem(command->icon(), PlainText(command), m_commands);
        item->setData(Qt::UserRole, CommandId(command));
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    connect(create, &QPushButton::clicked, this, &CCustomizeDialog::OnNewToolBar);
    connect(m_rename, &QPushButton::clicked, this, &CCustomizeDialog::OnRenameToolBar);
    connect(m_delete, &QPushButton::clicked, this, &CCustomizeDialog::OnDeleteToolBar);
    connect(add, &QPushButton::clicked, this, &CCustomizeDialog::OnAddCommand);
    connect(m_toolBars, &QListWidget::currentRowChanged, this, &CCustomizeDialog::UpdateButtons);
    // Ticking a row shows or hides its bar. The signal also comes for other changes to an item, in
    // which case this merely applies the tick again.
    connect(m_toolBars, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (auto* bar = item->data(kBarRole).value<CToolBarEx*>()) {
            bar->setVisible(item->checkState() == Qt::Checked);
        }
    });
    // The first fill comes last, once the controls and connections exist, and leaves the buttons
    // in their right state.
    FillToolBars();
}

void CCustomizeDialog::FillToolBars() {
    // Without the blockers, filling the rows would fire itemChanged and so set the visibility of
    // the bars being listed.
    const QSignalBlocker blockList(m_toolBars);
    const QSignalBlocker blockTarget(m_target);
    m_toolBars->clear();
    m_target->clear();
    for (CToolBarEx* bar : m_frame->ToolBars()) {
        auto* item = new QListWidgetItem(bar->windowTitle(), m_toolBars);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // isVisibleTo ignores whether the frame itself is showing, so a bar is not listed as
        // hidden merely because the frame is.
        item->setCheckState(bar->isVisibleTo(m_frame) ? Qt::Checked : Qt::Unchecked);
        item->setData(kBarRole, QVariant::fromValue(bar));
        m_target->addItem(bar->windowTitle(), QVariant::fromValue(bar));
    }
    // Clearing the list dropped its current row while signals were blocked, so the buttons must be
    // updated by hand.
    UpdateButtons();
}

// Rename and Delete apply to user-defined bars only; with no current row both are disabled.
void CCustomizeDialog::UpdateButtons() {
    const QListWidgetItem* item = m_toolBars->currentItem();
    const auto* bar = item == nullptr ? nullptr : item->data(kBarRole).value<CToolBarEx*>();
    const bool user = bar != nullptr && bar->IsUserDefined();
    m_rename->setEnabled(user);
    m_delete->setEnabled(user);
}

void CCustomizeDialog::OnNewToolBar() {
    const QString name =
        QInputDialog::getText(this, tr("New Toolbar"), tr("Toolbar name:"), QLineEdit::Normal,
                              tr("Custom %1").arg(m_frame->ToolBars().size()));
    // Cancelling the prompt also yields an empty string. The suggested name counts all bars: with
    // three present it is "Custom 3".
    if (name.isEmpty()) {
        return;
    }
    if (m_frame->CreateUserToolBar(name) == nullptr) {
        return;
    }
    FillToolBars();
    // Selects the last row, taking the new bar to be the last in ToolBars(). Signals are live
    // again here, so this also enables Rename and Delete.
    m_toolBars->setCurrentRow(m_toolBars->count() - 1);
}

void CCustomizeDialog::OnRenameToolBar() {
    QListWidgetItem* item = m_toolBars->currentItem();
    auto* bar = item == nullptr ? nullptr : item->data(kBarRole).value<CToolBarEx*>();
    // Checks again what UpdateButtons checked, so the slot holds even if called without the
    // button.
    if (bar == nullptr || !bar->IsUserDefined()) {
        return;
    }
    const QString name = QInputDialog::getText(this, tr("Rename Toolbar"), tr("Toolbar name:"),
                                               QLineEdit::Normal, bar->windowTitle());
    if (!name.isEmpty()) {
        bar->setWindowTitle(name);
        // The title appears in both the list and the combo box, so both are rebuilt; the selection
        // is lost in doing so.
        FillToolBars();
    }
}

void CCustomizeDialog::OnDeleteToolBar() {
    QListWidgetItem* item = m_toolBars->currentItem();
    auto* bar = item == nullptr ? nullptr : item->data(kBarRole).value<CToolBarEx*>();
    if (bar != nullptr && bar->IsUserDefined()) {
        m_frame->DeleteUserToolBar(bar);
        // The old rows still hold the deleted bar's pointer, so they must be replaced before
        // anything reads them.
        FillToolBars();
    }
}

void CCustomizeDialog::OnAddCommand() {
    const QListWidgetItem* item = m_commands->currentItem();
    // The bar comes from the combo box on this page, not from the row selected under Toolbars.
    // With no bars the data is empty and the pointer null, so nothing is added.
    auto* bar = m_target->currentData().value<CToolBarEx*>();
    if (item != nullptr && bar != nullptr) {
        bar->AddButton(item->data(Qt::UserRole).toInt());
    }
}

}  // namespace orvane
