#include "AppTabBar.h"

#include <QStyleOptionTab>
#include <QStylePainter>

AppTabBar::AppTabBar(int a, int b, QWidget *parent) : QTabBar(parent), a(a), b(b)
{
    setCursor(Qt::PointingHandCursor);
}

QSize AppTabBar::tabSizeHint(int) const
{
    return QSize(b, a);
}

void AppTabBar::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionTab option;
    for (int i = 0; i < count(); ++i) {
        initStyleOption(&option, i);
        painter.drawControl(QStyle::CE_TabBarTabShape, option);
        painter.save();
        QSize size = option.rect.size();
        size.transpose();
        QRect turned(QPoint(), size);
        turned.moveCenter(option.rect.center());
        option.rect = turned;
        const QPoint centre = tabRect(i).center();
        painter.translate(centre);
        painter.rotate(90);
        painter.translate(-centre);
        painter.drawControl(QStyle::CE_TabBarTabLabel, option);
        painter.restore();
    }
}
