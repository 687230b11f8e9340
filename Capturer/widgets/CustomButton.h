#pragma once
// A flat, self-painted tool-bar button: a background and a foreground colour for each of its
// states (normal, hovered, checked); subclasses draw the content. Owned by its Qt parent, GUI
// thread only.

#include <QAbstractButton>
#include <QColor>
#include <QPainter>

class CustomButton : public QAbstractButton {
    Q_OBJECT

public:
    CustomButton(QSize size, bool checkable, QWidget *parent = nullptr);

    void setNormalForeground(const QColor &color);
    void setHoverForeground(const QColor &color);
    void setCheckedForeground(const QColor &color);
    void setHoverBackground(const QColor &color);
    void setCheckedBackground(const QColor &color);

    QColor currentForeground() const { return foreground; }
    QColor currentBackground() const { return background; }

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    // Draws the content over the background, in the current foreground colour.
    virtual void paintContent(QPainter *painter) = 0;

    QPainter painter;
    QColor foreground;
    QColor normalForeground;
    QColor hoverForeground;
    QColor checkedForeground;
    QColor background;
    QColor normalBackground;
    QColor hoverBackground;
    QColor checkedBackground;

private:
    void restColors();
};
