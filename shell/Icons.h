#pragma once

#include <QIcon>
#include <QImage>

namespace orvane {

// The toolbar image of a command (New, Open, Save, About), drawn at 16 by 16
// pixels and twice that for dense screens; a null icon for other commands.
QIcon CommandIcon(int command);

// The program's icon: a phasor diagram on a dark tile, drawn at size by size
// pixels. The same drawing is installed for the desktop.
QImage PaintApplicationIcon(int size);
QIcon ApplicationIcon();

}  // namespace orvane
