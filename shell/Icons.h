#pragma once

#include <QIcon>

namespace orvane {

// The toolbar image of a command (New, Open, Save, About), drawn at 16 by 16
// pixels and twice that for dense screens; a null icon for other commands.
QIcon CommandIcon(int command);

// The program's icon at the usual sizes (see PaintApplicationIcon).
QIcon ApplicationIcon();

}  // namespace orvane
