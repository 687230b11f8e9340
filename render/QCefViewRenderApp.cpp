/*
 * Hands each render-process event to the delegates and then does the application's own part. That
 * part is a message to the browser when a context ends or the focus moves, and the answers to two
 * DOM requests. The focus report rests on a walk through the document that finds the next editable
 * input field. For browser messages, TakesWithoutWaiting tells beforehand whether
 * OnProcessMessageReceived could wait, so the two must agree on which names are answered here.
 */
#include "QCefViewRenderApp.h"

#include "DomVisit.h"
#include "QCefViewDefaultRenderDelegate.h"

namespace {

// The node must not be null. The height test leaves out password fields that take up no room on
// the page.
bool isPasswordField(CefRefPtr<CefDOMNode> node)
{
    return node->GetElementTagName() == "INPUT" && node->GetElementAttribute("type") == "password"
           && node->GetElementBounds().height >= 1 && node->IsEditable();
}

bool isEditableInput(CefRefPtr<CefDOMNode> node)
{
    return node->GetElementTagName() == "INPUT" && node->IsEditable();
}

// The next editable input field after |node| in document order, or none.
CefRefPtr<CefDOMNode> nextEditableInput(CefRefPtr<CefDOMNode> node)
{
    // Each round moves to the next leaf: the next sibling, or that of the nearest ancestor that
    // has one, then down through first children. In <div><input A></div><div><b>x</b><input
    // B></div>, from A it climbs to the first div, crosses to the second, goes down to the text x,
    // then climbs to b and reaches B. Testing leaves alone is enough, as an HTML input has no
    // content.
    CefRefPtr<CefDOMNode> current = node;
    while (current) {
        CefRefPtr<CefDOMNode> next = current->GetNextSibling();
        CefRefPtr<CefDOMNode> up = current;
        while (!next) {
            up = up->GetParent();
            // Above the root there is nothing left to cross to: the document has ended.
            if (!up)
                return nullptr;
            next = up->GetNextSibling();
        }
        while (next->HasChildren())
            next = next->GetFirstChild();
        if (isEditableInput(next))
            return next;
        current = next;
    }
    return nullptr;
}

} // namespace

// The interface's own bodies do nothing.
void QCefViewRenderApp::RenderDelegate::OnWebKitInitialized(CefRefPtr<QCefViewRenderApp>) {}
void QCefViewRenderApp::RenderDelegate::OnBrowserCreated(CefRefPtr<QCefViewRenderApp>, CefRefPtr<CefBrowser>,
                                                          CefRefPtr<CefDictionaryValue>) {}
void QCefViewRenderApp::RenderDelegate::OnBrowserDestroyed(CefRefPtr<QCefViewRenderApp>, CefRefPtr<CefBrowser>) {}
CefRefPtr<CefLoadHandler> QCefViewRenderApp::RenderDelegate::GetLoadHandler(CefRefPtr<QCefViewRenderApp>)
{
    // Null lets the application go on to ask the next delegate.
    return nullptr;
}
void QCefViewRenderApp::RenderDelegate::OnContextCreated(CefRefPtr<QCefViewRenderApp>, CefRefPtr<CefBrowser>,
                                                          CefRefPtr<CefFrame>, CefRefPtr<CefV8Context>) {}
void QCefViewRenderApp::RenderDelegate::OnContextReleased(CefRefPtr<QCefViewRenderApp>, CefRefPtr<CefBrowser>,
                                                           CefRefPtr<CefFrame>, CefRefPtr<CefV8Context>) {}
void QCefViewRenderApp::RenderDelegate::OnUncaughtException(CefRefPtr<QCefViewRenderApp>, CefRefPtr<CefBrowser>,
                                                             CefRefPtr<CefFrame>, CefRefPtr<CefV8Context>,
                                                             CefRefPtr<CefV8Exception>, CefRefPtr<CefV8StackTrace>) {}
void QCefViewRenderApp::RenderDelegate::OnFocusedNodeChanged(CefRefPtr<QCefViewRenderApp>, CefRefPtr<CefBrowser>,
                                                              CefRefPtr<CefFrame>, CefRefPtr<CefDOMNode>) {}
bool QCefViewRenderApp::RenderDelegate::OnProcessMessageReceived(CefRefPtr<QCefViewRenderApp>, CefRefPtr<CefBrowser>,
                                                                  CefRefPtr<CefFrame>, CefProcessId,
                                                                  CefRefPtr<CefProcessMessage>)
{
    // False passes the message on to the next delegate.
    return false;
}

bool QCefViewRenderApp::RenderDelegate::TakesWithoutWaiting(CefRefPtr<QCefViewRenderApp>, CefRefPtr<CefBrowser>,
                                                             CefRefPtr<CefFrame>, CefRefPtr<CefProcessMessage>)
{
    // The cautious answer: a delegate that does not override this makes the application report
    // that the message may wait.
    return false;
}

QCefViewRenderApp::QCefViewRenderApp()
{
    // Runs before any event can arrive, so the handlers find the set already filled.
    QCefViewDefaultRenderDelegate::CreateRenderDelegate(delegates_);
}

QCefViewRenderApp::~QCefViewRenderApp() = default;

void QCefViewRenderApp::OnWebKitInitialized()
{
    for (const auto &d : delegates_)
        d->OnWebKitInitialized(this);
}

void QCefViewRenderApp::OnBrowserCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDictionaryValue> extra_info)
{
    for (const auto &d : delegates_)
        d->OnBrowserCreated(this, browser, extra_info);
}

void QCefViewRenderApp::OnBrowserDestroyed(CefRefPtr<CefBrowser> browser)
{
    for (const auto &d : delegates_)
        d->OnBrowserDestroyed(this, browser);
}

CefRefPtr<CefLoadHandler> QCefViewRenderApp::GetLoadHandler()
{
    // The first delegate with a handler wins. The set is ordered by pointer, so with several
    // candidates the choice does not follow the order in which they were added.
    for (const auto &d : delegates_)
        if (CefRefPtr<CefLoadHandler> h = d->GetLoadHandler(this))
            return h;
    return nullptr;
}

void QCefViewRenderApp::OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                         CefRefPtr<CefV8Context> context)
{
    for (const auto &d : delegates_)
        d->OnContextCreated(this, browser, frame, context);
}

void QCefViewRenderApp::OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                          CefRefPtr<CefV8Context> context)
{
    // The delegates let go of the context first; the browser is told afterwards.
    for (const auto &d : delegates_)
        d->OnContextReleased(this, browser, frame, context);
    // The message travels through the frame, so without one there is nothing to send it with.
    if (!frame)
        return;
    // The browser takes this as the end of the frame's page.
    CefRefPtr<CefProcessMessage> msg = CefProcessMessage::Create("QCefClient#InvokeMethodNotify");
    msg->GetArgumentList()->SetString(0, "frameContexReleased");
    frame->SendProcessMessage(PID_BROWSER, msg);
}

void QCefViewRenderApp::OnUncaughtException(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                            CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Exception> exception,
                                            CefRefPtr<CefV8StackTrace> stackTrace)
{
    for (const auto &d : delegates_)
        d->OnUncaughtException(this, browser, frame, context, exception, stackTrace);
}

void QCefViewRenderApp::OnFocusedNodeChanged(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                             CefRefPtr<CefDOMNode> node)
{
    for (const auto &d : delegates_)
        d->OnFocusedNodeChanged(this, browser, frame, node);
    if (!frame)
        return;

    // First flag: the focus is in a password field. Second: the focus is in the input field
    // just before a password field, where a log-in form has its user name.
    bool inPassword = false;
    // In a form with a user name field followed by a password field, focus on the first sends
    // (false, true), on the second (true, false), and on a link or on nothing (false, false). Both
    // are never true together.
    bool beforePassword = false;
    if (node) {
        inPassword = isPasswordField(node);
        // A password field is an editable input as well, so it has to be ruled out before looking
        // ahead.
        if (!inPassword && isEditableInput(node)) {
            CefRefPtr<CefDOMNode> next = nextEditableInput(node);
            // The last input field of the document: the focus has left any password field, so
            // the browser hears false, false rather than keeping a stale state.
            if (next)
                beforePassword = next->GetElementAttribute("type") == "password" && next->GetElementBounds().height >= 1;
        }
    }
    // Sent for every focus change with a frame, even when both flags are false, as that is how the
    // browser learns that the focus has left.
    CefRefPtr<CefProcessMessage> msg = CefProcessMessage::Create("elementFocusChanged");
    msg->GetArgumentList()->SetBool(0, inPassword);
    msg->GetArgumentList()->SetBool(1, beforePassword);
    frame->SendProcessMessage(PID_BROWSER, msg);
}

bool QCefViewRenderApp::TakesWithoutWaiting(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                            CefRefPtr<CefProcessMessage> message)
{
    // The DOM requests below are answered here, after the delegates.
    if (!message || message->GetName() == "DomVisist" || message->GetName() == "gGetSelectionText")
        return false;
    // One delegate that may wait is enough for a no, because OnProcessMessageReceived can call any
    // of them.
    for (const auto &d : delegates_)
        if (!d->TakesWithoutWaiting(this, browser, frame, message))
            return false;
    // With no delegates the loop has asked nobody, so the answer is false rather than an unproved
    // true.
    return !delegates_.empty();
}

bool QCefViewRenderApp::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                                 CefProcessId source_process, CefRefPtr<CefProcessMessage> message)
{
    bool handled = false;
    // Stops at the first delegate that takes the message. The two DOM requests below are looked at
    // in either case.
    for (const auto &d : delegates_) {
        if (d->OnProcessMessageReceived(this, browser, frame, source_process, message)) {
            handled = true;
            break;
        }
    }
    if (!message)
        return handled;

    const CefString name = message->GetName();
    if (name == "DomVisist") {
        CefRefPtr<CefListValue> args = message->GetArgumentList();
        // A first argument that is absent or not an integer gives mode 0.
        const int mode = args && args->GetType(0) == VTYPE_INT ? args->GetInt(0) : 0;
        // The visit goes to the browser's main frame, whichever frame the message came through.
        CefRefPtr<CefFrame> main = browser ? browser->GetMainFrame() : nullptr;
        if (main)
            main->VisitDOM(new DomVisit(browser, mode));
        return true;
    }
    if (name == "gGetSelectionText" && frame) {
        // Held in a reference here because the text is read from the visitor after VisitDOM
        // returns; the visit must have run by then.
        CefRefPtr<DomVisit> visit = new DomVisit(browser, DomVisit::SelectionText);
        frame->VisitDOM(visit.get());
        CefRefPtr<CefProcessMessage> reply = CefProcessMessage::Create("gSelectionText");
        reply->GetArgumentList()->SetString(0, visit->GetSelectionText());
        frame->SendProcessMessage(PID_BROWSER, reply);
    }
    return handled;
}
