#pragma once

#include <QMainWindow>
#include <QStringList>

#include <functional>
#include <map>

#include "log/LogThread.h"

class QActionGroup;
class QLabel;
class QMenu;

namespace orvane {

class COutputWnd;
class CScenarioWnd;
class CStreamWnd;
class CToolBarEx;
class CValuesWnd;
class EventLog;

// The main window: menu bar, the "Standard" toolbar and any user-defined
// toolbars, status bar, the "Output" pane along the bottom, and the client
// area that the application fills with the control panel. It also keeps the
// visual look and the workspace layout in the profile.
//
// Commands are actions that carry their command id; the frame carries out
// its own (looks, bars, customisation, help, exit) and the application
// connects the others (New, Open, Save, Save As, recent files, About).
class CMainFrame : public QMainWindow {
    Q_OBJECT

  public:
    explicit CMainFrame(EventLog& log, LogThreadTiming logTiming = {});
    ~CMainFrame() override;

    // The action of a command, or null when the frame has none.
    QAction* CommandAction(int command) const;

    // The enabled state of command, asked again whenever the frame brings its
    // commands up to date: when a menu opens and at a steady rhythm, as the
    // platform does at idle time.
    void SetUpdateRule(int command, std::function<bool()> enabled);
    void UpdateCommandUI();

    COutputWnd* OutputPane() const { return m_outputPane; }
    CStreamWnd* StreamPane() const { return m_streamPane; }
    CValuesWnd* ValuesPane() const { return m_valuesPane; }
    CScenarioWnd* ScenarioPane() const { return m_scenarioPane; }
    // The status bar's connection light: what the stream does, in a few words.
    QLabel* ConnectionLight() const { return m_connectionLight; }
    CToolBarEx* StandardToolBar() const { return m_toolBar; }
    QList<CToolBarEx*> ToolBars() const;
    QLabel* MessagePane() const { return m_messagePane; }

    // The recent documents, newest first; shown in the File menu.
    void SetRecentFiles(const QStringList& paths);

    // Makes look id current (210 to 218; any other value is kept and shows
    // the Office 2007 look in its current scheme) and stores it.
    void OnApplicationLook(int id);
    int ApplicationLook() const { return m_nApplicationLook; }
    void OnUpdateApplicationLook();

    void OnViewCustomize();
    // A new user-defined toolbar, or null when all ten are in use.
    CToolBarEx* CreateUserToolBar(const QString& name);
    void DeleteUserToolBar(CToolBarEx* toolBar);
    // Every command of the menus, in menu order.
    QList<QAction*> MenuCommands() const;

    // Makes view the client area. A frame smaller than the form scrolls it.
    void SetView(QWidget* view);

    // The workspace: window placement, bars, panes and toolbar contents.
    // Without a saved one, the frame is made big enough for the whole form
    // and a few log lines, as far as the screen allows.
    void LoadWorkspace();
    void SaveWorkspace();

  protected:
    void closeEvent(QCloseEvent* event) override;
    QMenu* createPopupMenu() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

  private:
    void createActions();
    void createMenus();
    void createToolBars();
    void createStatusBar();
    void createDockWindows();

    CToolBarEx* MakeToolBar(int id, const QString& title, QList<int> defaultButtons);
    CToolBarEx* UserToolBar(int id) const;
    CToolBarEx* AddUserToolBar(int id, const QString& name);
    void FillToolbarsMenu(QMenu* menu);
    void FitToForm();
    // The controls Tab reaches now, in the order it reaches them.
    QList<QWidget*> TabStops() const;
    void FocusFirstFormControl();
    void OnHelp();

    int m_nApplicationLook;
    int m_nOffice2007Scheme;
    std::map<int, QAction*> m_commands;
    std::map<int, std::function<bool()>> m_updateRules;
    QActionGroup* m_looks;
    QAction* m_recentPlaceholder = nullptr;
    QList<QAction*> m_recentFiles;
    QList<QMenu*> m_menus;
    CToolBarEx* m_toolBar = nullptr;
    QList<CToolBarEx*> m_userToolBars;
    QLabel* m_messagePane = nullptr;
    QList<QLabel*> m_indicators;
    COutputWnd* m_outputPane = nullptr;
    CStreamWnd* m_streamPane = nullptr;
    CValuesWnd* m_valuesPane = nullptr;
    CScenarioWnd* m_scenarioPane = nullptr;
    QLabel* m_connectionLight = nullptr;
    QWidget* m_view = nullptr;
    EventLog& m_log;
    LogThreadTiming m_logTiming;
};

}  // namespace orvane
