#pragma once

#include <QList>
#include <QToolBar>

#include <functional>

class QMenu;

namespace orvane {

// A toolbar of the main frame whose buttons are commands, kept as their ids
// (0 for a separator) so that they can be stored in the workspace and put
// back. It ends with the customise button: a menu that shows or hides each
// of its buttons and offers "Customize...".
class CToolBarEx : public QToolBar {
    Q_OBJECT

  public:
    using ActionFor = std::function<QAction*(int command)>;

    // defaultButtons: the buttons that the bar is made with, and that its
    // customise button can put back.
    CToolBarEx(int id, const QString& title, QList<int> defaultButtons, ActionFor actionFor,
               QAction* customize, QWidget* parent);

    int Id() const { return m_nId; }
    bool IsUserDefined() const;

    const QList<int>& Buttons() const { return m_buttons; }
    void SetButtons(QList<int> buttons);
    // Adds command at the end, or where the default layout has it; no
    // command is shown twice.
    void AddButton(int command);
    void RemoveButton(int command);

    // The customise button's menu, as it stands when opened.
    QMenu* CustomizeMenu() const { return m_customizeMenu; }

  private:
    void Rebuild();
    void FillCustomizeMenu();

    int m_nId;
    QList<int> m_defaultButtons;
    QList<int> m_buttons;
    ActionFor m_actionFor;
    QAction* m_customize;
    QMenu* m_customizeMenu;
    QAction* m_customizeButton;
};

}  // namespace orvane
