#pragma once
// Browser and frame objects of the render host. Both sides use them: the render thread sends
// through a frame to the browser side, the main thread sends through it to the render side.
// Their state is immutable after creation or guarded by a mutex.

#include "cef_app.h"

#include <QJsonObject>
#include <QThread>
#include <QMutex>
#include <QWaitCondition>

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class RenderHost;
class HostFrame;

// The way back from any thread to one page's host on the main thread. The host detaches it
// when it goes; posts to a detached link are dropped.
class HostLink {
public:
    explicit HostLink(RenderHost *host) : host_(host) {}
    void detach();
    void toBrowser(CefRefPtr<CefFrame> frame, CefRefPtr<CefProcessMessage> message);
    using BrowserMessages = std::vector<std::pair<CefRefPtr<CefFrame>, CefRefPtr<CefProcessMessage>>>;
    using AtOnceFilter = std::function<bool(const CefRefPtr<CefFrame> &, const CefRefPtr<CefProcessMessage> &)>;
    // Main thread, while a page call runs there in the render thread's place: what the call sends
    // to the browser (from this thread) is held until endHolding instead of being posted.
    void holdForBrowser();
    // Ends holding. The held messages are returned, for the caller to deliver now, when nothing
    // posted before them is still to run and |atOnce| takes each of them; else they are posted in
    // the order they were sent and none is returned.
    BrowserMessages endHolding(const AtOnceFilter &atOnce);
    void toRenderer(CefRefPtr<CefFrame> frame, CefRefPtr<CefProcessMessage> message);
    // Page-bound events go out together while nothing else was posted after them: a call-back and
    // the release of its function reach the page in one delivery, in the order they were made.
    void pageEvent(int64_t frameId, const QJsonObject &event);
    using PageEvents = std::vector<std::pair<int64_t, QJsonObject>>;
    // Main thread: the page events on their way when nothing posted before them is still to
    // run; the host may queue them at once instead of waiting for their post.
    PageEvents takeEventsIfFirst();
    // As toBrowser, then the calling (render) thread waits until the browser side releases it
    // (releaseWaiters) or the host goes.
    void toBrowserAndWait(CefRefPtr<CefFrame> frame, CefRefPtr<CefProcessMessage> message);
    void releaseWaiters();
    // Runs |fn| with the host on the main thread, posted.
    void post(std::function<void(RenderHost *)> fn);

private:
    void postLocked(std::function<void(RenderHost *)> fn);

    QMutex mutex_;
    // The page events posted last, while nothing was posted after them and the host has not
    // taken them yet.
    std::shared_ptr<PageEvents> openEvents_;
    int posted_ = 0;  // posted and not yet run
    Qt::HANDLE holder_ = nullptr;  // the thread whose browser-bound messages are held
    BrowserMessages held_;
    QWaitCondition released_;
    quint64 waitTickets_ = 0;
    quint64 releasedTickets_ = 0;
    RenderHost *host_;
};

class HostBrowser : public CefBrowser {
public:
    HostBrowser(int id, std::shared_ptr<HostLink> link) : id_(id), link_(std::move(link)) {}

    int GetIdentifier() override { return id_; }
    CefRefPtr<CefFrame> GetMainFrame() override;
    CefRefPtr<CefFrame> GetFrame(int64_t identifier) override;
    void GetFrameIdentifiers(std::vector<int64_t> &identifiers) override;
    void GetFrameNames(std::vector<CefString> &names) override;
    bool IsPopup() override { return popup_; }

    void setPopup(bool popup) { popup_ = popup; }
    void addFrame(CefRefPtr<HostFrame> frame);
    void removeFrame(int64_t id);
    void clearFrames();
    std::vector<CefRefPtr<HostFrame>> frames();
    std::shared_ptr<HostLink> link() const { return link_; }

private:
    const int id_;
    std::shared_ptr<HostLink> link_;
    bool popup_ = false;
    QMutex mutex_;
    std::map<int64_t, CefRefPtr<HostFrame>> frames_;
    int64_t mainId_ = 0;
    IMPLEMENT_REFCOUNTING(HostBrowser);
};

class HostFrame : public CefFrame {
public:
    HostFrame(int64_t id, bool main, const QString &url, const QString &name, const QString &origin,
              CefRefPtr<HostBrowser> browser)
        : id_(id), main_(main), url_(url), name_(name), origin_(origin), browser_(browser), document_(nextDocument()) {}

    int64_t GetIdentifier() override { return id_; }
    CefString GetName() override { return name_; }
    CefString GetURL() override { return url_; }
    CefString GetSecurityOrigin() override { return origin_; }
    bool IsMain() override { return main_; }
    bool IsValid() override;
    CefRefPtr<CefFrame> GetParent() override;
    CefRefPtr<CefBrowser> GetBrowser() override { return browser_.get(); }
    CefRefPtr<CefV8Context> GetV8Context() override;
    void VisitDOM(CefRefPtr<CefDOMVisitor> visitor) override;
    void ExecuteJavaScript(const CefString &code, const CefString &script_url, int start_line) override;
    void SendProcessMessage(CefProcessId target_process, CefRefPtr<CefProcessMessage> message) override;

    // This document's number, never given to another.
    quint64 document() const { return document_; }
    // The requesting document's origin, as the engine reported it.
    QString origin() const { return origin_; }
    void setSnapshot(std::shared_ptr<const DomSnapshot> snapshot);
    std::shared_ptr<const DomSnapshot> snapshot();
    // Render thread only.
    void setContext(CefRefPtr<CefV8Context> context) { context_ = context; }
    void markGone();
    // Main thread: true the first time only, when the host lets the document go.
    bool takeRelease() { return !std::exchange(released_, true); }

private:
    static quint64 nextDocument();
    bool released_ = false;
    const int64_t id_;
    const bool main_;
    const QString url_, name_, origin_;
    CefRefPtr<HostBrowser> browser_;
    const quint64 document_;
    QMutex mutex_;
    std::shared_ptr<const DomSnapshot> snapshot_;
    bool gone_ = false;
    CefRefPtr<CefV8Context> context_;
    IMPLEMENT_REFCOUNTING(HostFrame);
};
