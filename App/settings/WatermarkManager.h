#pragma once
// The page watermark: holds the stored WatermarkParameter and the two scripts pages run at a
// main-frame load (the library that defines __svgWM, and the call that draws the tile). One per
// process, created on first use (any thread may ask for it); everything else on the main thread.

#include "WatermarkParameter.h"

#include <QByteArray>
#include <QObject>

class WatermarkManager : public QObject {
    Q_OBJECT
public:
    static WatermarkManager *instance();
    static void release();

    bool isEnabled() const;
    // The page library, read from the resources on every call.
    QByteArray libraryScript() const;
    // The call script, "__svgWM({base64SVG: '...'})".
    QByteArray script();
    const WatermarkParameter &parameter() const { return parameter_; }
    // Stores a changed parameter (keeping the stored background), rebuilds the call script and
    // tells the windows; an equal parameter changes nothing.
    void setParameter(const WatermarkParameter &p);
    // Hands the switch to every window and page; pages apply it at their next load.
    void notifyWindows(bool enabled);

signals:
    // After notifyWindows handed |enabled| to the windows.
    void windowsNotified(bool enabled);

private:
    WatermarkManager();
    ~WatermarkManager() override;
    void rebuildScript();

    QByteArray script_;
    WatermarkParameter parameter_;
};
