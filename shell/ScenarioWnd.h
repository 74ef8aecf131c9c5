#pragma once

#include <QDockWidget>

#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace orvane {

class CScenarioStrip;

// The docking pane "Scenario": the loaded scenario's events in the order they
// take effect, each pending or fired, over a strip that draws them in time;
// buttons to open and clear a scenario, and a line to fire an event by hand
// in the words of the headless "event" command. It shows what it is given and
// hands requests on: the scenario monitor does the work.
class CScenarioWnd : public QDockWidget {
    Q_OBJECT

  public:
    enum class State { Pending, Fired, HandPending, HandFired, HandWaiting };

    struct Row {
        QString at, kind, pmus, values;
        double start = 0.0;  // seconds after data on, for the strip
        bool byHand = false;
        bool waiting = false;  // fired by hand, not yet placed on the timeline
    };

    explicit CScenarioWnd(QWidget* parent = nullptr);

    // The events of a scenario (placed ones in the order they take effect,
    // then those waiting to be placed); all placed ones pending.
    void ShowEvents(std::vector<Row> rows);
    // The first `fired` rows have fired; position is where the running
    // timeline stands.
    void ShowProgress(std::size_t fired, std::optional<double> position);
    // loaded: a scenario is there to clear.
    void ShowStatus(const QString& text, bool loaded);
    // Empty: the last event fired.
    void ShowFireError(const QString& text);

    QTreeWidget* Events() const { return m_events; }
    CScenarioStrip* Strip() const { return m_strip; }
    QLabel* StatusLabel() const { return m_status; }
    QLineEdit* FireEdit() const { return m_fireEdit; }
    QPushButton* FireButton() const { return m_fire; }
    QLabel* FireError() const { return m_fireError; }
    QPushButton* OpenButton() const { return m_open; }
    QPushButton* ClearButton() const { return m_clear; }

    static QString StateText(State state);

  signals:
    void openRequested();
    void clearRequested();
    void fireRequested(const QString& text);

  private:
    void SetState(int row, State state);

    QTreeWidget* m_events;
    CScenarioStrip* m_strip;
    QLabel* m_status;
    QLineEdit* m_fireEdit;
    QPushButton* m_fire;
    QLabel* m_fireError;
    QPushButton* m_open;
    QPushButton* m_clear;
    std::vector<Row> m_rows;
    std::size_t m_placed = 0;  // rows on the timeline; those waiting follow them
    std::size_t m_fired = 0;
};

}  // namespace orvane
