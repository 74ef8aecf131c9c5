/*
 * Keeps a newest-first list of absolute paths in memory and copies it to and from QSettings; Add
 * and Remove change only the memory copy, so a change outlasts the program only once WriteList has
 * run.
 */
#include "shell/RecentFileList.h"

#include <QFileInfo>
#include <QSettings>

namespace orvane {

namespace {

const QString kSection = QStringLiteral("Recent File List");

QString EntryKey(int index) {
    return kSection + QStringLiteral("/File%1").arg(index + 1);
}

}  // namespace

void CRecentFileList::ReadList() {
    const QSettings settings;
    m_paths.clear();
    for (int i = 0; i < m_nSize; ++i) {
        const QString path = settings.value(EntryKey(i)).toString();
        if (!path.isEmpty()) {
            m_paths << path;
        }
    }
}

void CRecentFileList::WriteList() const {
    QSettings settings;
    // The whole group goes first, so that entries beyond the end of a list that has become shorter
    // do not return at the next ReadList.
    settings.remove(kSection);
    for (int i = 0; i < m_paths.size(); ++i) {
        settings.setValue(EntryKey(i), m_paths[i]);
    }
}

void CRecentFileList::Add(const QString& path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    m_paths.removeAll(absolute);
    m_paths.prepend(absolute);
    while (m_paths.size() > m_nSize) {
        m_paths.removeLast();
    }
}

void CRecentFileList::Remove(int index) {
    if (index >= 0 && index < m_paths.size()) {
        m_paths.removeAt(index);
    }
}

}  // namespace orvane
