/*
 * Paints browser tabs: a curved shape or a separator line behind, and an icon or loading arc with
 * a fading title in front. drawControl() receives shape and label as separate calls, handles both
 * itself and passes other elements to the base style. subElementRect() moves the left button
 * towards the tab's right end and starts the text after the icon. The label code repeats that text
 * offset, so the two must change together. Loading state is read from the tab bar's tab data, and
 * paintLoadingIcon tells which area holds an arc.
 */
#include "Kv_TabbarShapeStyle.h"

#include "CFramelessWindow.h"
#include "Kv_Control_TabBar.h"
#include "Kv_UtilsHelper.h"

#include <QDebug>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionTab>
#include <QWidget>

namespace {

bool windowActive(const QWidget* widget)
{
    // No widget counts as an inactive window.
    return widget && widget->isActiveWindow();
}

} // namespace

// Any nonzero value selects the dark set of colours.
Kv_TabbarShapeStyle::Kv_TabbarShapeStyle(int isInprivate) : QProxyStyle(), isInprivate(isInprivate) {}

Kv_TabbarShapeStyle::~Kv_TabbarShapeStyle()
{
    qInfo() << "Kv_TabbarShapeStyle::~Kv_TabbarShapeStyle";
}

void Kv_TabbarShapeStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                      const QWidget* widget) const
{
    const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option);
    if (!tab || (element != CE_TabBarTabShape && element != CE_TabBarTabLabel)) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }

    if (element == CE_TabBarTabShape) {
        const QRect tr = tab->rect;
        const qreal h = tr.height();
        // The diameter of the corner and foot arcs, and the unit for the overhangs below. A tab 32
        // high gives 16.
        const qreal d = 0.5 * h;
        const bool selected = tab->state & State_Selected;
        const bool hovered = !selected && (tab->state & State_MouseOver);
        if (selected || hovered) {
            qreal left = 0, right = 0;
            // The overhangs widen the shape beyond the tab for its curved feet. An inner tab gets
            // d on both sides, which puts the upright edges on the tab's own borders. At the outer
            // ends d / 2 is used, so the foot ends at the tab's border: with d = 16 and a first
            // tab at x = 0, the shape starts at -8, its foot touches 0 and its upright edge stands
            // at 8.
            switch (tab->position) {
            case QStyleOptionTab::Beginning:
                left = d / 2;
                right = d;
                break;
            case QStyleOptionTab::End:
                left = d;
                right = d / 2;
                // Stretches the hover shape of the last tab further towards the selected
                // neighbour, 24 instead of 16 when d is 16.
                if (hovered && tab->selectedPosition == QStyleOptionTab::PreviousIsSelected)
                    left += d / 2;
                break;
            case QStyleOptionTab::OnlyOneTab:
                // A lone tab that is merely hovered keeps both overhangs at 0, so its shape lies
                // wholly inside the tab.
                if (selected)
                    left = right = d / 2;
                break;
            default:
                left = right = d;
                break;
            }
            const QRectF r(tr.left() - left, tr.top(), tr.width() + left + right, h);
            const qreal rl = r.left(), rt = r.top(), rr = r.left() + r.width(), rb = r.top() + r.height();
            QPainterPath path;
            // Runs from the bottom left clockwise: outward foot, left edge, two rounded top
            // corners, right edge, outward foot. The edges stand d inside r, so r from 84 to 316
            // with d = 16 gives a body from 100 to 300. Each arc starts where the last line ended,
            // and changing one rectangle alone would let arcTo() draw a connecting line.
            path.moveTo(rl + d / 2, rb);
            path.arcTo(QRectF(rl, rb - d, d, d), 270, 90);
            path.lineTo(path.currentPosition().x(), rt + d / 2);
            path.arcTo(QRectF(rl + d, rt, d, d), 180, -90);
            path.lineTo(rr - 1.5 * d, rt);
            path.arcTo(QRectF(rr - 2 * d, rt, d, d), 90, -90);
            path.lineTo(path.currentPosition().x(), rb - d / 2);
            path.arcTo(QRectF(path.currentPosition().x(), rb - d, d, d), 180, 90);

            QBrush fill;
            if (selected) {
                if (isInprivate) {
                    fill = QColor("#3B3B3B");
                } else {
                    QLinearGradient g(QPointF(r.center().x(), rt), QPointF(r.center().x(), rb));
                    g.setColorAt(0, Qt::white);
                    g.setColorAt(1, QColor(250, 250, 250));
                    fill = g;
                }
            } else {
                QColor c;
                if (isInprivate) {
                    c = QColor(89, 89, 89);
                    c.setAlphaF(0.3);
                } else {
                    c = Kv_UtilsHelper::GetContrastColor(CFramelessWindow::frameColor);
                    // Hover colours are mostly transparent, so the frame behind the tab shows
                    // through.
                    c.setAlphaF(0.1);
                }
                fill = c;
            }
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->fillPath(path, fill);
            painter->restore();
        } else if (tab->selectedPosition != QStyleOptionTab::NextIsSelected) {
            QColor c;
            if (isInprivate) {
                c = QColor("#D3D3D5");
            } else if (Kv_UtilsHelper::IsColorPrevalence()) {
                c = Kv_UtilsHelper::GetContrastColor(CFramelessWindow::frameColor);
                c.setAlphaF(windowActive(widget) ? 1.0 : 0.7);
            } else {
                c = QColor(75, 75, 75);
            }
            // Example: a tab at x = 0, 200 wide and 36 high, gets its line at x = 196, from 6 to
            // 30 below its top.
            const qreal x = tr.x() + tr.width() - h / 9;
            painter->save();
            painter->setPen(QPen(c, 0.5));
            painter->drawLine(QPointF(x, tr.y() + h / 6), QPointF(x, tr.y() + h - h / 6));
            painter->restore();
        }
        return;
    }

    // The label.
    if (tab->rect.width() <= 60)
        return;
    // Calls the base class by name to get the button's unmoved place; the override below would
    // give the one near the right end.
    const QRect leftButton = QProxyStyle::subElementRect(SE_TabBarTabLeftButton, option, widget);
    QRect textRect = QProxyStyle::subElementRect(SE_TabBarTabText, option, widget);
    const QSize iconSize = tab->iconSize;
    // With the button at 8, and button and icon both 16 wide, the text starts at 44. The icon then
    // goes to 28 and the title to 50, or to 32 and 54 on a first or lone tab.
    textRect.setLeft(leftButton.x() + leftButton.width() + iconSize.width() + 4);

    const bool selected = tab->state & State_Selected;
    const qreal midY = textRect.top() + textRect.height() / 2.0;
    // Used as the pen for the title: solid over the first four fifths of the text area, then
    // fading out to its right edge, so a long title dissolves instead of ending in dots.
    QLinearGradient fade(QPointF(textRect.left(), midY), QPointF(textRect.right(), midY));
    QColor solid = isInprivate ? QColor("#FFFFFF") : QColor("#000000");
    if (!selected) {
        if (Kv_UtilsHelper::IsColorPrevalence() && windowActive(widget) && !isInprivate)
            solid = Kv_UtilsHelper::GetContrastColor(CFramelessWindow::frameColor);
        else
            solid = QColor("#666666");
    }
    fade.setColorAt(0.8, solid);
    fade.setColorAt(1.0, isInprivate ? QColor(0, 0, 0, 0) : QColor(255, 255, 255, 0));

    // Null when the style serves another kind of widget; the icon is then neither shifted nor
    // replaced by the loading arc.
    const auto* bar = qobject_cast<const Kv_Control_TabBar*>(widget);
    QRect iconRect(textRect.left() - iconSize.width(), textRect.top() + (textRect.height() - iconSize.height()) / 2,
                   iconSize.width(), iconSize.height());
    if (bar && (tab->position == QStyleOptionTab::Beginning || tab->position == QStyleOptionTab::OnlyOneTab))
        iconRect.translate(4, 0);

    painter->save();
    bool loading = false;
    if (bar) {
        // The tab is looked up by the centre of its icon, and a miss gives -1, which counts as not
        // loading. Nonzero tab data means loading.
        const int index = bar->tabAt(iconRect.center());
        loading = index >= 0 && bar->tabData(index).toUInt() != 0;
    }
    if (loading) {
        int angle = 0, span = 0;
        // The bar supplies the angles, which drawArc() takes in sixteenths of a degree.
        bar->loadingAngles(angle, span);
        QLinearGradient g(iconRect.topLeft(), iconRect.bottomRight());
        if (isInprivate) {
            g.setColorAt(0, Qt::white);
            g.setColorAt(1, QColor("#00BFFF"));
        } else {
            g.setColorAt(0, Qt::blue);
            g.setColorAt(0.7, Qt::gray);
            g.setColorAt(1.0, Qt::white);
        }
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(QBrush(g), 2, Qt::DotLine, Qt::RoundCap, Qt::RoundJoin));
        painter->drawArc(iconRect, angle, span);
        // The bar repaints every arc painted in this period once, 40 ms from now.
        emit paintLoadingIcon(iconRect);
    } else {
        QPixmap pixmap = tab->icon.pixmap(iconSize);
        // A tab without a usable icon gets the default picture.
        if (pixmap.isNull())
            pixmap = QPixmap(":/Resources/imgs/default_favicon_2x.png");
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawPixmap(iconRect, pixmap);
    }

    QRect titleRect = textRect;
    titleRect.setLeft(iconRect.x() + iconSize.width() + 6);
    painter->setPen(QPen(QBrush(fade), 1));
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, tab->text);
    painter->restore();
}

QRect Kv_TabbarShapeStyle::subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const
{
    const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option);
    if (tab && element == SE_TabBarTabLeftButton) {
        QRect r = QProxyStyle::subElementRect(element, option, widget);
        // Keeps the base offset but counts it from the right, less 20 pixels. In a tab 200 wide at
        // x = 0, a button 16 wide at 8 moves to 172.
        r.moveLeft(r.x() + tab->rect.width() - r.width() - 20);
        return r;
    }
    if (tab && element == SE_TabBarTabText) {
        // Measured from the button's unmoved place as well. With the moved one, the text would
        // start near the right end of the tab.
        const QRect leftButton = QProxyStyle::subElementRect(SE_TabBarTabLeftButton, option, widget);
        QRect r = QProxyStyle::subElementRect(element, option, widget);
        // setLeft() keeps the right edge, so the text area gets narrower instead of shifting.
        r.setLeft(leftButton.x() + leftButton.width() + tab->iconSize.width() + 4);
        return r;
    }
    return QProxyStyle::subElementRect(element, option, widget);
}
