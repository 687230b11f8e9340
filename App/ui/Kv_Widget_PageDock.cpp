/*
 * Places a tool dock at an edge of its main window or floats it, and keeps each placement in
 * Config. Every placement goes through setDockArea, which moves the dock, sizes it from the saved
 * values and then saves the result. While it works, placed is false, so the move and resize
 * handlers ignore the geometries in between; once it is true they save what the user does. Docked
 * and floating geometries are stored apart, and the maximised state is a flag beside them, so the
 * normal floating size survives. The title bar's filter supplies the double-clicks and the pressed
 * state that event() needs to recognise a drag.
 */
#include "Kv_Widget_PageDock.h"

#include "Config.h"
#include "KvUiSupport.h"
#include "Kv_UtilsHelper.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QToolButton>
#include <QWidgetAction>
#include <QtDebug>

namespace KvUi {
// Defined with the lock screen and declared here by hand, so the two signatures must stay the
// same.
void initLockResources();
}

// Serves both as the smallest width and height of the dock and as its docked size while none is
// saved.
static constexpr int kDefaultSide = 300;
static constexpr int kFallbackFloating = 500;

Kv_Widget_PageDock::Kv_Widget_PageDock(QMainWindow* owner, QWidget* parent)
    : QDockWidget(parent ? parent : owner), owner(owner)
{
    KvUi::initResources();
    KvUi::initLockResources();
    connect(this, &QDockWidget::dockLocationChanged, this, &Kv_Widget_PageDock::OnDockLocationChanged);
    connect(this, &QDockWidget::featuresChanged, this, &Kv_Widget_PageDock::OnFeaturesChanged);
    connect(this, &QDockWidget::topLevelChanged, this, &Kv_Widget_PageDock::OnTopLevelChanged);
    connect(this, &QDockWidget::allowedAreasChanged, this, &Kv_Widget_PageDock::OnAllowedAreasChanged);
    connect(this, &QDockWidget::visibilityChanged, this, &Kv_Widget_PageDock::OnVisibilityChanged);
    connect(this, &QDockWidget::topLevelChanged, this, [this](bool topLevel) {
        // Floating, it goes back only through the docking menu.
        if (topLevel)
            setAllowedAreas(Qt::NoDockWidgetArea);
        // maxButton is made by buildTitleBar further down; nothing before that call floats the
        // dock, so the pointer is set when this runs.
        maxButton->setVisible(topLevel);
    });
    setMinimumSize(kDefaultSide, kDefaultSide);
    // Neither movable nor floatable: the user can't drag the docked tools out, and placement goes
    // through setDockArea. Calls to setFloating from code still work.
    setFeatures(QDockWidget::DockWidgetClosable);
    buildTitleBar();
    setTitleBarWidget(titleBar);
    // enlargedScreenGeometry and the content size in setDockArea count on these 5 pixels; change
    // them together.
    setContentsMargins(5, 5, 5, 5);
}

Kv_Widget_PageDock::~Kv_Widget_PageDock() { qDebug() << "Kv_Widget_PageDock::~Kv_Widget_PageDock"; }

void Kv_Widget_PageDock::buildTitleBar()
{
    titleBar = new QFrame(this);
    titleBar->setObjectName(QStringLiteral("DockTitleBarFrame"));
    titleBar->setStyleSheet(QStringLiteral(" QFrame#DockTitleBarFrame{ border:none;border-bottom:1px solid #cdcdcd;} "));
    titleBar->installEventFilter(this);
    auto* layout = new QHBoxLayout(titleBar);
    layout->setContentsMargins(5, 0, 0, 0);
    layout->setSpacing(4);

    titleEdit = new QLineEdit(titleBar);
    titleEdit->setReadOnly(true);
    // The field serves as a label. Mouse events pass through it to the title bar, so dragging and
    // double-clicking work on the text as well.
    titleEdit->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    titleEdit->setFocusPolicy(Qt::NoFocus);
    titleEdit->setContextMenuPolicy(Qt::NoContextMenu);
    titleEdit->setStyleSheet(QStringLiteral(" .QLineEdit{border:none; background: transparent;} "));
    connect(titleEdit, &QLineEdit::selectionChanged, titleEdit, [this] {
        // deselect() emits selectionChanged again; the test ends that second round.
        if (titleEdit->hasSelectedText())
            titleEdit->deselect();
    });
    layout->addWidget(titleEdit, 1);
    layout->addStretch();
    auto* gap = new QLabel(titleBar);
    gap->setMinimumSize(10, 10);
    layout->addWidget(gap);

    menuButton = new QToolButton(titleBar);
    menuButton->setIcon(QIcon(QStringLiteral(":/Resources/imgs/normal_more.png")));
    menuButton->setIconSize(QSize(16, 16));
    menuButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator{ border:none; }"));
    menuButton->setPopupMode(QToolButton::InstantPopup);
    menu = new QMenu(menuButton);
    menu->installEventFilter(this);
    auto* row = new QWidget(menu);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(2, 0, 2, 0);
    auto* label = new QLabel(tr("Docking position"), row);
    label->setObjectName(QStringLiteral("DockingPositionLabel"));
    label->setMinimumWidth(60);
    rowLayout->addWidget(label);
    rowLayout->addStretch(100);
    // The numbers are Qt's dock areas, with 0 for floating, and go unchanged to onDockingTarget.
    const struct {
        QString tip;
        const char* icon;
        int target;
    } targets[] = {
        {tr("Move this dock window to the left"), ":/Resources/imgs/left_docking_24px.png", Qt::LeftDockWidgetArea},
        {tr("Move this dock window to the right"), ":/Resources/imgs/right_docking_24px.png", Qt::RightDockWidgetArea},
        {tr("Move this dock window to the bottom"), ":/Resources/imgs/bottom_docking_24px.png", Qt::BottomDockWidgetArea},
        {tr("Move this dock window to the popup"), ":/Resources/imgs/popup_window_24px.png", 0},
    };
    for (const auto& t : targets) {
        auto* button = new QToolButton(row);
        button->setToolTip(t.tip);
        button->setIcon(QIcon(QString::fromLatin1(t.icon)));
        button->setIconSize(QSize(24, 24));
        button->setProperty("dockTarget", t.target);
        // Copied for the lambda, because the array is gone by the time a button is clicked.
        const int target = t.target;
        connect(button, &QToolButton::clicked, this, [this, target] { onDockingTarget(target); });
        rowLayout->addWidget(button);
    }
    // The row sits in the menu as one widget, so a click on a button inside doesn't close the
    // menu; onDockingTarget hides it.
    auto* action = new QWidgetAction(menu);
    action->setDefaultWidget(row);
    menu->addAction(action);
    menuButton->setMenu(menu);

    maxButton = new QToolButton(titleBar);
    maxButton->setObjectName(QStringLiteral("DockMaxButton"));
    updateMaxButton();
    maxButton->hide();
    connect(maxButton, &QToolButton::clicked, this, &Kv_Widget_PageDock::toggleFloatingMaximised);

    auto* closeButton = new QToolButton(titleBar);
    closeButton->setObjectName(QStringLiteral("DockCloseButton"));
    closeButton->setIcon(QIcon(QStringLiteral(":/Resources/imgs/window_close_light_2x.png")));
    closeButton->setIconSize(QSize(16, 16));
    connect(closeButton, &QToolButton::clicked, this, [this] {
        // Stops the geometry changes of closing from being saved. Since closingFromCode_ is not
        // set on this path, closeEvent counts it as the user's close.
        placed = false;
        QDockWidget::close();
    });

    layout->addWidget(menuButton);
    layout->addWidget(maxButton);
    layout->addWidget(closeButton);
}

void Kv_Widget_PageDock::toggleFloatingMaximised()
{
    // Docked, the dock's own state is stale (it may have been maximised before it was docked): the
    // saved state is what floating would bring back, so the other one is asked for.
    const bool nowMaximised = isFloating() ? maximized : Config::getDevToolsFloatingIsMaximized();
    // Written first, because setDockArea reads this value to choose between the maximised and the
    // normal window.
    Config::setDevToolsFloatingIsMaximized(!nowMaximised);
    setDockArea(Qt::NoDockWidgetArea);
}

void Kv_Widget_PageDock::onDockingTarget(int target)
{
    // Floating, the dock is at no side, whatever side it last had: each side docks it again.
    const int current = isFloating() ? 0 : area;
    if (current != target)
        setDockArea(Qt::DockWidgetArea(target));
    menu->hide();
}

void Kv_Widget_PageDock::setTitle(const QString& title)
{
    titleEdit->setText(title);
    // setText leaves the cursor at the end, which would scroll a long title so that its beginning
    // is cut off.
    titleEdit->setCursorPosition(0);
    setWindowTitle(title);
}

static QScreen* screenOf(const QWidget* widget)
{
    // Can still return null when the system has no screen at all, so callers test the result.
    QScreen* screen = widget ? widget->screen() : nullptr;
    return screen ? screen : QGuiApplication::primaryScreen();
}

QRect Kv_Widget_PageDock::enlargedScreenGeometry() const
{
    QScreen* screen = screenOf(this);
    const QRect a = screen ? screen->availableGeometry() : QRect();
    if (a.isEmpty())
        return QRect();
    // Past the dock's own 5-pixel margins, so the contents meet the screen's edges.
    return QRect(a.x() - 5, a.y() - 3, a.width() + 10, a.height() + 10);
}

void Kv_Widget_PageDock::setDockArea(Qt::DockWidgetArea target)
{
    if (!owner)
        return;
    // setFloating, addDockWidget and show below send moves and resizes with passing geometries;
    // with placed false they don't overwrite the saved ones read further down.
    placed = false;
    const bool floating = target == Qt::NoDockWidgetArea;
    setFloating(floating);
    if (!floating) {
        // Removing a dock also hides it, which is why show() has to follow.
        owner->removeDockWidget(this);
        owner->addDockWidget(target, this);
    }
    show();

    const QRect g = Config::getDevToolsGeometry();
    QRect f = Config::getDevToolsFloatingGeometry();
    // The shorter side is taken as the dock's thickness, so it carries over between edges: 320x900
    // at the left and 1200x320 at the bottom both give 320. An empty saved geometry gives 0 and
    // falls back to the default.
    int side = qMin(g.width(), g.height());
    if (side < 1)
        side = kDefaultSide;

    if (!floating) {
        // Asked for in both directions, so the code needn't work out which one applies to the
        // target edge.
        owner->resizeDocks({this}, {side}, Qt::Vertical);
        owner->resizeDocks({this}, {side}, Qt::Horizontal);
    } else {
        QScreen* screen = screenOf(owner);
        const QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
        bool onScreen = false;
        for (QScreen* s : QGuiApplication::screens())
            onScreen = onScreen || s->availableGeometry().contains(f.topLeft());
        // A saved corner on no current screen, as after a monitor is unplugged, would open the
        // window out of sight. It is centred instead: on 1920x1040 at (0,0) the 500x500 window
        // starts at (710,270).
        if (f.width() == 0 || !onScreen)
            f = QRect(avail.x() + avail.width() / 2 - kFallbackFloating / 2,
                      avail.y() + avail.height() / 2 - kFallbackFloating / 2, kFallbackFloating, kFallbackFloating);
        if (Config::getDevToolsFloatingIsMaximized()) {
            // Moved first, so that enlargedScreenGeometry picks the screen the floating window was
            // last on.
            move(f.topLeft());
            maximized = true;
            const QRect full = enlargedScreenGeometry();
            if (!full.isEmpty()) {
                setGeometry(full);
                setFixedSize(full.size());
            }
            updateMaxButton();
        } else {
            // Must come before setGeometry: it lifts the fixed size left by a maximised state,
            // which would otherwise limit the new geometry.
            showNormal();
            setGeometry(f);
        }
    }
    // Leaves room for the 5-pixel margins on each side and for the title bar.
    if (QWidget* content = widget())
        content->resize(width() - 10, height() - 10 - titleBar->height());

    // Handlers may save from here on. The final geometry is stored below because its own events
    // came too early; a maximised one is left out, so the normal size is kept.
    placed = true;
    if (!floating)
        Config::setDevToolsGeometry(geometry());
    else if (!Config::getDevToolsFloatingIsMaximized())
        Config::setDevToolsFloatingGeometry(geometry());
}

void Kv_Widget_PageDock::updateMaxButton()
{
    QPixmap icon(12, 12);
    Kv_UtilsHelper::DrawButtonIcon(maximized ? 3 : 2, icon, Qt::black, 1.0);
    maxButton->setIcon(QIcon(icon));
}

// Fills the screen by geometry and a fixed size, without Qt's maximised window state. QWidget's
// version is not virtual, so a call through a QWidget pointer doesn't get here. The saved
// maximised setting is not touched.
void Kv_Widget_PageDock::showMaximized()
{
    maximized = true;
    const QRect full = enlargedScreenGeometry();
    if (!full.isEmpty()) {
        setGeometry(full);
        setFixedSize(full.size());
    }
    updateMaxButton();
}

void Kv_Widget_PageDock::showNormal()
{
    maximized = false;
    // setFixedSize had set both limits to the screen's size; both are opened again before the
    // window is restored.
    setMinimumSize(kDefaultSide, kDefaultSide);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    updateMaxButton();
    QDockWidget::showNormal();
}

void Kv_Widget_PageDock::showMinimized()
{
    maximized = false;
    QDockWidget::showMinimized();
}

void Kv_Widget_PageDock::showFullScreen()
{
    maximized = false;
    QDockWidget::showFullScreen();
}

bool Kv_Widget_PageDock::close()
{
    placed = false;
    return QDockWidget::close();
}

void Kv_Widget_PageDock::closeDock()
{
    // close() delivers closeEvent before it returns, so the flag is seen there and can be cleared
    // right after.
    closingFromCode_ = true;
    close();
    closingFromCode_ = false;
}

void Kv_Widget_PageDock::OnDockLocationChanged(Qt::DockWidgetArea newArea)
{
    if (QWidget* content = widget())
        content->setProperty("DockWidgetArea", int(newArea));
    // setDockArea doesn't write area itself: it changes through this signal, which Qt also sends
    // when addDockWidget docks the widget.
    area = int(newArea);
    Config::setDevToolsArea(int(newArea));
}

void Kv_Widget_PageDock::OnFeaturesChanged(QDockWidget::DockWidgetFeatures) {}
void Kv_Widget_PageDock::OnTopLevelChanged(bool) {}
void Kv_Widget_PageDock::OnAllowedAreasChanged(Qt::DockWidgetAreas) {}
void Kv_Widget_PageDock::OnVisibilityChanged(bool) {}

bool Kv_Widget_PageDock::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Move:
        // Only a floating dock has a position of its own to remember.
        if (placed && isFloating() && !Config::getDevToolsFloatingIsMaximized())
            Config::setDevToolsFloatingGeometry(geometry());
        // A move while maximised counts as a drag if the title bar is pressed and the cursor is
        // over it; moves made by code don't pass this test.
        if (maximized && titlePressed && titleBar->rect().contains(titleBar->mapFromGlobal(QCursor::pos()))) {
            // Dragged out of the maximised state: back to the saved size, under the cursor.
            QRect r = Config::getDevToolsFloatingGeometry();
            const int x = QCursor::pos().x();
            if (r.isEmpty())
                r = QRect(x - kFallbackFloating / 2, y(), kFallbackFloating, kFallbackFloating);
            else
                r = QRect(x - r.width() / 2, y(), r.width(), r.height());
            // Cleared before the geometry changes, so the resulting Move is saved as the new
            // floating position. showNormal resets maximized, which keeps that nested Move from
            // entering this block again.
            Config::setDevToolsFloatingIsMaximized(false);
            showNormal();
            setGeometry(r);
        }
        break;
    case QEvent::WindowStateChange:
        updateMaxButton();
        break;
    default:
        break;
    }
    return QDockWidget::event(event);
}

void Kv_Widget_PageDock::resizeEvent(QResizeEvent* event)
{
    // False during setDockArea and after a close, when sizes are not the user's choice.
    if (placed) {
        // The docked size and the floating size are kept apart: floating never overwrites the docked one.
        if (!isFloating())
            Config::setDevToolsGeometry(geometry());
        else if (!Config::getDevToolsFloatingIsMaximized())
            Config::setDevToolsFloatingGeometry(geometry());
    }
    QDockWidget::resizeEvent(event);
}

bool Kv_Widget_PageDock::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == menu && event->type() == QEvent::Show) {
        // Lines the menu's right edge up with the button's: with the button's lower right corner
        // at x 900 and a menu 240 wide, the menu starts at 660. Done on Show, after Qt has chosen
        // its own position.
        const QPoint corner = menuButton->mapToGlobal(QPoint(menuButton->width(), menuButton->height()));
        menu->move(corner.x() - menu->width(), corner.y());
    } else if (watched == titleBar) {
        // Qt sends this event in place of the second press, so titlePressed is still false from
        // the first release and the moves of maximising aren't taken for a drag. Returning true
        // keeps QDockWidget from handling the double-click too.
        if (event->type() == QEvent::MouseButtonDblClick) {
            toggleFloatingMaximised();
            return true;
        }
        if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            titlePressed = true;
        else if (event->type() == QEvent::MouseButtonRelease)
            titlePressed = false;
    }
    return QDockWidget::eventFilter(watched, event);
}

void Kv_Widget_PageDock::paintEvent(QPaintEvent* event)
{
    {
        // The block ends this painter before the base class paints, since a widget can't have two
        // active painters. A one-pixel outline extends past the given size by one, hence the -1.
        QPainter painter(this);
        painter.setPen(QColor(QStringLiteral("#cecece")));
        painter.drawRect(0, 0, width() - 1, height() - 1);
    }
    QDockWidget::paintEvent(event);
}

void Kv_Widget_PageDock::closeEvent(QCloseEvent* event)
{
    qDebug() << "Kv_Widget_PageDock::closeEvent";
    // Set before the signals below, so their slots can already ask closedByUser().
    closedByUser_ = !closingFromCode_;
    bool agrees = true;
    if (QWidget* content = widget()) {
        // Asked, not closed: the same contents come back when the dock is shown again.
        QCloseEvent ask;
        QCoreApplication::sendEvent(content, &ask);
        agrees = ask.isAccepted();
    }
    if (agrees) {
        event->accept();
        // Emitted inside the close event, before Qt hides the dock, so slots still find it
        // visible.
        emit onClosed();
    } else {
        emit onClosing();
        event->ignore();
    }
}

void Kv_Widget_PageDock::showEvent(QShowEvent* event)
{
    // Being shown again ends the user's close, whichever way the dock was closed.
    closedByUser_ = false;
    QDockWidget::showEvent(event);
}
