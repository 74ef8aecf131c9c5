#include "shell/ScenarioStrip.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "res/Strings.h"
#include "shell/CommandActions.h"

namespace orvane {

namespace {

constexpr int kHeight = 44;
constexpr int kMargin = 10;
constexpr int kRadius = 4;
// The strip spans at least this long, so a lone event at 0 is not drawn
// against a span of nothing.
constexpr double kMinimumSpan = 1.0;
constexpr double kEndRoom = 1.05;
// The fired colour: a dark green on a light base, a light one on a dark base.
constexpr QRgb kFiredOnLight = 0x2E9E44;
constexpr QRgb kFiredOnDark = 0x5FD37A;
constexpr int kDarkBelow = 128;

// What a column of pixels holds: many events may share one column, and each
// kind is drawn once there, fired over pending.
enum ColumnBits : unsigned { kPending = 1, kFired = 2, kHandPending = 4, kHandFired = 8 };

QString SecondsText(double seconds) {
    return QString::number(seconds, 'g', 6) + QStringLiteral(" s");
}

// A fired mark is a solid disc (diamond when fired by hand) in the fired
// colour; a pending one is a ring in the text colour around the background.
// Filled against hollow, and green against the text colour: told apart at a
// glance in every look.
void DrawMark(QPainter& painter, QPointF centre, bool byHand, bool fired, const QPalette& colours) {
    const QColor base = colours.color(QPalette::Base);
    const QColor line = fired ? FiredMarkColour(colours) : colours.color(QPalette::Text);
    painter.setPen(QPen(line, 2.0));
    painter.setBrush(fired ? line : base);
    if (!byHand) {
        painter.drawEllipse(centre, kRadius, kRadius);
        return;
    }
    const double r = kRadius + 1.0;
    QPainterPath diamond;
    diamond.moveTo(centre.x(), centre.y() - r);
    diamond.lineTo(centre.x() + r, centre.y());
    diamond.lineTo(centre.x(), centre.y() + r);
    diamond.lineTo(centre.x() - r, centre.y());
    diamond.closeSubpath();
    painter.drawPath(diamond);
}

}  // namespace

QColor FiredMarkColour(const QPalette& colours) {
    return QColor::fromRgb(colours.color(QPalette::Base).lightness() < kDarkBelow ? kFiredOnDark
                                                                                  : kFiredOnLight);
}

CScenarioStrip::CScenarioStrip(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ScenarioStrip"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CScenarioStrip::SetMarks(std::vector<Mark> marks) {
    m_marks = std::move(marks);
    m_fired = std::min(m_fired, m_marks.size());
    update();
}

void CScenarioStrip::SetProgress(std::size_t fired, std::optional<double> position) {
    fired = std::min(fired, m_marks.size());
    if (fired == m_fired && position == m_position) {
        return;
    }
    m_fired = fired;
    m_position = position;
    update();
}

double CScenarioStrip::SpanEnd() const {
    double end = kMinimumSpan;
    if (!m_marks.empty() && std::isfinite(m_marks.back().start)) {
        end = std::max(end, m_marks.back().start * kEndRoom);
    }
    if (m_position && std::isfinite(*m_position)) {
        end = std::max(end, *m_position * kEndRoom);
    }
    return end;
}

// Events before data on (a UTC instant already past) take effect with the
// first report: they are drawn at the left edge.
int CScenarioStrip::Column(double seconds) const {
    const int width = std::max(1, this->width() - 2 * kMargin);
    const double span = SpanEnd();
    const double clamped = std::clamp(std::isfinite(seconds) ? seconds : span, 0.0, span);
    return static_cast<int>(std::lround(clamped / span * (width - 1)));
}

QPointF CScenarioStrip::MarkCentre(std::size_t mark) const {
    return {static_cast<double>(kMargin + Column(m_marks.at(mark).start)), kHeight / 3.0};
}

QSize CScenarioStrip::sizeHint() const {
    return {400, kHeight};
}

QSize CScenarioStrip::minimumSizeHint() const {
    return {120, kHeight};
}

void CScenarioStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colours = palette();
    painter.fillRect(rect(), colours.color(QPalette::Base));
    painter.setPen(colours.color(QPalette::Mid));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));

    const QColor text = colours.color(QPalette::Text);
    if (m_marks.empty() && !m_position) {
        painter.setPen(text);
        painter.drawText(rect(), Qt::AlignCenter, LoadQString(res::kIdsScenarioNone));
        return;
    }
    const int left = kMargin;
    const int width = std::max(1, this->width() - 2 * kMargin);
    const double axisY = kHeight / 3.0;
    const double span = SpanEnd();
    const auto columnOf = [this](double seconds) { return Column(seconds); };

    painter.setPen(QPen(text, 1));
    painter.drawLine(QPointF(left, axisY), QPointF(left + width - 1, axisY));
    const QFontMetrics metrics(font());
    const double labelY = kHeight - metrics.descent() - 3;
    painter.drawText(QPointF(left, labelY), SecondsText(0.0));
    const QString endText = SecondsText(span);
    painter.drawText(QPointF(left + width - metrics.horizontalAdvance(endText), labelY), endText);

    std::vector<unsigned> columns(static_cast<std::size_t>(width), 0);
    for (std::size_t i = 0; i < m_marks.size(); ++i) {
        const bool fired = i < m_fired;
        const unsigned bit =
            m_marks[i].byHand ? (fired ? kHandFired : kHandPending) : (fired ? kFired : kPending);
        columns[static_cast<std::size_t>(columnOf(m_marks[i].start))] |= bit;
    }
    for (int x = 0; x < width; ++x) {
        const unsigned bits = columns[static_cast<std::size_t>(x)];
        const QPointF centre(left + x, axisY);
        if (bits & kFired) {
            DrawMark(painter, centre, false, true, colours);
        } else if (bits & kPending) {
            DrawMark(painter, centre, false, false, colours);
        }
        if (bits & kHandFired) {
            DrawMark(painter, centre, true, true, colours);
        } else if (bits & kHandPending) {
            DrawMark(painter, centre, true, false, colours);
        }
    }
    if (m_position) {
        const double x = left + columnOf(*m_position);
        painter.setPen(QPen(text, 2, Qt::DashLine));
        painter.drawLine(QPointF(x, 2), QPointF(x, axisY + 2 * kRadius));
    }
}

}  // namespace orvane
