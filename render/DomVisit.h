#pragma once
// DOM visitor of the render process. Made for one visit of one frame's document and read right
// after it: mode 0 reports the head's META elements to the browser, mode 2 measures the focused
// element, mode 3 takes the selected text. Render thread.

#include "cef_app.h"

class DomVisit : public CefDOMVisitor {
public:
    enum Mode { HeaderMeta = 0, Nothing = 1, FocusedElementRect = 2, SelectionText = 3 };

    DomVisit(CefRefPtr<CefBrowser> browser, int mode);

    void Visit(CefRefPtr<CefDOMDocument> document) override;
    void NotifyHeaderMeta(CefRefPtr<CefDOMNode> head);
    QString GetSelectionText() const { return selectionText_; }
    CefRect GetElementRect() const { return elementRect_; }

private:
    CefRefPtr<CefBrowser> browser_;
    int mode_;
    CefRect elementRect_;
    QString selectionText_;
    IMPLEMENT_REFCOUNTING(DomVisit);
};
