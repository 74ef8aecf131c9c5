#pragma once

#include <QString>

class QWidget;

namespace orvane {

// The extension ("sim") that a name filter such as "Simulator documents
// (*.sim)" names first; empty for a filter of every file ("All Files (*)").
QString FilterExtension(const QString& nameFilter);

// path, with the extension of nameFilter added when its file name has none.
QString WithFilterExtension(const QString& path, const QString& nameFilter);

// Asks for a file to open (forSave false) or to save under, in directory, in a
// dialog wide enough for its columns (names, sizes, kinds and dates whole),
// offering filters ("A (*.a);;All Files (*)"); empty when cancelled. Saving,
// a name typed without an extension gets the one of the filter chosen, so
// that the file shows under that filter when it is opened again.
QString AskFile(QWidget* parent, bool forSave, const QString& directory, const QString& filters);

}  // namespace orvane
