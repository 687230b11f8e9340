/*
 * Gives a page the window delegate it needs and ignores what the page reports, except the end of a
 * load, which raises a flag for the test to poll. Nothing here lowers the flag, so a test that
 * loads again clears it first.
 */
#pragma once
// The window side of a page for tests and benchmarks that only wait for the page to load.

#include "RootPage.h"

class LoadWatchingWindow : public RootPage::Delegate {
public:
    void OnPageClosed(RootPage*) override {}
    void ClosePage(RootPage*) override {}
    void OnPageDestroyed(RootPage*) override {}
    void OnPageCreated(RootPage*) override {}
    void SetCurrentPage(RootPage*) override {}
    void OnPageClosing(RootPage*) override {}
    void OnPageTitleChanged(RootPage*, const QString&) override {}
    void OnPageStatusMessage(const QString&) override {}
    void OnPageCreateNewTab(const std::string&, bool) override {}
    void OnNotifyCreatePage(CefWindowInfo&, CefRefPtr<CefClient>&, CefBrowserSettings&, bool*) override {}
    void OnPageLoadEnd(RootPage*) override { loaded = true; }
    void OnPageBeforeDownload(DownLoadItemInfo, const std::string&, CefRefPtr<CefBeforeDownloadCallback>&) override {}
    void OnPageDownloadUpdated(DownLoadItemInfo, CefRefPtr<CefDownloadItemCallback>&) override {}
    // Pages that share one window share this flag; it does not tell which of them has loaded.
    bool loaded = false;
};
