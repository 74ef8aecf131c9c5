/*
 * Carries the user's scenario actions to the document and mirrors the engine's state in the pane.
 * Open and OpenStation build a complete setup first and hand it to Play only when nothing has
 * failed, so a failure leaves the loaded scenario in place. Play, Clear and a successful Fire
 * change the document and then call Refresh, which a timer also calls. Refresh reads one status
 * and compares it with what it last showed: rows are rebuilt on a difference, while progress and
 * the status text are set on each pass that finds a scenario loaded.
 */
#include "shell/ScenarioMonitor.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>
#include <string_view>

#include "engine/ScenarioControl.h"
#include "engine/SimulatorControl.h"
#include "engine/SimulatorDoc.h"
#include "engine/StationFile.h"
#include "engine/StreamThread.h"
#include "log/EventLog.h"
#include "platform/MessageBox.h"
#include "res/Strings.h"
#include "scenario/EventCommand.h"
#include "scenario/ScenarioFile.h"
#include "shell/CommandActions.h"
#include "shell/ScenarioWnd.h"

namespace orvane {

namespace {

QString PmusText(const scenario::Selection& pmus) {
    if (pmus.all) {
        return QStringLiteral("all");
    }
    QStringList numbers;
    for (const std::uint32_t number : pmus.numbers) {
        numbers << QString::number(number);
    }
    return numbers.join(QStringLiteral(", "));
}

// Gives up to ten significant digits without trailing zeros: 2.5 becomes "2.5 s", where AtText
// writes "2.500 s" for an event fired by hand.
QString SecondsText(double seconds) {
    return QString::number(seconds, 'g', 10) + QStringLiteral(" s");
}

// As the file gives it; an event fired by hand at the time it was placed.
QString AtText(const scenario::TimedEvent& placed, bool byHand) {
    const scenario::Event& event = placed.event;
    if (byHand) {
        return QString::number(placed.start, 'f', 3) + QStringLiteral(" s");
    }
    if (event.utc) {
        // The instant is in nanoseconds and Qt takes milliseconds: 1500000000 becomes 1500, and
        // anything finer than a millisecond is dropped.
        const auto instant = QDateTime::fromMSecsSinceEpoch(*event.utc / 1000000, Qt::UTC);
        return instant.toString(Qt::ISODateWithMs);
    }
    return SecondsText(event.at);
}

// Fills only what the event itself tells. Refresh adds the time and the byHand and waiting flags,
// which depend on whether the event is placed or still queued.
CScenarioWnd::Row RowOf(const scenario::Event& event) {
    CScenarioWnd::Row row;
    row.kind = QString::fromUtf8(scenario::KindName(event.kind));
    row.pmus = PmusText(event.pmus);
    row.values = QString::fromStdString(DescribeEventValues(event));
    return row;
}

std::int64_t NowUtcNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void ReportAndLog(const std::string& message) {
    WriteLog(message);
    AfxMessageBox(message);
}

}  // namespace

CScenarioMonitor::CScenarioMonitor(CSimulatorDoc& doc, CScenarioWnd& pane,
                                   std::function<bool()> preparePmus, QObject* parent)
    : QObject(parent),
      m_doc(doc),
      m_pane(pane),
      m_preparePmus(std::move(preparePmus)),
      m_timer(new QTimer(this)) {
    connect(&m_pane, &CScenarioWnd::clearRequested, this, &CScenarioMonitor::Clear);
    connect(&m_pane, &CScenarioWnd::fireRequested, this, &CScenarioMonitor::Fire);
    connect(m_timer, &QTimer::timeout, this, &CScenarioMonitor::Refresh);
    m_timer->start(kRefreshMs);
    // Fills the pane at once instead of one timer period later. m_shownAny starts out true, so
    // this pass empties the pane and shows the "none" text even when no scenario is loaded.
    Refresh();
}

bool CScenarioMonitor::Open(const QString& path) {
    const std::string file = path.toStdString();
    std::shared_ptr<const ScenarioSetup> setup;
    try {
        scenario::Scenario scenario = scenario::LoadScenarioFile(file);
        // Replays are read with the counts of the PMUs they stand in for.
        if (!scenario.replays.empty() && !IsStarted(m_doc) && m_preparePmus && !m_preparePmus()) {
            return false;
        }
        // Must come after preparePmus, because the setup is made against the document as it stands
        // at this moment.
        setup = MakeScenarioSetup(std::move(scenario), m_doc, file);
    } catch (const std::exception& error) {
        ReportAndLog(error.what());
        return false;
    }
    // Asked while the previous scenario is still in place: a refusal returns before Play, so
    // neither the document's scenario nor m_path changes.
    if (const std::string refusal = ScenarioUdpRefusal(m_doc, *setup); !refusal.empty()) {
        ReportAndLog(refusal);
        return false;
    }
    Play(std::move(setup), path);
    // Stores the absolute path that Play has just put in m_path, and only after success.
    // OpenStation leaves this entry alone.
    QSettings().setValue(kLastPathKey, m_path);
    return true;
}

bool CScenarioMonitor::OpenStation(const StationScenario& scenario, const QString& stationPath) {
    // The station's PMUs are made now, as Start makes them, so that its
    // replays are read for them.
    if (IsStarted(m_doc) || (m_preparePmus && !m_preparePmus())) {
        return false;
    }
    const std::string station = stationPath.toStdString();
    std::shared_ptr<const ScenarioSetup> setup;
    try {
        setup = LoadStationScenario(scenario, station, m_doc.m_arrPMU);
    } catch (const std::exception& error) {
        ReportAndLog(error.what());
        return false;
    }
    // With no file named, the scenario is held in the station file itself, so the station's path
    // stands for it in m_path and in the log.
    Play(std::move(setup), scenario.file.empty()
                               ? stationPath
                               : QString::fromStdString(StationScenarioPath(station, scenario)));
    return true;
}

void CScenarioMonitor::Play(std::shared_ptr<const ScenarioSetup> setup, const QString& path) {
    // Counted before setup is moved into the document, as the pointer is null after the move.
    const std::size_t events = setup->scenario.events.size();
    SetScenario(m_doc, std::move(setup));
    m_path = QFileInfo(path).absoluteFilePath();
    // What the last scenario refused is no news about this one, which is shown
    // in front of the pane it may share a place with.
    m_pane.ShowFireError({});
    m_pane.show();
    m_pane.raise();
    WriteLog(LoadQString(res::kIdsScenarioOpened)
                 .arg(path, CountText(res::kIdsEventCount, events))
                 .toStdString());
    Refresh();
}

void CScenarioMonitor::Clear() {
    m_pane.ShowFireError({});
    // With nothing loaded, Clear only wipes the fire error and writes no log line.
    if (!GetScenarioStatus(m_doc).loaded) {
        return;
    }
    SetScenario(m_doc, nullptr);
    m_path.clear();
    WriteLog(LoadQString(res::kIdsScenarioCleared).toStdString());
    Refresh();
}

bool CScenarioMonitor::Fire(const QString& text) {
    // A run of white space counts as one separator and empty parts are dropped, so leading or
    // trailing blanks add no words.
    const QStringList split =
        text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    std::vector<std::string> words;
    for (const QString& word : split) {
        words.push_back(word.toStdString());
    }
    // The views point into the strings held by words, so words must be complete here and stay
    // unchanged until parsing is done; growing it later could move the strings.
    const std::vector<std::string_view> views(words.begin(), words.end());
    scenario::EventCommand parsed = scenario::ParseEventCommand(views);
    QString problem = QString::fromStdString(parsed.error);
    if (parsed.event) {
        // Copied out because the event is moved away in the next statement, while the NeedsTcp
        // text still has to name its kind.
        const scenario::EventKind kind = parsed.event->kind;
        switch (FireScenarioEvent(m_doc, std::move(*parsed.event))) {
            // Only success empties the edit field; after a refusal the text stays there to be
            // corrected.
            case FireStatus::Done:
                m_pane.FireEdit()->clear();
                m_pane.ShowFireError({});
                Refresh();
                return true;
            case FireStatus::NoScenario:
                problem = LoadQString(res::kIdsScenarioNoScenario);
                break;
            case FireStatus::NoSuchPmu:
                problem = LoadQString(res::kIdsScenarioNoSuchPmu).arg(m_doc.m_arrPMU.size());
                break;
            case FireStatus::NeedsTcp:
                problem = LoadQString(res::kIdsScenarioNeedsTcp)
                              .arg(QString::fromStdString(std::string(scenario::KindName(kind))));
                break;
        }
    }
    const QString message = LoadQString(res::kIdsScenarioNotFired).arg(problem);
    m_pane.ShowFireError(message);
    WriteLog(message.toStdString());
    return false;
}

void CScenarioMonitor::Refresh() {
    const ScenarioStatus status = GetScenarioStatus(m_doc);
    if (!status.loaded) {
        // The pane is emptied once. m_shownAny then stays false, so later passes with nothing
        // loaded leave the pane alone, and the next scenario is certain to have its rows built.
        if (m_shownAny) {
            m_pane.ShowEvents({});
            m_pane.ShowStatus(LoadQString(res::kIdsScenarioNone), false);
            m_shownSetup.reset();
            m_shownRun.reset();
            m_reports.clear();
            m_shownAny = false;
        }
        return;
    }
    // A scenario loaded while started runs from the stream's next frame; until
    // then the timeline that runs is the one before it.
    const std::shared_ptr<const ScenarioRun> run =
        status.running && status.run && status.run->setup == status.setup ? status.run : nullptr;
    // Setup and run are compared by pointer. Holding the shown ones in shared pointers keeps them
    // alive, so a new object cannot take an old one's address and pass for it.
    if (!m_shownAny || status.setup != m_shownSetup || run != m_shownRun ||
        status.queued.size() != m_shownQueued) {
        // Not running: placed as if data went on now, so UTC instants fall
        // where they would.
        const std::int16_t rate = SignedDataRate(m_doc.m_nDataRate);
        // Without a run, a data rate of zero or below is replaced by 1, so that the events are
        // placed with a positive rate.
        const ScenarioRun placement =
            run ? *run
                : ScenarioRun{status.setup,
                              NowUtcNs(),
                              rate > 0 ? static_cast<std::uint32_t>(rate) : 1u,
                              {}};
        const std::size_t own = status.setup->scenario.events.size();
        std::vector<CScenarioWnd::Row> rows;
        m_reports.clear();
        for (const scenario::TimedEvent& placed : PlacedEvents(placement)) {
            CScenarioWnd::Row row = RowOf(placed.event);
            // Ids below the number of the file's events belong to the file: with 3 events, ids 0
            // to 2 are its own and 3 onwards were fired by hand.
            row.byHand = placed.id >= own;
            row.at = AtText(placed, row.byHand);
            row.start = placed.start;
            rows.push_back(std::move(row));
            m_reports.push_back(placed.firstReport);
        }
        // A queued event has no report yet, so it adds a row but no entry in m_reports. These rows
        // must stay behind the placed ones, which m_reports matches by index, and they count
        // neither as fired nor in the running total.
        for (const scenario::Event& event : status.queued) {
            CScenarioWnd::Row row = RowOf(event);
            row.byHand = true;
            row.waiting = true;
            rows.push_back(std::move(row));
        }
        m_pane.ShowEvents(std::move(rows));
        m_shownSetup = status.setup;
        m_shownRun = run;
        m_shownQueued = status.queued.size();
        m_shownAny = true;
    }
    const QString name = QFileInfo(m_path).fileName();
    if (!run) {
        m_pane.ShowProgress(0, std::nullopt);
        m_pane.ShowStatus(
            LoadQString(res::kIdsScenarioWaiting)
                .arg(name, CountText(res::kIdsEventCount, status.setup->scenario.events.size())),
            true);
        return;
    }
    // Rows are in the order they take effect: those fired come first.
    const auto fired = static_cast<std::size_t>(
        std::upper_bound(m_reports.begin(), m_reports.end(), status.report) - m_reports.begin());
    // With m_reports of 0, 30, 30, 60 and the stream at report 30, fired is 3, since upper_bound
    // also passes entries equal to the current report; it relies on m_reports being in ascending
    // order. At a rate of 20 the position is then 1.5 s, and the cast keeps the division from
    // dropping the fraction.
    const double position = static_cast<double>(status.report) / run->rate;
    m_pane.ShowProgress(fired, position);
    m_pane.ShowStatus(LoadQString(res::kIdsScenarioRunning)
                          .arg(name)
                          .arg(fired)
                          .arg(CountText(res::kIdsEventCount, m_reports.size()))
                          .arg(position, 0, 'f', 1),
                      true);
}

}  // namespace orvane
