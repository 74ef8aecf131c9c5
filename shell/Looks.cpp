#include "shell/Looks.h"

#include <QApplication>
#include <QColor>
#include <QEvent>
#include <QList>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>

#include <cstdlib>
#include <utility>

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

// A focus frame in the selection colour, unless that is too pale against the
// window (the light looks' pale blue), when it moves towards the text colour.
constexpr int kFocusContrast = 80;
constexpr float kFocusTowardsText = 0.6f;
constexpr int kFocusRingWidth = 2;

constexpr int kDarkBelow = 128;
constexpr float kAlternateRowTint = 0.06f;
constexpr std::uint32_t kDarkLink = 0x0645AD;
constexpr std::uint32_t kDarkVisitedLink = 0x663399;
constexpr std::uint32_t kLightLink = 0x8AB4F8;
constexpr std::uint32_t kLightVisitedLink = 0xC58AF9;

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
    // Derived from the look's own colours, so that alternating rows, hints and
    // links stay readable on a dark base as on a light one.
    const QColor base = QColor::fromRgb(c.base);
    const QColor text = QColor::fromRgb(c.text);
    const bool darkBase = base.lightness() < kDarkBelow;
    for (const QPalette::ColorGroup group :
         {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::AlternateBase, Mix(base, text, kAlternateRowTint));
        palette.setColor(group, QPalette::PlaceholderText, Mix(text, base, kDisabledFade));
        palette.setColor(group, QPalette::Link, QColor::fromRgb(darkBase ? kLightLink : kDarkLink));
        palette.setColor(group, QPalette::LinkVisited,
                         QColor::fromRgb(darkBase ? kLightVisitedLink : kDarkVisitedLink));
    }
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

// The control that shows the focus: a field inside a compound control (the
// address's four fields, a spin box's text) rings the whole control.
QWidget* RingedControl(QWidget* focus) {
    QWidget* ringed = focus;
    for (QWidget* w = focus->parentWidget(); w != nullptr && !w->isWindow();
         w = w->parentWidget()) {
        if (w->focusProxy() != nullptr && w->isAncestorOf(w->focusProxy())) {
            ringed = w;
        }
    }
    return ringed;
}

// A ring around the control with the keyboard focus, drawn over the window
// it is in. It lives in the window itself, not beside the control: a parent
// such as a splitter takes every child it is given as a pane of its own. It
// follows the control and every widget around it that may move it (a form
// that scrolls, a pane that is resized or hidden).
class CFocusRing final : public QWidget {
  public:
    static inline const QString kName = QStringLiteral("FocusRing");

    explicit CFocusRing(QWidget* window) : QWidget(window) {
        setObjectName(kName);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

    void SetTarget(QWidget* target) {
        for (QWidget* watched : std::as_const(m_watched)) {
            if (watched != nullptr) {
                watched->removeEventFilter(this);
            }
        }
        m_watched.clear();
        m_target = target;
        if (target == nullptr) {
            hide();
            return;
        }
        for (QWidget* w = target; w != nullptr && w != parentWidget(); w = w->parentWidget()) {
            w->installEventFilter(this);
            m_watched << w;
        }
        Place();
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::Hide:
                Place();
                break;
            default:
                break;
        }
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), FocusColour(palette()));
    }

  private:
    void Place() {
        // A pane floated off the window takes its controls out of this one.
        const bool shown =
            m_target != nullptr && m_target->isVisible() && parentWidget()->isAncestorOf(m_target);
        const QRect visible = shown ? m_target->visibleRegion().boundingRect() : QRect();
        if (visible.isEmpty()) {
            hide();
            return;
        }
        const QRect ring =
            QRect(m_target->mapTo(parentWidget(), visible.topLeft()), visible.size())
                .adjusted(-kFocusRingWidth, -kFocusRingWidth, kFocusRingWidth, kFocusRingWidth)
                .intersected(parentWidget()->rect());
        setGeometry(ring);
        const QRect inside(QPoint(0, 0), ring.size());
        setMask(QRegion(inside).subtracted(QRegion(inside.adjusted(
            kFocusRingWidth, kFocusRingWidth, -kFocusRingWidth, -kFocusRingWidth))));
        show();
        raise();
    }

    QPointer<QWidget> m_target;
    QList<QPointer<QWidget>> m_watched;
};

// Keeps one focus ring around the focus widget of whatever window has it.
class CFocusFollower final : public QObject {
  public:
    explicit CFocusFollower(QObject* parent) : QObject(parent) {
        connect(qApp, &QApplication::focusChanged, this,
                [this](QWidget*, QWidget* now) { Follow(now); });
    }

  private:
    void Follow(QWidget* now) {
        if (now == nullptr || now->isWindow() ||
            (now->window()->windowType() & Qt::Popup) == Qt::Popup) {
            if (m_ring != nullptr) {
                m_ring->SetTarget(nullptr);
            }
            return;
        }
        auto* ring = static_cast<CFocusRing*>(
            now->window()->findChild<QWidget*>(CFocusRing::kName, Qt::FindDirectChildrenOnly));
        if (ring == nullptr) {
            ring = new CFocusRing(now->window());
        }
        if (m_ring != nullptr && m_ring != ring) {
            m_ring->SetTarget(nullptr);
        }
        m_ring = ring;
        m_ring->SetTarget(RingedControl(now));
    }

    // The ring of the window with the focus; each window owns its own.
    QPointer<CFocusRing> m_ring;
};

CFocusFollower* g_focusFollower = nullptr;

}  // namespace

QColor FocusColour(const QPalette& palette) {
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    const QColor highlight = palette.color(QPalette::Active, QPalette::Highlight);
    if (std::abs(highlight.lightness() - window.lightness()) >= kFocusContrast) {
        return highlight;
    }
    const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    return Mix(highlight, text, kFocusTowardsText);
}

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
    if (g_focusFollower == nullptr) {
        g_focusFollower = new CFocusFollower(qApp);
        QObject::connect(g_focusFollower, &QObject::destroyed, [] { g_focusFollower = nullptr; });
    }
}

}  // namespace orvane
