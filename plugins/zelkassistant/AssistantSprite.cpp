/*
 * Shows a small frameless window that stays on top, can be dragged, and slides two thirds off the
 * screen edge when left alone. An idle timer counts ticks towards docking; entering with the mouse
 * slides the window back, announces the tips rectangle through SpriteHover and starts a poll
 * timer, which announces the end of the hover once the cursor has moved away. DockTarget,
 * UndockTarget and TipsRectFor are pure geometry, and the other methods feed them the current
 * screen. Both slides are waited for with events still running, so handlers can be entered again
 * meanwhile; the animating flag guards against a second slide.
 */
#include "AssistantSprite.h"
#include "ui_AssistantSprite.h"

#include "HttpEngine.h"
#include "file_utils.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QDebug>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace {
constexpr int kDefaultIdleIntervalMs = 1000;
// 0 or less means that the default applies.
int g_idleIntervalMs = 0;

int idleIntervalMs()
{
    return g_idleIntervalMs > 0 ? g_idleIntervalMs : kDefaultIdleIntervalMs;
}
}  // namespace

// Takes effect the next time startIdleTimer runs; a timer already running keeps its interval.
void AssistantSprite::setIdleIntervalForTesting(int ms)
{
    g_idleIntervalMs = ms;
}

AssistantSprite::AssistantSprite(QWidget* parent)
    : QMainWindow(parent), form(new Ui::AssistantSprite)
{
    menu = new QMenu(this);
    pollTimer = new QTimer(this);
    pollTimer->setInterval(500);
    animation = new QPropertyAnimation(this, "pos");
    animation->setDuration(450);
    form->setupUi(this);

    const QList<QScreen*> screens = QGuiApplication::screens();
    if (!screens.isEmpty())
        connect(screens.first(), &QScreen::logicalDotsPerInchChanged, this,
                &AssistantSprite::OnLogicalDotsPerInchChanged);

    // A tool window stays off the task bar; the stays-on-top hint must be there before the first
    // show, the window manager does not pick it up later on every X11 desktop.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowMinimizeButtonHint);
    setAttribute(Qt::WA_TranslucentBackground);
    // Without this attribute Qt sends no HoverEnter or HoverLeave, and eventFilter depends on
    // both.
    setAttribute(Qt::WA_Hover);

    form->iconLabel->setPixmap(QPixmap(QStringLiteral(":/resource/login.png")));
    form->titleFrame->show();
    form->iconLabel->hide();
    form->numLabel->show();

    if (!screens.isEmpty()) {
        const QRect available = screens.first()->availableGeometry();
        // Top right corner, 40 pixels in: with 1920 available pixels from 0 and a width of 200, x
        // is 1680.
        move(available.x() + available.width() - width() - 40, 40);
    }
    // Has to follow the move, since the result depends on the window's position. Only the size of
    // the argument counts.
    computeTipsRect(QRect(0, 0, 520, 346));

    show();
    raise();
    // Activation goes through the window manager (_NET_ACTIVE_WINDOW).
    activateWindow();

    // The window filters its own events, so eventFilter sees the hover events before the normal
    // handlers.
    installEventFilter(this);
    setMouseTracking(true);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    QAction* showTips = menu->addAction(tr("Show Tips Window"));
    connect(showTips, &QAction::triggered, this, [this] { emit SpriteHover(tipsRect, false); });
    QAction* quit = menu->addAction(tr("Quit"));
    connect(quit, &QAction::triggered, this, [this] {
        pollTimer->stop();
        // Keeps a later HoverEnter from starting the poll timer again while the application shuts
        // down.
        quitting = true;
        emit QuitApplication();
    });

    connect(pollTimer, &QTimer::timeout, this, &AssistantSprite::onPollTimeout);
    startIdleTimer();
}

AssistantSprite::~AssistantSprite()
{
    delete animation;
    animation = nullptr;
    pollTimer->stop();
    qInfo() << "AssistantSprite::~AssistantSprite";
    delete form;
}

void AssistantSprite::OnLogicalDotsPerInchChanged(qreal dpi)
{
    qInfo() << "AssistantSprite::OnLogicalDotsPerInchChanged" << dpi;
}

int AssistantSprite::pollIntervalMs() const
{
    return pollTimer->interval();
}

// Overwrites the stored timer id, so a timer still running must be killed before this is called.
void AssistantSprite::startIdleTimer()
{
    // At the default second a very coarse timer is enough; a shortened test interval needs finer.
    const int interval = idleIntervalMs();
    idleTimerId = startTimer(interval, interval >= kDefaultIdleIntervalMs ? Qt::VeryCoarseTimer : Qt::CoarseTimer);
}

// Asks for the window geometry first and looks at the cursor a second later. Within 30 pixels of
// the tips or over the sprite, polling goes on; otherwise SpriteHover goes out with true and
// polling stops until the next HoverEnter.
void AssistantSprite::onPollTimeout()
{
    emit GetWindowGeometry();
    QTimer::singleShot(1000, this, [this] {
        const QPoint cursor = QCursor::pos();
        if (tipsRect.adjusted(-30, -30, 30, 30).contains(cursor) || geometry().contains(cursor))
            return;
        emit SpriteHover(tipsRect, true);
        pollTimer->stop();
    });
}

void AssistantSprite::applySpriteData(const SpriteData& data)
{
    menuEnabled = data.enable_menu;
    // A value of 5000 or less leaves the present interval alone.
    if (data.prompt_time > 5000) {
        pollTimer->setInterval(data.prompt_time);
        if (pollTimer->isActive())
            pollTimer->start();
    }
    if (data.sprite_size.width() > 0 && data.sprite_size.height() > 0) {
        // The window is 12 wider and 4 higher than the background frame: a sprite of 100 by 60
        // gives 112 by 64, with the number label at x 80.
        const QSize outer(data.sprite_size.width() + 12, data.sprite_size.height() + 4);
        resize(outer);
        centralWidget()->resize(outer);
        form->bgFrame->resize(data.sprite_size);
        form->numLabel->move(data.sprite_size.width() - 20, 10);
    }
    // Icon and title exclude each other. An enabled icon with an empty URL keeps the picture
    // already set.
    form->iconLabel->setHidden(!data.enable_icon);
    form->titleFrame->setHidden(data.enable_icon);
    if (!data.enable_icon) {
        form->titleLabel->setText(data.title);
        form->subtitleLabel->setText(data.subtitle);
    } else if (!data.icon_url.isEmpty()) {
        const QByteArray bytes = HttpEngine::Get(data.icon_url, QByteArray(), true);
        // Bytes that are no readable image leave the pixmap null, which empties the label.
        QPixmap pixmap;
        pixmap.loadFromData(bytes);
        form->iconLabel->setPixmap(pixmap);
    }
    const QString background = file_utils::appDir() + QLatin1Char('/') + QStringLiteral("resources") +
                               QLatin1Char('/') + data.sprite_bg;
    // If the file does not exist, the previous background stays.
    if (file_utils::isFileExist(background)) {
        form->bgFrame->setStyleSheet(QStringLiteral("QFrame#bgFrame {") + QString(54, QLatin1Char(' ')) +
                                     QStringLiteral("border-image: url(%1);").arg(background) +
                                     QString(53, QLatin1Char(' ')) + QStringLiteral("}"));
    }
    form->numLabel->setHidden(data.num < 1);
    form->numLabel->setText(QString::number(data.num));
}

// The remembered screen comes first, because a docked sprite's centre may lie elsewhere. Then
// follow the screen under the centre, the native window's screen and the primary one; the result
// can still be null.
QScreen* AssistantSprite::spriteScreen() const
{
    if (dockedScreen)
        return dockedScreen;
    if (QScreen* screen = QGuiApplication::screenAt(geometry().center()))
        return screen;
    if (windowHandle() && windowHandle()->screen())
        return windowHandle()->screen();
    return QGuiApplication::primaryScreen();
}

// Puts the tips below the sprite, or above it in the lowest third of the screen, and aligns right
// edges in the rightmost third. On 1920 by 1080, a 200 by 60 sprite at (1680, 40) with tips of 520
// by 346 gives y = 40 + 60 + 20 = 120 and, as 1680 is past 1279, x = 1680 + 200 - 520 = 1360.
QRect AssistantSprite::TipsRectFor(const QRect& sprite, const QSize& tips, const QRect& available)
{
    // The position is global already: the screen's origin is not added again.
    const float px = sprite.x();
    const float py = sprite.y();
    const float w = sprite.width();
    const float h = sprite.height();
    const float tw = tips.width();
    const float th = tips.height();
    const float y = py < available.bottom() - available.height() / 3 ? py + h + 20 : py - th - 20;
    const float x = px < available.right() - available.width() / 3 ? px : px + w - tw;
    return QRect(int(x), int(y), tips.width(), tips.height());
}

void AssistantSprite::computeTipsRect(const QRect& r)
{
    QScreen* screen = spriteScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    tipsRect = TipsRectFor(QRect(pos(), size()), r.size(), available);
}

// Leaves a third of the sprite visible at the edge it is near. With the screen's right() at 1919
// and a width of 120, x becomes 1919 - 40 = 1879; on the left it becomes -80. The sides are tested
// before top and bottom, so a corner docks sideways. When no edge is near, target is not written.
bool AssistantSprite::DockTarget(const QRect& S, const QRect& G, int margin, QPoint* target)
{
    if (S.right() + margin >= G.right())
        *target = QPoint(int(G.right() - S.width() / 3.0), S.top());
    else if (S.left() - margin <= G.left())
        *target = QPoint(int(G.left() - 2 * S.width() / 3.0), S.top());
    else if (S.top() - margin <= G.top())
        *target = QPoint(S.left(), int(G.top() - 2 * S.height() / 3.0));
    else if (S.bottom() + margin >= G.bottom())
        *target = QPoint(S.left(), int(G.bottom() - S.height() / 3.0));
    else
        return false;
    return true;
}

// Tests the edges in the same order and leaves a gap of about 10 pixels. That gap is inside the
// margin of 12 used by the idle timer, so an untouched sprite docks again, but outside the margin
// of 0 used on mouse release. Changing one of these numbers affects the others.
bool AssistantSprite::UndockTarget(const QRect& S, const QRect& G, QPoint* target)
{
    if (S.right() >= G.right())
        *target = QPoint(G.right() - S.width() - 10, S.top());
    else if (S.left() <= G.left())
        *target = QPoint(G.left() + 10, S.top());
    else if (S.top() <= G.top())
        *target = QPoint(S.left(), G.top() + 10);
    else if (S.bottom() >= G.bottom())
        *target = QPoint(S.left(), G.bottom() - S.height() - 10);
    else
        return false;
    return true;
}

void AssistantSprite::slideTo(const QPoint& target)
{
    // Stopping first lets a new slide start from wherever an unfinished one has left the window.
    animation->stop();
    animation->setStartValue(pos());
    animation->setEndValue(target);
    animation->setEasingCurve(QEasingCurve::OutBounce);
    animation->start();
}

bool AssistantSprite::dockToEdge(int margin)
{
    QScreen* screen = spriteScreen();
    if (!screen)
        return false;
    QPoint target;
    if (!DockTarget(geometry(), screen->geometry(), margin, &target))
        return false;
    // Once two thirds are off the screen, its centre may lie on a neighbour: remember this one.
    dockedScreen = screen;
    slideTo(target);
    return true;
}

bool AssistantSprite::undockFromEdge()
{
    QScreen* screen = spriteScreen();
    if (!screen)
        return false;
    QPoint target;
    if (!UndockTarget(geometry(), screen->geometry(), &target))
        return false;
    // Back on the screen, its own position is enough to find the screen again.
    dockedScreen.clear();
    slideTo(target);
    return true;
}

// Keeps the event loop turning so that the 450 ms slide can play during the 500 ms wait. Timer,
// hover and mouse events are delivered inside this call, so callers must set their guards first.
void AssistantSprite::waitWithEvents(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
}

void AssistantSprite::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != idleTimerId || idleTimerId == 0) {
        QMainWindow::timerEvent(event);
        return;
    }
    ++idleTicks;
    // Docking is tried on the fifth tick without a hover, about 5 seconds at the default interval.
    if (hovered || animating || idleTicks < 5)
        return;
    animating = true;
    if (dockToEdge(12)) {
        waitWithEvents(500);
        // A docked sprite needs no idle ticks; eventFilter starts the timer again after undocking.
        // If no edge was near, the timer runs on and the count starts over.
        killTimer(idleTimerId);
        idleTimerId = 0;
    }
    idleTicks = 0;
    animating = false;
}

bool AssistantSprite::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == this && event->type() == QEvent::HoverEnter && !quitting) {
        hovered = true;
        // During a running slide only the undocking is skipped; the tips are still announced
        // below.
        if (!animating) {
            animating = true;
            if (undockFromEdge()) {
                if (idleTimerId)
                    killTimer(idleTimerId);
                waitWithEvents(500);
                startIdleTimer();
            }
            idleTicks = 0;
            animating = false;
        }
        // Computed after the slide, because the window has moved. Passing tipsRect itself keeps
        // its size and renews only the position.
        computeTipsRect(tipsRect);
        emit SpriteHover(tipsRect, false);
        pollTimer->start();
    } else if (watched == this && event->type() == QEvent::HoverLeave) {
        hovered = false;
    }
    return QMainWindow::eventFilter(watched, event);
}

void AssistantSprite::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && dragEnabled) {
        dragging = true;
        // The offset inside the window keeps the grabbed point under the cursor while dragging.
        pressOffsetX = event->pos().x();
        pressOffsetY = event->pos().y();
    } else if (event->button() == Qt::RightButton && menuEnabled) {
        // Not exec(): a nested loop here would hold the service's main thread.
        menu->popup(QCursor::pos());
    }
    QMainWindow::mousePressEvent(event);
}

void AssistantSprite::mouseMoveEvent(QMouseEvent* event)
{
    if (dragEnabled && dragging && (event->buttons() & Qt::LeftButton)) {
        // A dragged sprite may change screens, so the remembered one no longer holds.
        dockedScreen.clear();
        move(event->globalPos() - QPoint(pressOffsetX, pressOffsetY));
    } else {
        // Mouse tracking delivers moves without a button too; these end a drag whose release was
        // missed.
        dragging = false;
    }
    QMainWindow::mouseMoveEvent(event);
}

void AssistantSprite::mouseReleaseEvent(QMouseEvent* event)
{
    dragging = false;
    if (event->button() == Qt::LeftButton) {
        // Sent for every left release, also at the end of a drag. The margin of 0 then docks only
        // a sprite that touches or crosses an edge.
        emit SpriteClicked();
        dockToEdge(0);
    }
    QMainWindow::mouseReleaseEvent(event);
}

void AssistantSprite::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit MouseDoubleClick();
    // The base class passes a double click on to mousePressEvent, so the second press can start a
    // drag as well.
    QMainWindow::mouseDoubleClickEvent(event);
}
