#pragma once

#include <QColor>
#include <QPalette>
#include <QWidget>

#include <optional>
#include <vector>

namespace orvane {

// The colour of a fired mark on a strip drawn with colours.
QColor FiredMarkColour(const QPalette& colours);

// The scenario's timeline drawn as a strip: a mark per event over the span of
// the scenario (a ring in the text colour while pending, filled in the fired
// colour once fired, a diamond when fired by hand) and a line where the stream
// stands. Colours follow the palette, so every look, dark ones included, draws
// it legibly.
class CScenarioStrip : public QWidget {
    Q_OBJECT

  public:
    struct Mark {
        double start = 0.0;  // seconds after data on
        bool byHand = false;
    };

    explicit CScenarioStrip(QWidget* parent = nullptr);

    // Marks in the order they take effect.
    void SetMarks(std::vector<Mark> marks);
    // The first `fired` marks have fired; position is where the stream
    // stands, when a timeline runs.
    void SetProgress(std::size_t fired, std::optional<double> position);

    const std::vector<Mark>& Marks() const { return m_marks; }
    std::size_t Fired() const { return m_fired; }
    // The seconds the strip spans from data on (its left edge) to its right
    // edge; events before data on are drawn at the left edge.
    double SpanEnd() const;
    // Where a mark is drawn, in the strip's pixels.
    QPointF MarkCentre(std::size_t mark) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int Column(double seconds) const;

    std::vector<Mark> m_marks;
    std::size_t m_fired = 0;
    std::optional<double> m_position;
};

}  // namespace orvane
