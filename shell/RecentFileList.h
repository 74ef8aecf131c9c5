#pragma once

#include <QString>
#include <QStringList>

namespace orvane {

// The most recently opened or saved documents, newest first, kept in the
// profile's "Recent File List" section as File1, File2, ...
class CRecentFileList {
  public:
    explicit CRecentFileList(int size) : m_nSize(size) {}

    void ReadList();
    void WriteList() const;

    // Puts path first; an entry for the same file moves up rather than
    // appearing twice, and the oldest falls off the end.
    void Add(const QString& path);
    void Remove(int index);

    const QStringList& Paths() const { return m_paths; }

  private:
    int m_nSize;
    QStringList m_paths;
};

}  // namespace orvane
