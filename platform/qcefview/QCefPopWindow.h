#pragma once
// A top-level window around one view, for pop-ups nobody else placed and for developer tools.

#include "QCefView.h"

class RootWindow;

class QCefPopWindow : public QWidget {
    Q_OBJECT
public:
    QCefPopWindow(const QRect &rect, RootWindow *rootWindow, QWidget *parent = nullptr);
    // Takes the pop-up page that |windowInfo| carries into this window's view (not shown).
    void adopt(CefWindowInfo &windowInfo);
    // The same, in the form a root window asks for it when it hosts a pop-up here.
    void GetPopupConfig(bool usesPopWindow, CefWindowInfo &windowInfo, CefRefPtr<CefClient> &client,
                        CefBrowserSettings &settings);
    // A window of its own for a pop-up page nobody placed: shown, deleted when closed.
    static QCefPopWindow *showAdopted(CefWindowInfo &windowInfo);
    QCefView *view() const { return view_; }
    CefRefPtr<CefBrowser> GetBrowser() const { return view_ ? view_->GetBrowser() : nullptr; }
    RootWindow *rootWindow() const { return root_; }

private:
    RootWindow *root_;
    QCefView *view_ = nullptr;
};
