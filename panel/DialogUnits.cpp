/*
 * Measures a font to get base units, then scales dialog coordinates by them, each one rounded on
 * its own.
 */
#include "panel/DialogUnits.h"

#include <QFont>
#include <QFontMetrics>
#include <QString>

namespace orvane {

namespace {

// a * b / c rounded half away from zero, with an intermediate that cannot overflow.
int MulDiv(int a, int b, int c) {
    const long long product = static_cast<long long>(a) * b;
    // Half of c is added away from zero before the truncating division: 6 * 7 / 4 gives (42 + 2) /
    // 4 = 11, and -6 * 7 / 4 gives -11.
    const long long half = c / 2;
    return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}

}  // namespace

DialogUnits::DialogUnits(int baseX, int baseY) : m_baseX(baseX), m_baseY(baseY) {}

DialogUnits DialogUnits::FromFont(const QFont& font) {
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Rounds letters / 52 in integers: an advance of 390 gives (15 + 1) / 2 = 8.
    return DialogUnits((letters / 26 + 1) / 2, metrics.height());
}

int DialogUnits::ToPixelsX(int x) const {
    return MulDiv(x, m_baseX, 4);
}

int DialogUnits::ToPixelsY(int y) const {
    return MulDiv(y, m_baseY, 8);
}

QRect DialogUnits::ToPixels(int x, int y, int cx, int cy) const {
    return QRect(ToPixelsX(x), ToPixelsY(y), ToPixelsX(cx), ToPixelsY(cy));
}

}  // namespace orvane
