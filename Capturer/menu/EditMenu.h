#pragma once
// The base of the annotation tool bar and its sub-menus: a 35-pixel high, frameless bar that
// stays on top and never takes the focus, with one row of buttons, and the pen and fill it
// stands for. Owned by its Qt parent; GUI thread only.

#include <QPen>
#include <QWidget>

class ColorPanel;
class CustomButton;
class QHBoxLayout;

class EditMenu : public QWidget {
    Q_OBJECT

public:
    explicit EditMenu(QWidget *parent = nullptr);

    virtual void setPen(const QPen &pen);
    virtual QPen pen() const;
    virtual void setFill(bool fill);
    virtual bool fill() const;
    virtual void setStyle(const QPen &pen, bool fill);

signals:
    // The user changed one of the menu's controls.
    void changed();
    // The pen or fill was set through setPen, setFill or setStyle.
    void styleChanged();

protected:
    void addButton(CustomButton *button);
    void addSeparator();
    void addWidget(QWidget *widget);
    // Adds the colour panel; a colour picked there becomes the pen's.
    ColorPanel *addColorPanel();

    int height_ = 35;
    int iconSize = 25;
    QPen pen_;
    bool fill_ = false;
    QHBoxLayout *layout_;
};
