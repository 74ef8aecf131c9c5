#include "shell/Looks.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

#include "shell/CommandActions.h"

namespace orvane {

const res::LookTemplate& ResolveLook(int id, int& office2007Scheme) {
    if (const res::LookTemplate* look = res::FindLook(id)) {
        if (look->nOffice2007Scheme >= 0) {
            office2007Scheme = look->nOffice2007Scheme;
        }
        return *look;
    }
    return res::Office2007Look(office2007Scheme);
}

void ApplyLookToApplication(const res::LookTemplate& look) {
    const QString styleName = ResourceText(look.style);
    if (QApplication::style()->name().compare(styleName, Qt::CaseInsensitive) != 0) {
        if (QStyle* style = QStyleFactory::create(styleName)) {
            QApplication::setStyle(style);
        }
    }
    const res::LookColours& c = look.colours;
    QPalette palette(QColor::fromRgb(c.button), QColor::fromRgb(c.window));
    palette.setColor(QPalette::WindowText, QColor::fromRgb(c.windowText));
    palette.setColor(QPalette::Base, QColor::fromRgb(c.base));
    palette.setColor(QPalette::Text, QColor::fromRgb(c.text));
    palette.setColor(QPalette::ButtonText, QColor::fromRgb(c.buttonText));
    palette.setColor(QPalette::Highlight, QColor::fromRgb(c.highlight));
    palette.setColor(QPalette::HighlightedText, QColor::fromRgb(c.highlightedText));
    palette.setColor(QPalette::ToolTipBase, QColor::fromRgb(c.base));
    palette.setColor(QPalette::ToolTipText, QColor::fromRgb(c.text));
    QApplication::setPalette(palette);
}

}  // namespace orvane
