/*
 * Paints the command icons in code, so they need no image files. CommandIcon asks PaintingFor for
 * the drawing routine and runs it through PaintGrid once per size, which lets each routine work in
 * the same 16-unit coordinates. ApplicationIcon only gathers the images that PaintApplicationIcon
 * makes.
 */
#include "shell/Icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

#include "res/Commands.h"
#include "shell/AppIcon.h"

namespace orvane {

namespace {

using Painting = std::function<void(QPainter&)>;

// Draws on a 16 by 16 grid, scaled to the pixmap.
QPixmap PaintGrid(int size, const Painting& paint) {
    // A QPixmap needs the QGuiApplication to exist, and its pixels start out undefined, hence the
    // transparent fill before painting.
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // At size 32 the factor is 2, so positions and pen widths both double.
    painter.scale(size / 16.0, size / 16.0);
    paint(painter);
    return pixmap;
}

void PaintNew(QPainter& p) {
    // Edges lie on half units because a pen one unit wide centred on 1.5 covers 1 to 2, exactly
    // one pixel at size 16.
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
    // The front flap is painted last, to overlap the back.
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
    // The round cap turns this point into a dot two units across.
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
            // An empty function, which CommandIcon tests for before it paints.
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

QIcon ApplicationIcon() {
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128}) {
        icon.addPixmap(QPixmap::fromImage(PaintApplicationIcon(size)));
    }
    return icon;
}

}  // namespace orvane
