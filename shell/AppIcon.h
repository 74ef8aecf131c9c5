#pragma once

#include <QImage>

namespace orvane {

// The program's icon: a phasor diagram on a dark tile, drawn at size by size
// pixels. The window shows it, and the build draws it for the desktop.
QImage PaintApplicationIcon(int size);

}  // namespace orvane
