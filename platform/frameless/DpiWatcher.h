#pragma once
// Reports the dots per inch of a window's screen whenever they change: when the window moves to
// another screen and when its screen's logical dots per inch change. Lives on the main thread with
// the window it watches.

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QWindow>

class QScreen;
class QWindow;

namespace kv::frameless {

class DpiWatcher : public QObject {
    Q_OBJECT
public:
    explicit DpiWatcher(QWindow* window, QObject* parent = nullptr);
    QWindow* window() const { return window_; }

signals:
    // The watched window's screen now has these logical dots per inch.
    void dpiChanged(int xdpi, int ydpi);

private:
    void follow(QScreen* screen, bool report);

    QPointer<QWindow> window_;
    QMetaObject::Connection screenDpi_;
};

} // namespace kv::frameless
