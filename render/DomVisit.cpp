/*
 * Inspects one document in the way fixed by the mode given at construction. The header mode sends
 * its findings to the browser process as a message, while the focus and selection modes leave
 * theirs in members for the getters to read after the visit.
 */
#include "DomVisit.h"

#include <QDebug>

DomVisit::DomVisit(CefRefPtr<CefBrowser> browser, int mode) : browser_(browser), mode_(mode) {}

void DomVisit::Visit(CefRefPtr<CefDOMDocument> document)
{
    qDebug() << "DomVisit::Visit";
    if (!document)
        return;
    switch (mode_) {
    case HeaderMeta:
        NotifyHeaderMeta(document->GetHead());
        break;
    case FocusedElementRect: {
        // Cleared first, so that a document without a focused element yields an empty rectangle.
        elementRect_ = CefRect();
        if (CefRefPtr<CefDOMNode> focused = document->GetFocusedNode())
            elementRect_ = focused->GetElementBounds();
        break;
    }
    case SelectionText:
        selectionText_.clear();
        selectionText_ = document->GetSelectionAsText().toQString();
        break;
    default:
        break;
    }
}

void DomVisit::NotifyHeaderMeta(CefRefPtr<CefDOMNode> head)
{
    if (!head)
        return;
    static const char *const kAttributes[] = {"http-equiv", "name", "scheme", "content", "charset"};
    CefRefPtr<CefDictionaryValue> report = CefDictionaryValue::Create();

    // The head's first child is not examined: the walk starts at its next sibling.
    CefRefPtr<CefDOMNode> first = head->GetFirstChild();
    for (CefRefPtr<CefDOMNode> node = first ? first->GetNextSibling() : nullptr; node; node = node->GetNextSibling()) {
        // The name is compared in upper case, as HTML documents report it. A META without
        // attributes is skipped.
        if (node->GetName() != "META" || node->GetType() != DOM_NODE_TYPE_ELEMENT || !node->HasElementAttributes())
            continue;
        CefRefPtr<CefDictionaryValue> attrs = CefDictionaryValue::Create();
        // Attributes the element lacks get no key, so the receiver can tell a missing one from an
        // empty one.
        for (const char *attr : kAttributes)
            if (node->HasElementAttribute(attr))
                attrs->SetString(attr, node->GetElementAttribute(attr));
        // A later META element replaces what an earlier one stored.
        report->SetDictionary(node->GetName(), attrs);
    }

    CefRefPtr<CefFrame> main = browser_ ? browser_->GetMainFrame() : nullptr;
    if (!main)
        return;
    // Sent even when no META matched, with an empty dictionary, and through the main frame
    // whichever frame was visited.
    CefRefPtr<CefProcessMessage> msg = CefProcessMessage::Create("DomVisistHeaderNotify");
    msg->GetArgumentList()->SetDictionary(0, report);
    main->SendProcessMessage(PID_BROWSER, msg);
}
