#pragma once
// The tab bar of a browser window: tabs drawn by Kv_TabbarShapeStyle (favicon, fading title, a
// loading arc while the tab's page loads), a context menu and hover requests for a tab preview.
// Owned by the window's tab widget; GUI thread.
#include <QPoint>
#include <QSet>
#include <QTabBar>
#include <QTimer>

class Kv_TabbarShapeStyle;
class QAction;
class QMenu;

class Kv_Control_TabBar : public QTabBar {
    Q_OBJECT
public:
    enum ContextMenuActionType {
        NewTab = 1,
        Reload = 2,
        CloseTab = 3,
        CloseOthers = 4,
        CloseRight = 5,
    };
    Q_ENUM(ContextMenuActionType)

    explicit Kv_Control_TabBar(bool isInprivate, QWidget* parent = nullptr);
    ~Kv_Control_TabBar() override;

    void setScale(double xRatio, double yRatio);
    // The tab's icon and its loading flag (the tab data).
    void setTabState(int index, const QIcon& icon, bool loading);
    void loadingAngles(int& angle, int& span) const;

    // The one timer that repaints the loading arcs of all loading tabs (tests read it).
    const QTimer* arcRepaintTimer() const { return &arcRepaint; }

signals:
    void contextMenuActionTriggered(int index, Kv_Control_TabBar::ContextMenuActionType type);
    void showPreview(QPoint g_pos, int index);

public slots:
    void onContextMenuActionTriggered();

protected:
    bool event(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    QSize tabSizeHint(int index) const override;
    QSize minimumTabSizeHint(int index) const override;
    void tabInserted(int index) override;
    void tabRemoved(int index) override;

private:
    void onLoadingIconPainted(const QRect& rect);
    void repaintLoadingArcs();
    void resizeCloseButtons();

    int isInprivate;
    Kv_TabbarShapeStyle* style;
    QMenu* menu;
    QAction *newTabAction, *reloadAction, *closeTabAction, *closeRightAction, *closeOthersAction;
    QPoint menuPos;
    int hoverTimerId = 0;
    QTimer loadingTimer;
    int loadingAngle = 0;
    int loadingSpan = 4320;
    double xRatio = 1.0, yRatio = 1.0;
    // Arc rectangles painted since the last repaint tick; one single-shot timer serves them all.
    QTimer arcRepaint;
    QRegion arcDirty;
};
