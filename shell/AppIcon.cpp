/*
 * Paints the icon in layers, each over the last: tile, circle, three coloured phasors, then the
 * hub that covers their inner ends.
 */
#include "shell/AppIcon.h"

#include <QPainter>

#include <cmath>
#include <numbers>

namespace orvane {

// Three phasors of a balanced set on a unit circle, over a dark rounded tile.
QImage PaintApplicationIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // From here on all coordinates are on a 64 by 64 grid, whatever the pixel size.
    p.scale(size / 64.0, size / 64.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1E, 0x2A, 0x3A));
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x6C, 0x7A, 0x8C), 2));
    p.drawEllipse(QPointF(32, 32), 22, 22);
    const QColor phases[] = {QColor(0xF2, 0x5C, 0x54), QColor(0xF4, 0xC0, 0x3E),
                             QColor(0x4F, 0xB3, 0xF6)};
    for (int k = 0; k < 3; ++k) {
        // The phasors stand at 30, 150 and 270 degrees. Image y grows downwards, hence the minus
        // below: k = 0 ends near (49.3, 22).
        const double angle = std::numbers::pi / 6 + k * 2 * std::numbers::pi / 3;
        const QPointF tip(32 + 20 * std::cos(angle), 32 - 20 * std::sin(angle));
        p.setPen(QPen(phases[k], 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(32, 32), tip);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xEE, 0xEE, 0xEE));
    p.drawEllipse(QPointF(32, 32), 3.5, 3.5);
    return image;
}

}  // namespace orvane
