#pragma once

#include <QCoreApplication>
#include <QListWidget>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "log/LogThread.h"
#include "shell/MainFrame.h"
#include "shell/OutputWnd.h"
#include "shell/SimulatorApp.h"

namespace orvane::test {

// Quick enough for tests; the rhythm itself is the log's own concern.
inline constexpr LogThreadTiming kFastLog{20, 5};
inline constexpr int kDeadlineMs = 20000;

// Points the profile at a directory of its own for as long as it lives, so
// that no test reads or writes the user's settings.
class TemporaryProfile {
  public:
    TemporaryProfile() {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path());
        QCoreApplication::setOrganizationName(
            QStringLiteral("Local AppWizard-Generated Applications"));
        QCoreApplication::setApplicationName(QStringLiteral("Simulator"));
    }

    // Forgets every setting, as on a first start.
    void Clear() { QSettings().clear(); }
    QString Path() const { return m_dir.path(); }

  private:
    QTemporaryDir m_dir;
};

// True once the output pane's list holds a line that ends with text.
inline bool LogShows(const CSimulatorApp& app, const QString& text) {
    const QListWidget* list = app.MainFrame()->OutputPane()->LogList();
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->text().endsWith(text)) {
            return true;
        }
    }
    return false;
}

}  // namespace orvane::test
