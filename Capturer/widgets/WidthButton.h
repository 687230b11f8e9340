#pragma once
// A tool-bar button showing a pen width as a dot; the mouse wheel changes it within 1 to 25.

#include "CustomButton.h"

class WidthButton : public CustomButton {
    Q_OBJECT

public:
    WidthButton(QSize size, bool checkable, int width, QWidget *parent = nullptr);

    int value() const { return value_; }
    int maxValue() const { return maximum; }
    int minValue() const { return minimum; }

signals:
    // After every wheel turn, also when the width stayed the same.
    void changed(int width);

public slots:
    // Clamped to the range; emits nothing.
    void setValue(int width);

protected:
    void paintContent(QPainter *painter) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    int clamped(int width) const;

    int value_;
    int maximum = 25;
    int minimum = 1;
};
