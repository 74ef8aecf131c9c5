#pragma once

#include <QDialog>

class QComboBox;
class QListWidget;
class QPushButton;

namespace orvane {

class CMainFrame;

// The toolbar customisation dialog, modeless: shows and hides the bars,
// makes, renames and deletes user-defined toolbars, and puts any menu command
// on a toolbar.
class CCustomizeDialog : public QDialog {
    Q_OBJECT

  public:
    explicit CCustomizeDialog(CMainFrame* frame);

    void OnNewToolBar();
    void OnRenameToolBar();
    void OnDeleteToolBar();
    void OnAddCommand();

    QListWidget* ToolBarList() const { return m_toolBars; }
    QListWidget* CommandList() const { return m_commands; }
    QComboBox* TargetToolBar() const { return m_target; }

  private:
    void FillToolBars();
    void UpdateButtons();

    CMainFrame* m_frame;
    QListWidget* m_toolBars;
    QPushButton* m_rename;
    QPushButton* m_delete;
    QListWidget* m_commands;
    QComboBox* m_target;
};

}  // namespace orvane
