#pragma once
// The page-watermark singleton. Least body until the watermark settings land: no watermark.
// Main thread.

#include <QString>

class WatermarkManager {
public:
    static WatermarkManager *instance();
    static void release();
    bool isEnabled() const;
    QString libraryScript() const { return QString(); }
    QString script() const { return QString(); }
};
