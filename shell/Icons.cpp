#include "shell/Icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>
#include <functional>
#include <numbers>

#include "res/Commands.h"

namespace orvane {

namespace {

using Painting = std::function<void(QPainter&)>;

// Draws on a 16 by 16 grid, scaled to the pixmap.
QPixmap PaintGrid(int size, const Painting& paint) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 16.0, size / 16.0);
    paint(painter);
    return pixmap;
}

void PaintNew(QPainter& p) {
    QPainterPath page;
    page.moveTo(3.5, 1.5);
    page.lineTo(10, 1.5);
    page.lineTo(13.5, 5);
    page.lineTo(13.5, 14.5);
    page.lineTo(3.5, 14.5);
    page.closeSubpath();
    p.setPen(QPen(QColor(0x50, 0x50, 0x50), 1));
    p.setBrush(Qt::white);
    p.drawPath(page);
    p.drawPolyline(QPolygonF({QPointF(10, 1.5), QPointF(10, 5), QPointF(13.5, 5)}));
}

void PaintOpen(QPainter& p) {
    p.setPen(QPen(QColor(0x80, 0x60, 0x10), 1));
    p.setBrush(QColor(0xF0, 0xC8, 0x50));
    p.drawRect(QRectF(1.5, 4.5, 11, 9));
    p.setBrush(QColor(0xFF, 0xE0, 0x80));
    p.drawPolygon(
        QPolygonF({QPointF(3.5, 7.5), QPointF(15, 7.5), QPointF(12.5, 13.5), QPointF(1.5, 13.5)}));
}

void PaintSave(QPainter& p) {
    p.setPen(QPen(QColor(0x20, 0x30, 0x60), 1));
    p.setBrush(QColor(0x40, 0x60, 0xB0));
    p.drawRect(QRectF(1.5, 1.5, 13, 13));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4.5, 1.5, 7, 5));
    p.setBrush(QColor(0xD0, 0xD0, 0xD0));
    p.drawRect(QRectF(4.5, 9.5, 7, 5));
}

void PaintAbout(QPainter& p) {
    p.setPen(QPen(QColor(0x20, 0x50, 0xA0), 1));
    p.setBrush(QColor(0x40, 0x80, 0xE0));
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawPoint(QPointF(8, 4.5));
    p.drawLine(QPointF(8, 7.5), QPointF(8, 11.5));
}

Painting PaintingFor(int command) {
    switch (command) {
        case res::kIdFileNew:
            return PaintNew;
        case res::kIdFileOpen:
            return PaintOpen;
        case res::kIdFileSave:
            return PaintSave;
        case res::kIdAppAbout:
            return PaintAbout;
        default:
            return {};
    }
}

}  // namespace

QIcon CommandIcon(int command) {
    const Painting paint = PaintingFor(command);
    if (!paint) {
        return {};
    }
    QIcon icon;
    icon.addPixmap(PaintGrid(16, paint));
    icon.addPixmap(PaintGrid(32, paint));
    return icon;
}

// Three phasors of a balanced set on a unit circle, over a dark rounded tile.
QImage PaintApplicationIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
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

QIcon ApplicationIcon() {
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128}) {
        icon.addPixmap(QPixmap::fromImage(PaintApplicationIcon(size)));
    }
    return icon;
}

}  // namespace orvane
