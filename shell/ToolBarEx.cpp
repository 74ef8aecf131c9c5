/*
 * Keeps a toolbar's buttons as a list of command ids and builds the visible actions from that
 * list. SetButtons, AddButton and RemoveButton change the list and then call Rebuild, which
 * replaces everything but the customise button. The drop-down menu is filled each time it opens,
 * and its check marks lead back into AddButton and RemoveButton.
 */
#include "shell/ToolBarEx.h"

#include <QMenu>
#include <QToolButton>

#include "res/Commands.h"

namespace orvane {

// defaultButtons is moved into its member first and m_buttons is copied from that member, so
// m_defaultButtons must stay declared before m_buttons.
CToolBarEx::CToolBarEx(int id, const QString& title, QList<int> defaultButtons, ActionFor actionFor,
                       QAction* customize, QWidget* parent)
    : QToolBar(title, parent),
      m_nId(id),
      m_defaultButtons(std::move(defaultButtons)),
      m_buttons(m_defaultButtons),
      m_actionFor(std::move(actionFor)),
      m_customize(customize),
      m_customizeMenu(new QMenu(this)) {
    setObjectName(QStringLiteral("ToolBar%1").arg(id));
    setProperty("controlId", id);
    setIconSize(QSize(16, 16));
    connect(m_customizeMenu, &QMenu::aboutToShow, this, &CToolBarEx::FillCustomizeMenu);
    auto* button = new QToolButton(this);
    button->setObjectName(QStringLiteral("CustomizeButton"));
    button->setToolTip(m_customize->text());
    button->setArrowType(Qt::DownArrow);
    button->setAutoRaise(true);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setMenu(m_customizeMenu);
    // Rebuild inserts every button in front of this action, so it must exist before the first
    // call.
    m_customizeButton = addWidget(button);
    Rebuild();
}

bool CToolBarEx::IsUserDefined() const {
    return m_nId >= res::kIdwUserToolBarFirst && m_nId <= res::kIdwUserToolBarLast;
}

// Ids that have no action are dropped, so Rebuild can insert what the lookup returns without a
// check. Separators (0) stay.
void CToolBarEx::SetButtons(QList<int> buttons) {
    buttons.removeIf([this](int command) { return command != 0 && !m_actionFor(command); });
    m_buttons = std::move(buttons);
    Rebuild();
}

void CToolBarEx::AddButton(int command) {
    if (command == 0 || m_buttons.contains(command) || !m_actionFor(command)) {
        return;
    }
    const qsizetype home = m_defaultButtons.indexOf(command);
    if (home < 0) {
        m_buttons.append(command);
    } else {
        // In front of the first present button that the default layout puts
        // after it.
        qsizetype at = m_buttons.size();
        // With defaults 1, 2, 0, 3 and buttons 1, 3, adding 2 skips the separator, finds 3 at
        // index 1 and inserts there, giving 1, 2, 3. When no later default is present, the command
        // goes to the end.
        for (qsizetype i = home + 1; i < m_defaultButtons.size(); ++i) {
            const qsizetype found =
                m_defaultButtons[i] == 0 ? -1 : m_buttons.indexOf(m_defaultButtons[i]);
            if (found >= 0) {
                at = found;
                break;
            }
        }
        m_buttons.insert(at, command);
    }
    Rebuild();
}

// 0 is refused because removeAll would take out every separator at once.
void CToolBarEx::RemoveButton(int command) {
    if (command != 0 && m_buttons.removeAll(command) > 0) {
        Rebuild();
    }
}

// The customise button stays: the menu that asks for a rebuild may be open
// from it.
void CToolBarEx::Rebuild() {
    // actions() returns a list of its own, so removing actions inside the loop does not disturb
    // it.
    for (QAction* action : actions()) {
        if (action == m_customizeButton) {
            continue;
        }
        removeAction(action);
        // Separators are made by this bar at each rebuild and would pile up if they were only
        // removed. Command actions come from the lookup and are not deleted here.
        if (action->isSeparator() && action->parent() == this) {
            delete action;
        }
    }
    // A separator is held back until a button follows it, so leading, trailing and doubled ones do
    // not show: 0, 1, 0, 0, 2, 0 gives 1, separator, 2.
    bool separatorDue = false;
    bool any = false;
    for (const int command : m_buttons) {
        if (command == 0) {
            separatorDue = any;
            continue;
        }
        if (separatorDue) {
            insertSeparator(m_customizeButton);
            separatorDue = false;
        }
        insertAction(m_customizeButton, m_actionFor(command));
        any = true;
    }
}

void CToolBarEx::FillCustomizeMenu() {
    m_customizeMenu->clear();
    QMenu* buttons = m_customizeMenu->addMenu(tr("Add or Remove Buttons"));
    // The defaults come first, including those now hidden, then the buttons added from elsewhere,
    // so each can be switched on or off.
    QList<int> offered = m_defaultButtons;
    for (const int command : m_buttons) {
        if (!offered.contains(command)) {
            offered.append(command);
        }
    }
    for (const int command : offered) {
        QAction* action = command == 0 ? nullptr : m_actionFor(command);
        if (action == nullptr) {
            continue;
        }
        QAction* toggle = buttons->addAction(action->icon(), action->iconText());
        toggle->setCheckable(true);
        // Set before the connection below is made, so that ticking a present button does not call
        // AddButton.
        toggle->setChecked(m_buttons.contains(command));
        toggle->setData(command);
        connect(toggle, &QAction::toggled, this, [this, command](bool on) {
            if (on) {
                AddButton(command);
            } else {
                RemoveButton(command);
            }
        });
    }
    m_customizeMenu->addAction(m_customize);
}

}  // namespace orvane
