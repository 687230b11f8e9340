#pragma once
// A tool-bar button showing its icon as a silhouette in the button's current foreground colour.

#include "CustomButton.h"

#include <QPixmap>

class IconButton : public CustomButton {
    Q_OBJECT

public:
    IconButton(const QPixmap &icon, QSize size, QSize iconSize, bool checkable, QWidget *parent = nullptr);

protected:
    void paintContent(QPainter *painter) override;

private:
    QPixmap icon;
};
