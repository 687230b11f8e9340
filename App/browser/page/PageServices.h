#pragma once
// What a page asks of the browser's stores and managers (IE white list, per-site zoom, favicon
// index, history titles, the list of pages kept for their downloads, outside schemes, usage
// report, find-bar anchor). The browser fills in what it has at start-up; a hook left empty
// answers "nothing" (not listed, no zoom, no title, ...). Main thread.

#include <QPoint>
#include <QString>

#include <functional>
#include <string>

class Page;
class QWidget;

struct PageServices {
    std::function<bool(const QString& url)> isInIeWhiteList;
    std::function<double(const QString& url)> siteZoom;
    std::function<void(const QString& url, double factor)> setSiteZoom;
    std::function<void(const QString& url, const QString& iconPath)> recordFavicon;
    // The icon file the favicon index holds for an address's host; empty when none.
    std::function<QString(const QString& url)> favicon;
    std::function<QString(const QString& url)> historyTitle;
    std::function<void(Page* page)> holdPageForDownload;
    std::function<void(Page* page)> dropPageForDownload;
    // An address of an outside application; true when it was taken care of.
    std::function<bool(const QString& url, Page* page)> openExternalUrl;
    std::function<void(const QString& host, int kernelType)> reportPageOpen;
    // A new tab asked for by a page that is a window of its own (no tabs to put it in).
    std::function<void(const std::string& url, bool activate)> openPageInMainWindow;
    // The main window's find-bar anchor for a page's top-level window; false when the window is
    // not a main window.
    std::function<bool(QWidget* topLevel, QPoint* anchor)> findBarAnchor;
    // The page watermark: whether pages take it, the library that defines __svgWM (put in at
    // document creation) and the call that draws it (run at load end).
    std::function<bool()> watermarkEnabled;
    std::function<QString()> watermarkLibrary;
    std::function<QString()> watermarkScript;

    static PageServices& get();
};
