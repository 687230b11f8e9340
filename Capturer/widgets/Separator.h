#pragma once
// The thin vertical line between groups of tool-bar buttons.

#include <QFrame>

class Separator : public QFrame {
    Q_OBJECT

public:
    explicit Separator(QWidget *parent = nullptr);
};
