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

// The colour of the focus ring in palette: it stands out against the window.
QColor FocusColour(const QPalette& palette);

// The name of the widget style that draws the current look ("Windows", "Fusion").
QString LookStyleName();

// Draws the whole application with look: its widget style and palette; from
// then on the control with the keyboard focus is ringed in the focus colour,
// whatever the style draws for it.
void ApplyLookToApplication(const res::LookTemplate& look);

}  // namespace orvane
