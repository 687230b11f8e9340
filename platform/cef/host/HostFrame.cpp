/*
 * Carries messages and page events between threads by queueing closures on the render host's main
 * thread. A frame's SendProcessMessage or ExecuteJavaScript goes through its browser to the shared
 * HostLink, whose mutex guards the host pointer, the count of pending posts and the open batch of
 * page events. That count lets the main thread handle work at once only when nothing earlier is
 * still queued, which keeps the order. The browser and frame objects guard their own tables and
 * state with separate mutexes.
 */
#include "HostFrame.h"

#include "RenderHost.h"

#include <atomic>

quint64 HostFrame::nextDocument()
{
    // Starts at 1, which leaves 0 free for RenderHost::documentOf to mean that there is no
    // document.
    static std::atomic<quint64> next{1};
    return next++;
}

void HostLink::detach()
{
    QMutexLocker lock(&mutex_);
    host_ = nullptr;
    // Waiters in toBrowserAndWait wake, find host_ null and return; without this they would block
    // for ever.
    released_.wakeAll();
}

void HostLink::toBrowserAndWait(CefRefPtr<CefFrame> frame, CefRefPtr<CefProcessMessage> message)
{
    QMutexLocker lock(&mutex_);
    if (!host_)
        return;
    // Tickets tell earlier waits from later ones. If tickets 1 and 2 are waiting, a release sets
    // releasedTickets_ to 2 and frees both, while a call made afterwards gets 3 and waits for the
    // next release. The loop also covers spurious wake-ups. Not for the main thread, which has to
    // run the post.
    const quint64 ticket = ++waitTickets_;
    postLocked([frame, message](RenderHost *h) { h->deliverToBrowser(frame, message); });
    while (host_ && releasedTickets_ < ticket)
        released_.wait(&mutex_);
}

void HostLink::releaseWaiters()
{
    QMutexLocker lock(&mutex_);
    releasedTickets_ = waitTickets_;
    released_.wakeAll();
}

void HostLink::post(std::function<void(RenderHost *)> fn)
{
    QMutexLocker lock(&mutex_);
    postLocked(std::move(fn));
}

// Call with mutex_ held; it is not recursive, so code that already holds it must use this instead
// of post.
void HostLink::postLocked(std::function<void(RenderHost *)> fn)
{
    if (!host_)
        return;
    // Closes the open batch, so page events made after this post go into a new one queued behind
    // it.
    openEvents_.reset();
    RenderHost *host = host_;
    ++posted_;
    // Queued on the host itself: dropped by Qt if the host is deleted before it runs (the host
    // owns this link).
    QMetaObject::invokeMethod(
        host,
        [this, host, fn] {
            {
                // The lock ends before fn runs, because fn may use this link again and would
                // deadlock on the mutex. Counting down first means posted_ covers only the work
                // still queued behind fn.
                QMutexLocker lock(&mutex_);
                --posted_;
            }
            fn(host);
        },
        Qt::QueuedConnection);
}

HostLink::PageEvents HostLink::takeEventsIfFirst()
{
    PageEvents taken;
    QMutexLocker lock(&mutex_);
    // With a batch open and one post pending, that post is the batch itself. Its closure still
    // runs later but finds the vector empty; with two pending, something else comes first and
    // nothing is taken.
    if (openEvents_ && posted_ == 1) {
        taken.swap(*openEvents_);
        openEvents_.reset();
    }
    return taken;
}

void HostLink::toBrowser(CefRefPtr<CefFrame> frame, CefRefPtr<CefProcessMessage> message)
{
    QMutexLocker lock(&mutex_);
    // Only the thread that called holdForBrowser is held back; messages from other threads are
    // posted as usual.
    if (holder_ && holder_ == QThread::currentThreadId()) {
        held_.emplace_back(std::move(frame), std::move(message));
        return;
    }
    postLocked([frame, message](RenderHost *h) { h->deliverToBrowser(frame, message); });
}

void HostLink::holdForBrowser()
{
    QMutexLocker lock(&mutex_);
    holder_ = QThread::currentThreadId();
}

HostLink::BrowserMessages HostLink::endHolding(const AtOnceFilter &atOnce)
{
    BrowserMessages held;
    QMutexLocker lock(&mutex_);
    holder_ = nullptr;
    held.swap(held_);
    if (held.empty())
        return held;
    // Decided under the lock: nothing posted meanwhile can come before these.
    bool now = host_ && posted_ == 0 && atOnce;
    // One refusal sends the whole group through the queue: if the filter declines the second of
    // three messages, all three are posted, since delivering the first and third now would break
    // their order.
    for (const auto &m : held)
        now = now && atOnce(m.first, m.second);
    if (now)
        return held;
    for (const auto &m : held) {
        CefRefPtr<CefFrame> frame = m.first;
        CefRefPtr<CefProcessMessage> message = m.second;
        postLocked([frame, message](RenderHost *h) { h->deliverToBrowser(frame, message); });
    }
    return BrowserMessages();
}

void HostLink::toRenderer(CefRefPtr<CefFrame> frame, CefRefPtr<CefProcessMessage> message)
{
    // Passes the id, not the frame, so the target is looked up on delivery; a null frame becomes
    // 0, which sendProcessMessage takes as the main frame.
    post([frame, message](RenderHost *h) { h->sendProcessMessage(frame ? frame->GetIdentifier() : 0, message); });
}

void HostLink::pageEvent(int64_t frameId, const QJsonObject &event)
{
    QMutexLocker lock(&mutex_);
    if (openEvents_) {
        openEvents_->emplace_back(frameId, event);
        return;
    }
    auto events = std::make_shared<PageEvents>();
    events->emplace_back(frameId, event);
    postLocked([this, events](RenderHost *h) {
        // The host owns this link and is still there: posts to a host that is gone are dropped.
        PageEvents taken;
        {
            QMutexLocker lock(&mutex_);
            taken.swap(*events);
            // If another post came in between, openEvents_ may already be a newer batch, which
            // must stay open.
            if (openEvents_ == events)
                openEvents_.reset();
        }
        h->queuePageEvents(taken);
    });
    // Set after postLocked, which clears openEvents_ for whatever it posts.
    openEvents_ = events;
}

CefRefPtr<CefFrame> HostBrowser::GetMainFrame()
{
    QMutexLocker lock(&mutex_);
    // Before a main frame is added, mainId_ is 0; frame ids start at 1, so the lookup gives null.
    auto it = frames_.find(mainId_);
    return it == frames_.end() ? nullptr : it->second.get();
}

CefRefPtr<CefFrame> HostBrowser::GetFrame(int64_t identifier)
{
    QMutexLocker lock(&mutex_);
    auto it = frames_.find(identifier);
    return it == frames_.end() ? nullptr : it->second.get();
}

void HostBrowser::GetFrameIdentifiers(std::vector<int64_t> &identifiers)
{
    QMutexLocker lock(&mutex_);
    // Appends to the caller's vector without clearing it.
    for (const auto &f : frames_)
        identifiers.push_back(f.first);
}

void HostBrowser::GetFrameNames(std::vector<CefString> &names)
{
    QMutexLocker lock(&mutex_);
    for (const auto &f : frames_)
        names.push_back(f.second->GetName());
}

void HostBrowser::addFrame(CefRefPtr<HostFrame> frame)
{
    QMutexLocker lock(&mutex_);
    // A new main document reuses its predecessor's id and so replaces it here.
    frames_[frame->GetIdentifier()] = frame;
    if (frame->IsMain())
        mainId_ = frame->GetIdentifier();
}

void HostBrowser::removeFrame(int64_t id)
{
    // Declared before the lock so that it is destroyed after it: a frame whose last reference this
    // is gets deleted with the mutex free.
    CefRefPtr<HostFrame> gone;
    QMutexLocker lock(&mutex_);
    auto it = frames_.find(id);
    if (it != frames_.end()) {
        gone = it->second;
        frames_.erase(it);
    }
}

void HostBrowser::clearFrames()
{
    // Frames and browser hold references to each other; emptying the map breaks that cycle. As in
    // removeFrame, the frames are let go after the unlock.
    std::map<int64_t, CefRefPtr<HostFrame>> gone;
    QMutexLocker lock(&mutex_);
    gone.swap(frames_);
}

std::vector<CefRefPtr<HostFrame>> HostBrowser::frames()
{
    QMutexLocker lock(&mutex_);
    // A copy, so the caller can walk the frames without the lock while others are added or
    // removed.
    std::vector<CefRefPtr<HostFrame>> out;
    for (const auto &f : frames_)
        out.push_back(f.second);
    return out;
}

bool HostFrame::IsValid()
{
    QMutexLocker lock(&mutex_);
    return !gone_;
}

void HostFrame::markGone()
{
    {
        QMutexLocker lock(&mutex_);
        gone_ = true;
    }
    // Outside the lock because context_ is used on the render thread only, where this must run.
    context_ = nullptr;
}

CefRefPtr<CefFrame> HostFrame::GetParent()
{
    // Sub-frames are not told their parent across origins; the main frame stands in.
    return main_ ? nullptr : browser_->GetMainFrame();
}

CefRefPtr<CefV8Context> HostFrame::GetV8Context() { return context_; }

void HostFrame::setSnapshot(std::shared_ptr<const DomSnapshot> snapshot)
{
    QMutexLocker lock(&mutex_);
    snapshot_ = std::move(snapshot);
}

std::shared_ptr<const DomSnapshot> HostFrame::snapshot()
{
    QMutexLocker lock(&mutex_);
    return snapshot_;
}

void HostFrame::VisitDOM(CefRefPtr<CefDOMVisitor> visitor)
{
    if (!visitor)
        return;
    // Held for the whole visit, so the visitor sees one consistent document even if the main
    // thread sets a newer snapshot meanwhile.
    std::shared_ptr<const DomSnapshot> snap = snapshot();
    if (!snap)
        snap = DomSnapshot::fromJson(QJsonObject());
    visitor->Visit(new CefDOMDocument(snap));
}

void HostFrame::ExecuteJavaScript(const CefString &code, const CefString &, int)
{
    // Queued as a page event, so it keeps its place among function calls to the page and returns
    // before the code runs. The script address and start line are not used.
    browser_->link()->pageEvent(id_, QJsonObject{{"k", "js"}, {"code", code.toQString()}});
}

void HostFrame::SendProcessMessage(CefProcessId target_process, CefRefPtr<CefProcessMessage> message)
{
    if (!message)
        return;
    // Tested first, since a waiting message must block the caller until the browser side releases
    // it; the names count only for messages to the browser.
    if (target_process == PID_BROWSER && RenderHost::isWaitingMessage(message->GetName().toQString()))
        browser_->link()->toBrowserAndWait(this, message);
    else if (target_process == PID_BROWSER)
        browser_->link()->toBrowser(this, message);
    else
        browser_->link()->toRenderer(this, message);
}
