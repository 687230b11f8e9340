#pragma once
// A colour chooser for the tool bar: a big swatch that opens a colour dialog beside sixteen
// fixed colours. Reports every colour set, also an unchanged one.

#include <QColor>
#include <QWidget>

class ColorDialogButton;

class ColorPanel : public QWidget {
    Q_OBJECT

public:
    explicit ColorPanel(QWidget *parent = nullptr);

    QColor color() const;
    ColorDialogButton *colorButton() const { return big; }

signals:
    void changed(const QColor &color);

public slots:
    void setColor(const QColor &color);

private:
    ColorDialogButton *big;
};
