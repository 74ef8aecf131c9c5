#pragma once

#include <QString>

class QWidget;

namespace orvane {

// Asks for a file to open (an existing one) or to save, in a dialog wide
// enough for its columns: names, sizes, kinds and dates are shown whole.
// An empty text cancels.
QString AskFile(QWidget* parent, bool forSave, const QString& filters,
                const QString& directory = {});

}  // namespace orvane
