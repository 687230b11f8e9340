#pragma once
// The dock in which a page shows its developer tools: docked at the page's left, right or bottom
// edge, or floating as a window of its own (normal or maximised on its screen), with its own title
// bar and docking menu. It remembers its placement in the settings group "devTools" so that the
// next tools open where the last ones were. Owned by its page. Main thread.

#include <QDockWidget>

class QFrame;
class QLineEdit;
class QMainWindow;
class QMenu;
class QToolButton;

class Kv_Widget_PageDock : public QDockWidget {
    Q_OBJECT
public:
    // |parent| defaults to |owner|.
    explicit Kv_Widget_PageDock(QMainWindow* owner, QWidget* parent = nullptr);
    ~Kv_Widget_PageDock() override;

    void setTitle(const QString& title);
    // 0 floats the dock; 1 (left), 2 (right) or 8 (bottom) docks it in the owner.
    void setDockArea(Qt::DockWidgetArea area);
    // The last docked area (0 while it has never been docked).
    Qt::DockWidgetArea lastDockArea() const { return Qt::DockWidgetArea(area); }
    bool isMaximizedFloating() const { return maximized; }

    // Closed through its own close button (or a window-manager close), not shown again since.
    bool closedByUser() const { return closedByUser_; }
    // Closes it on the browser's behalf (not counted as the user's close).
    void closeDock();

signals:
    void onClosing();
    void onClosed();

public slots:
    void showMaximized();
    void showNormal();
    void showMinimized();
    void showFullScreen();
    bool close();
    void OnDockLocationChanged(Qt::DockWidgetArea area);
    void OnFeaturesChanged(QDockWidget::DockWidgetFeatures features);
    void OnTopLevelChanged(bool topLevel);
    void OnAllowedAreasChanged(Qt::DockWidgetAreas allowedAreas);
    void OnVisibilityChanged(bool visible);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildTitleBar();
    void updateMaxButton();
    QRect enlargedScreenGeometry() const;
    void onDockingTarget(int target);
    void toggleFloatingMaximised();

    QMainWindow* owner;
    int area = 0;
    bool maximized = false;
    QMenu* menu = nullptr;
    QToolButton* menuButton = nullptr;
    QToolButton* maxButton = nullptr;
    QLineEdit* titleEdit = nullptr;
    QFrame* titleBar = nullptr;
    bool placed = false;
    bool titlePressed = false;
    bool closedByUser_ = false;
    bool closingFromCode_ = false;
};
