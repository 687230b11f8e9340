#pragma once
// The capturer's picture of the monitors: follows screens being added and removed, logs each
// screen, and keeps the size of the whole virtual desktop that the region selectors cover (the
// monitors taken as standing side by side). One instance a process, GUI thread only.

#include <QList>
#include <QObject>
#include <QRect>
#include <QSize>

class QScreen;

class DisplayInfo : public QObject {
    Q_OBJECT

public:
    static DisplayInfo &instance();
    ~DisplayInfo() override;

    // The virtual desktop's size; (0, 0) before the first update.
    static QSize maxSize();
    // The application's screens, the primary first.
    static QList<QScreen *> screens();
    // The widths of the geometries added up, the largest height.
    static QSize virtualSize(const QList<QRect> &geometries);

signals:
    // Emitted after maxSize is up to date.
    void changed();
    void added(QScreen *screen);
    void removed(QScreen *screen);

public slots:
    void update();

private:
    DisplayInfo();
};
