#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QTimer;

namespace orvane {

class CScenarioWnd;
class CSimulatorDoc;
struct ScenarioRun;
struct ScenarioSetup;
struct StationScenario;

// Loads, clears and fires the document's scenario for the window, and brings
// the Scenario pane up to date a few times a second from the engine's
// scenario status; the streaming thread draws nothing and never waits on it.
class CScenarioMonitor : public QObject {
    Q_OBJECT

  public:
    static constexpr int kRefreshMs = 250;
    // The profile's entry for the last scenario file opened.
    static inline const QString kLastPathKey = QStringLiteral("Scenario/LastPath");

    // preparePmus builds the PMU set that the next Start runs, for a scenario
    // that replays recorded values into it while the simulator is stopped;
    // false (the form cannot be read) loads nothing.
    CScenarioMonitor(CSimulatorDoc& doc, CScenarioWnd& pane, std::function<bool()> preparePmus,
                     QObject* parent = nullptr);

    // The stream plays the scenario from its next frame, started or not; a
    // refused file changes nothing and is told in a message and the log, with
    // the file and the place in it.
    bool Open(const QString& path);
    // The same for the scenario a station file at stationPath holds or names,
    // read for the station's own PMUs; the simulator must be stopped.
    bool OpenStation(const StationScenario& scenario, const QString& stationPath);
    void Clear();
    // Fires the event that the words of the headless "event" command
    // describe; what is wrong with them is shown in the pane and logged.
    bool Fire(const QString& text);

    void Refresh();

    // The scenario file loaded, or empty.
    const QString& Path() const { return m_path; }

  private:
    // Plays setup, read from the file at path, and says so.
    void Play(std::shared_ptr<const ScenarioSetup> setup, const QString& path);

    CSimulatorDoc& m_doc;
    CScenarioWnd& m_pane;
    std::function<bool()> m_preparePmus;
    QTimer* m_timer;
    QString m_path;
    // What the pane's rows were made from; they are made anew only when it
    // changes, and otherwise only the states of the rows move.
    std::shared_ptr<const ScenarioSetup> m_shownSetup;
    std::shared_ptr<const ScenarioRun> m_shownRun;
    std::size_t m_shownQueued = 0;
    bool m_shownAny = true;
    std::vector<std::int64_t> m_reports;  // the report of each placed row
};

}  // namespace orvane
