#include "shell/Looks.h"

#include <QApplication>
#include <QColor>
#include <QPainter>
#include <QPalette>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>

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

namespace {

// How far a disabled text moves towards its background: far enough to look
// greyed next to an enabled one, near enough to stay readable.
constexpr float kDisabledFade = 0.55f;

QColor Mix(QColor from, QColor to, float amount) {
    const auto channel = [amount](int a, int b) {
        return static_cast<int>(static_cast<float>(a) + (static_cast<float>(b - a) * amount) +
                                0.5f);
    };
    return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()),
                  channel(from.blue(), to.blue()));
}

}  // namespace

QPalette LookPalette(const res::LookTemplate& look) {
    const res::LookColours& c = look.colours;
    QPalette palette(QColor::fromRgb(c.button), QColor::fromRgb(c.window));
    const auto set = [&palette](QPalette::ColorRole role, std::uint32_t rgb) {
        // Active and inactive only: the disabled group keeps greyed texts.
        palette.setColor(QPalette::Active, role, QColor::fromRgb(rgb));
        palette.setColor(QPalette::Inactive, role, QColor::fromRgb(rgb));
    };
    set(QPalette::WindowText, c.windowText);
    set(QPalette::Base, c.base);
    set(QPalette::Text, c.text);
    set(QPalette::ButtonText, c.buttonText);
    set(QPalette::Highlight, c.highlight);
    set(QPalette::HighlightedText, c.highlightedText);
    set(QPalette::ToolTipBase, c.base);
    set(QPalette::ToolTipText, c.text);
    const struct {
        QPalette::ColorRole text;
        std::uint32_t foreground;
        std::uint32_t background;
    } faded[] = {
        {QPalette::WindowText, c.windowText, c.window},
        {QPalette::Text, c.text, c.base},
        {QPalette::ButtonText, c.buttonText, c.button},
        {QPalette::HighlightedText, c.highlightedText, c.highlight},
    };
    for (const auto& pair : faded) {
        palette.setColor(
            QPalette::Disabled, pair.text,
            Mix(QColor::fromRgb(pair.foreground), QColor::fromRgb(pair.background), kDisabledFade));
    }
    palette.setColor(QPalette::Disabled, QPalette::Base, QColor::fromRgb(c.base));
    palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor::fromRgb(c.highlight));
    return palette;
}

namespace {

// The looks' styles as they come, but for the tick of a check box inside a
// selected list row: some styles draw it in the text colour straight on the
// selection colour (black on navy). It gets the base colour behind it, as an
// unselected row has.
class CLookStyle final : public QProxyStyle {
  public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element == PE_IndicatorItemViewItemCheck && (option->state & State_Selected) != 0) {
            painter->fillRect(option->rect, option->palette.base());
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};

}  // namespace

QString LookStyleName() {
    const QStyle* style = QApplication::style();
    if (const auto* look = qobject_cast<const QProxyStyle*>(style)) {
        style = look->baseStyle();
    }
    return style->name();
}

void ApplyLookToApplication(const res::LookTemplate& look) {
    const QString styleName = ResourceText(look.style);
    if (LookStyleName().compare(styleName, Qt::CaseInsensitive) != 0 ||
        qobject_cast<const QProxyStyle*>(QApplication::style()) == nullptr) {
        if (QStyle* style = QStyleFactory::create(styleName)) {
            QApplication::setStyle(new CLookStyle(style));
        }
    }
    QApplication::setPalette(LookPalette(look));
}

}  // namespace orvane
