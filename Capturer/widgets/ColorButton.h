#pragma once
// A colour swatch: the colour over a hatch (so translucent colours show as such) in a border
// that lights up under the cursor. Clicking it reports its colour.

#include <QColor>
#include <QPen>
#include <QPushButton>

class ColorButton : public QPushButton {
    Q_OBJECT

public:
    explicit ColorButton(const QColor &color, QWidget *parent = nullptr);

    QColor color() const { return color_; }
    // Shows the colour and emits changed with it.
    void setColor(const QColor &color);

signals:
    void clicked(const QColor &color);
    void changed(const QColor &color);

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

    QColor color_;
    QColor borderColor;
    QPen pen;
    QColor hoverColor;
};
