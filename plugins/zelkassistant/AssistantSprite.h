#pragma once
// The floating assistant "ball": a frameless, stays-on-top tool window showing a title or an icon
// and a count badge. It can be dragged, slides mostly out of view when left idle at a screen edge and
// comes back when hovered. It knows nothing of browsers: it raises signals that the plugin turns into
// window operations, and the plugin feeds it the sprite data.
//
// Thread: lives and runs entirely on the service's main thread.

#include "SpriteData.h"

#include <QMainWindow>
#include <QPointer>
#include <QRect>

class QMenu;
class QPropertyAnimation;
class QScreen;
class QTimer;

namespace Ui {
class AssistantSprite;
}

class AssistantSprite : public QMainWindow {
    Q_OBJECT
public:
    explicit AssistantSprite(QWidget* parent = nullptr);
    ~AssistantSprite() override;

    void applySpriteData(const SpriteData& data);
    // Places the tips window (r gives its size) below the sprite, or above it in the lowest third of
    // the sprite's screen; left-aligned, or right-aligned in the rightmost third.
    void computeTipsRect(const QRect& r);

    QRect currentTipsRect() const { return tipsRect; }
    int pollIntervalMs() const;

    // The same placement and slide targets as pure functions of the geometry, in global coordinates:
    // sprite is the sprite's geometry, available and screen those of the sprite's own screen.
    static QRect TipsRectFor(const QRect& sprite, const QSize& tips, const QRect& available);
    static bool DockTarget(const QRect& sprite, const QRect& screen, int margin, QPoint* target);
    static bool UndockTarget(const QRect& sprite, const QRect& screen, QPoint* target);

    // Test hook: the idle timer's interval (0 restores the 1000 ms default), for sprites made after it.
    static void setIdleIntervalForTesting(int ms);

signals:
    void SpriteClicked();
    void SpriteHover(QRect rect, bool hidden);
    // Declared for the plugin's connection; nothing raises it.
    void SpriteCloseTipsView();
    void GetWindowGeometry();
    void QuitApplication();
    void MouseDoubleClick();

public slots:
    void OnLogicalDotsPerInchChanged(qreal dpi);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    bool dockToEdge(int margin);
    bool undockFromEdge();
    void slideTo(const QPoint& target);
    void waitWithEvents(int ms);
    void startIdleTimer();
    void onPollTimeout();
    // The screen the sprite belongs to: the one it docked on while docked, else the one under its
    // centre, else the one its window is on.
    QScreen* spriteScreen() const;

    Ui::AssistantSprite* form = nullptr;
    QMenu* menu = nullptr;
    bool dragEnabled = true;
    bool dragging = false;
    int pressOffsetX = 0;
    int pressOffsetY = 0;
    QTimer* pollTimer = nullptr;
    QRect tipsRect;
    bool quitting = false;
    bool menuEnabled = true;
    QPropertyAnimation* animation = nullptr;
    bool animating = false;
    bool hovered = false;
    int idleTimerId = 0;
    int idleTicks = 0;
    QPointer<QScreen> dockedScreen;
};
