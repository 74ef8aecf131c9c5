#pragma once

#include <QPalette>

#include "res/Looks.h"

namespace orvane {

// Chooses what look command id stands for. An id outside 210 to 218 stands
// for the Office 2007 look in its current scheme; `office2007Scheme` is that
// scheme, and is updated when id selects another one.
const res::LookTemplate& ResolveLook(int id, int& office2007Scheme);

// The palette of look: its colours for enabled controls, and for disabled ones
// the same texts faded towards their backgrounds.
QPalette LookPalette(const res::LookTemplate& look);

// The name of the widget style that draws the current look ("Windows", "Fusion").
QString LookStyleName();

// Draws the whole application with look: its widget style and palette.
void ApplyLookToApplication(const res::LookTemplate& look);

}  // namespace orvane
