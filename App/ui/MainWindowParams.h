#pragma once
// What a root window hands to the main window it creates.

#include <QString>
#include <QStringList>

#include <string>

// The part of the root window's configuration meant for pages: handed unchanged to the pages
// opened from the window's own URL; the window never reads it.
struct PageExtras {
    std::string first;
    std::string second;
    int *windowId = nullptr;
};

struct MainWindowParams {
    QString url;            // start URL (may be empty)
    bool openUrl = true;    // open url instead of reopening the previous run's pages
    int kernelType = 0;     // 0 Chromium engine, 1 IE engine
    bool inPrivate = false;
    QStringList urls;       // further start URLs, one tab each
    PageExtras pageExtras;
};
