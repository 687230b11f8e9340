#pragma once
// The QMainWindow base of the browser window: no system title bar, yet resize borders, dragging by
// the caption the subclass draws, maximising by a double click on it, a one-pixel painted frame and
// a signal when the screen's dots per inch change. On X11 the window manager moves and resizes it
// (QWindow::startSystemMove/startSystemResize); without one it is moved and resized by hand.
// Main thread.

#include <QMainWindow>
#include <QMargins>
#include <QPointer>

class QWindow;

namespace kv::frameless {
class DpiWatcher;
}

class CFramelessWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit CFramelessWindow(QWidget* parent = nullptr);
    ~CFramelessWindow() override;

    // The colour the last frame paint chose; the tab bar draws with it.
    static QColor frameColor;

    virtual bool isDarkStyle();
    // The margin a maximised window keeps at its edges; 0 when not maximised or when the work area
    // is the whole screen.
    virtual void setMaximizedMargin(const int& margin);
    // Whether a point in window coordinates lies on the draggable caption.
    virtual bool isInTitleBar(const QPoint& pos);

    void setContentsMargins(const QMargins& margins);
    void setContentsMargins(int left, int top, int right, int bottom);
    QMargins contentsMargins() const;

    // 0 resize border width, 1 resize border height, 2 title bar height (see FramelessSupport).
    static double borderMetric(QWindow* window, int which, bool dpiAware, bool forceSystem);
    static bool isWorkAreaFullScreen(QRect* workArea = nullptr);
    bool isInTopResizeStrip(const QPoint& globalPos);

    int resizeBorderWidth() const { return resizeBorder; }
    double dpiScaleAtConstruction() const { return dpiScale; }
    double lastMonitorScale() const { return monitorScale; }

signals:
    // Never emitted here: there is no window-system colouring to follow. Kept for its listeners.
    void DwmCompsitionChanged();
    void dpiChanged(int xdpi, int ydpi);

public slots:
    void showFullScreen();

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    QMargins defaultMargins;
    QMargins win7Borders;
    int resizeBorder;
    QMargins userMargins;
    bool pressInTopStrip = false;
    QPoint pressPos;
    bool topResizeStarted = false;
    bool captionDragArmed = false;
    bool dragFromMaximized = false;
    double monitorScale = 0;
    float dpiScale;

private:
    void watchWindowHandle();
    // The border test at a global point, with the window's current resizability.
    int edgeHit(const QPoint& globalPos) const;
    bool startManual(int mode, Qt::Edges edges, const QPoint& globalPos);
    bool continueManual(const QPoint& globalPos);

    QPointer<QWindow> watchedHandle_;
    kv::frameless::DpiWatcher* dpiWatcher_ = nullptr;
    bool edgeCursorSet_ = false;
    // A move or resize done by hand because no window manager took it.
    enum { NoManual, ManualMove, ManualResize };
    int manual_ = NoManual;
    Qt::Edges manualEdges_;
    QPoint manualStart_;
    QRect manualGeometry_;
    QPoint manualFramePos_;
};
