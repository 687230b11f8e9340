/*
 * Extends Qt's tab bar with scaled tab sizes, a context menu, preview requests and an animated
 * loading arc. User actions leave as signals carrying a tab index; in showPreview, -1 stands for
 * no tab. The arc runs on two timers: one advances the angle, the other repaints the areas that
 * the style reported while painting. Sizes derive from the two ratios given to setScale, which
 * must reach the icons, the tabs and their buttons alike.
 */
#include "Kv_Control_TabBar.h"

#include "Kv_TabbarShapeStyle.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCursor>
#include <QHelpEvent>
#include <QMenu>
#include <QTimerEvent>

#include <mutex>

// The icons are in a static library: register them before the first use.
static void registerTabsResources() { Q_INIT_RESOURCE(tabs); }

Kv_Control_TabBar::Kv_Control_TabBar(bool isInprivate, QWidget* parent)
    : QTabBar(parent), isInprivate(isInprivate ? 1 : 0)
{
    static std::once_flag once;
    std::call_once(once, registerTabsResources);
    // Registered under its qualified name so that the enum can travel through queued signal
    // connections.
    qRegisterMetaType<Kv_Control_TabBar::ContextMenuActionType>("Kv_Control_TabBar::ContextMenuActionType");
    // The constructor parameter hides the member of the same name, so this-> is needed to pass the
    // stored 0 or 1.
    style = new Kv_TabbarShapeStyle(this->isInprivate);
    // setStyle does not take ownership, so the parent link is what frees the style with the bar.
    style->setParent(this);
    setStyle(style);
    setIconSize(QSize(18, 18));
    menu = new QMenu(this);
    setStyleSheet("QTabBar::close-button{image: url(:/Resources/imgs/general_close.png);image-position: center;"
                  "width: 100px;}QTabBar::close-button:hover {background-color:#CFCFCF;border-radius:8px;}");

    // The shortcuts are only shown (after the tab in the text): the window's own shortcuts act.
    newTabAction = new QAction(QIcon(":/Resources/imgs/others/add_tab_50px.png"), tr("New tab") + "\tCtrl+T", this);
    reloadAction = new QAction(QIcon(":/Resources/imgs/others/reset_50px.png"), tr("Reload") + "\tCtrl+R", this);
    closeTabAction = new QAction(QIcon(":/Resources/imgs/others/delete_50px.png"), tr("Close tab") + "\tCtrl+W", this);
    closeOthersAction = new QAction(tr("Close other tabs"), this);
    closeRightAction = new QAction(tr("Close all on the right"), this);
    for (QAction* action : {newTabAction, reloadAction, closeTabAction, closeOthersAction, closeRightAction})
        connect(action, &QAction::triggered, this, &Kv_Control_TabBar::onContextMenuActionTriggered);

    hoverTimerId = startTimer(1000, Qt::CoarseTimer);
    connect(style, &Kv_TabbarShapeStyle::paintLoadingIcon, this, &Kv_Control_TabBar::onLoadingIconPainted);

    // Every loading arc painted in one period is repainted by this one timer, so paints of any
    // origin never start repaint chains of their own.
    arcRepaint.setSingleShot(true);
    arcRepaint.setInterval(40);
    connect(&arcRepaint, &QTimer::timeout, this, &Kv_Control_TabBar::repaintLoadingArcs);

    // The angle runs 0, 160, up to 5600 and back to 0: 36 steps of 10 degrees in Qt's sixteenths
    // of a degree, about 2.2 seconds a turn at 60 ms each. This timer repaints nothing itself.
    connect(&loadingTimer, &QTimer::timeout, this, [this] { loadingAngle = loadingAngle == 5600 ? 0 : loadingAngle + 160; });
    loadingTimer.start(60);
}

Kv_Control_TabBar::~Kv_Control_TabBar()
{
    // The style goes with the bar; detach it first so no paint reaches a style being destroyed.
    disconnect(style, nullptr, this, nullptr);
}

void Kv_Control_TabBar::setScale(double x, double y)
{
    xRatio = x;
    yRatio = y;
    setIconSize(QSize(int(18 * x), int(18 * y)));
    if (count() > 0) {
        // The tab sizes depend on the ratios: lay the tabs out again at once. (A temporary tab
        // would put the bar out of step with its page stack for a turn of the event loop.)
        QEvent relayout(QEvent::FontChange);
        QTabBar::changeEvent(&relayout);
    }
    // Buttons already on the tabs keep their old size through the relayout, so they are resized
    // separately; tabInserted covers those that come later.
    resizeCloseButtons();
}

void Kv_Control_TabBar::setTabState(int index, const QIcon& icon, bool loading)
{
    if (index < 0 || index >= count())
        return;
    setTabIcon(index, icon);
    setTabData(index, QVariant(uint(loading ? 1 : 0)));
    // Storing tab data requests no repaint by itself, so a changed loading flag needs this update
    // to show.
    update(tabRect(index));
}

void Kv_Control_TabBar::loadingAngles(int& angle, int& span) const
{
    angle = loadingAngle;
    span = loadingSpan;
}

void Kv_Control_TabBar::onContextMenuActionTriggered()
{
    // The tab is looked up from the point where the menu was opened, not from the cursor, which
    // has since moved onto a menu entry.
    const int index = tabAt(menuPos);
    if (index < 0)
        return;
    // Valid only while a signal is being delivered; a direct call finds no sender and ends in the
    // last branch without emitting.
    QObject* action = sender();
    ContextMenuActionType type;
    if (action == newTabAction)
        type = NewTab;
    else if (action == reloadAction)
        type = Reload;
    else if (action == closeTabAction)
        type = CloseTab;
    else if (action == closeRightAction)
        type = CloseRight;
    else if (action == closeOthersAction)
        type = CloseOthers;
    else
        return;
    emit contextMenuActionTriggered(index, type);
}

bool Kv_Control_TabBar::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int index = tabAt(help->pos());
        const QRect r = tabRect(index);
        // The anchor is the middle of the tab's lower edge: a tab at x 246, y 0, sized 246 by 34,
        // gives (369, 34) before the mapping to screen coordinates.
        emit showPreview(mapToGlobal(QPoint(r.x() + r.width() / 2, r.y() + r.height())), index);
    }
    return QTabBar::event(event);
}

void Kv_Control_TabBar::timerEvent(QTimerEvent* event)
{
    // Polls the cursor once a second and reports -1 when it is over no tab, so a preview is
    // withdrawn even if no mouse event arrives. Other timer ids belong to the base class and must
    // be passed on.
    if (event->timerId() == hoverTimerId) {
        if (tabAt(mapFromGlobal(QCursor::pos())) < 0)
            emit showPreview(QPoint(0, 0), -1);
        return;
    }
    QTabBar::timerEvent(event);
}

void Kv_Control_TabBar::mousePressEvent(QMouseEvent* event)
{
    QTabBar::mousePressEvent(event);
    emit showPreview(QPoint(0, 0), -1);
}

void Kv_Control_TabBar::contextMenuEvent(QContextMenuEvent* event)
{
    menuPos = event->pos();
    // Deletes only the separators, which the menu owns; the five actions belong to the bar and are
    // added again on each opening.
    menu->clear();
    menu->addAction(newTabAction);
    menu->addSeparator();
    menu->addAction(reloadAction);
    menu->addSeparator();
    menu->addAction(closeTabAction);
    menu->addAction(closeRightAction);
    menu->addAction(closeOthersAction);
    closeOthersAction->setEnabled(count() > 1);
    // With four tabs, index 1 enables the entry, while index 3, the last, disables it.
    closeRightAction->setEnabled(tabAt(menuPos) < count() - 1);
    // Blocks until the menu closes; the chosen action's slot runs meanwhile and reads menuPos, so
    // that must be set first.
    menu->exec(event->globalPos());
    QTabBar::contextMenuEvent(event);
}

QSize Kv_Control_TabBar::tabSizeHint(int) const
{
    // The index is ignored, so all tabs ask for the same size. Fractions are cut off: ratios of
    // 1.25 give 307 by 42.
    return QSize(int(246 * xRatio), int(34 * yRatio));
}

QSize Kv_Control_TabBar::minimumTabSizeHint(int) const
{
    // The lower limit for tabs squeezed into a narrow bar; its height matches tabSizeHint, so only
    // the width shrinks.
    return QSize(int(38 * xRatio), int(34 * yRatio));
}

void Kv_Control_TabBar::tabInserted(int index)
{
    QTabBar::tabInserted(index);
    // The style decides which side holds the close button, so both are tried; a side without one
    // yields null.
    for (ButtonPosition side : {LeftSide, RightSide}) {
        if (QWidget* button = tabButton(index, side))
            button->resize(int(18 * xRatio), int(18 * yRatio));
    }
}

void Kv_Control_TabBar::tabRemoved(int index)
{
    QTabBar::tabRemoved(index);
}

void Kv_Control_TabBar::onLoadingIconPainted(const QRect& rect)
{
    arcDirty += rect;
    // A running timer is not restarted, so steady painting cannot keep pushing the repaint back.
    // The cycle ends once a paint reports no arc.
    if (!arcRepaint.isActive())
        arcRepaint.start();
}

void Kv_Control_TabBar::repaintLoadingArcs()
{
    // Emptied before the update, so the region then gathers only arcs reported by later paints.
    const QRegion dirty = arcDirty;
    arcDirty = QRegion();
    update(dirty);
}

void Kv_Control_TabBar::resizeCloseButtons()
{
    for (int i = 0; i < count(); ++i) {
        for (ButtonPosition side : {LeftSide, RightSide}) {
            if (QWidget* button = tabButton(i, side))
                button->resize(int(18 * xRatio), int(18 * yRatio));
        }
    }
}
