#pragma once

#include <QRect>

class QFont;

namespace orvane {

// Maps dialog units to pixels. A horizontal dialog unit is a quarter of the
// font's average character width, a vertical one an eighth of its height;
// results are rounded to the nearest pixel.
class DialogUnits {
  public:
    DialogUnits(int baseX, int baseY);

    // Base units of a font: the average width of the 52 Latin letters and the
    // line height.
    static DialogUnits FromFont(const QFont& font);

    int BaseX() const { return m_baseX; }
    int BaseY() const { return m_baseY; }
    int ToPixelsX(int x) const;
    int ToPixelsY(int y) const;
    QRect ToPixels(int x, int y, int cx, int cy) const;

  private:
    int m_baseX;
    int m_baseY;
};

}  // namespace orvane
