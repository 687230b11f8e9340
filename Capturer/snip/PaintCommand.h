#pragma once
// One annotation of a screenshot: a rectangle, ellipse, line, arrow, pencil, text, mosaic or
// eraser stroke with its pen and geometry. Shared by the undo and redo stacks and the history
// records; an edit works on a copy that remembers the command it replaces (previous). A text
// command owns its editor, a child of the screenshot window: it is held by a guarded pointer, so
// a window destroyed first leaves nothing to delete twice. GUI thread only.

#include "Graph.h"
#include "PaintType.h"
#include "Resizer.h"
#include "TextEdit.h"

#include <QFont>
#include <QObject>
#include <QPen>
#include <QPointer>
#include <QVector>

#include <memory>

class PaintCommand : public QObject {
    Q_OBJECT

public:
    PaintCommand(Graph graph, const QPen &pen, bool fill, const QPoint &point, QWidget *parent = nullptr);
    ~PaintCommand() override;

    // A new command made from source (an edit's working copy).
    static std::shared_ptr<PaintCommand> copy(const PaintCommand &source);

    void draw(QPainter *painter);
    void drawModified(QPainter *painter);

    // Worth keeping: a shape larger than a click, a text with some text; strokes always.
    bool isValid() const;
    void extend(const QPoint &point);
    void move(const QPoint &delta);
    void resize(PointPosition position, const QPoint &delta);
    void setFont(const QFont &font);
    QRect textRect() const;
    QRect rect() const { return box.rect(); }
    std::shared_ptr<PaintCommand> previous() const { return previous_; }
    void setPrevious(const std::shared_ptr<PaintCommand> &command) { previous_ = command; }

    Graph graph() const { return graph_; }
    QPen pen() const { return pen_; }
    void setPen(const QPen &pen) { pen_ = pen; }
    QFont font() const { return font_; }
    bool isFill() const { return fill_; }
    void setFill(bool fill) { fill_ = fill; }
    QVector<QPoint> points() const { return points_; }
    QVector<QPoint> newPoints() const { return newPoints_; }
    TextEdit *textEdit() const { return textEdit_; }
    Resizer resizer() const { return box; }
    void setRange(const QRect &range) { box.range = range; }
    bool isVisible() const { return visible_; }
    void setVisible(bool visible) { visible_ = visible; }
    bool isAdjusted() const { return adjusted_; }

    // The six points of an arrow from (x1, y1) to (x2, y2).
    static QVector<QPoint> arrowPoints(int x1, int y1, int x2, int y2);

signals:
    void modified(PaintType type);

private:
    void assign(const PaintCommand &source);
    void paint(QPainter *painter, bool onlyNew);
    void updateArrow();
    void makeTextEdit(QWidget *parent);

    Graph graph_;
    QPen pen_;
    QFont font_;
    bool fill_;
    QVector<QPoint> points_;
    QVector<QPoint> newPoints_;
    QPointer<TextEdit> textEdit_;
    Resizer box;
    bool visible_ = true;
    std::shared_ptr<PaintCommand> previous_;
    bool adjusted_ = false;
};
