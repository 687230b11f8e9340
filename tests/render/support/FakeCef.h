/*
 * Keeps a small browser model in memory: a browser holds its frames in a map by id, and each frame
 * holds a counted reference back to it. That cycle keeps both alive, so a test ends with clear().
 * Messages, page calls and handler calls are appended to public vectors in call order, which a
 * test reads afterwards. SnapshotBuilder makes the node list that a frame's DOM visit, or a single
 * CefDOMNode, runs over.
 */
#pragma once
// Browser, frame and page channel stand-ins for testing the render-side handlers without the
// engine: frames record what they send, page function calls are recorded instead of run, and
// DOM visits run over a snapshot the test builds.

#include "cef_app.h"

#include <QJsonArray>
#include <QUrl>
#include <QJsonObject>
#include <QVariantList>

#include <map>
#include <memory>
#include <vector>

class FakeBrowser;

struct SentMessage {
    CefProcessId target;
    QString name;
    QVariantList args;
    CefRefPtr<CefProcessMessage> message;
};

class FakeFrame : public CefFrame {
public:
    FakeFrame(int64_t id, bool main, const QString &url, CefRefPtr<CefBrowser> browser)
        : id_(id), main_(main), url_(url), browser_(browser) {}

    int64_t GetIdentifier() override { return id_; }
    CefString GetURL() override { return url_; }
    // As the engine would report it for the document at the frame's address.
    CefString GetSecurityOrigin() override { return origin_.isNull() ? originOfUrl() : origin_; }
    CefString GetName() override { return name_; }
    bool IsMain() override { return main_; }
    CefRefPtr<CefBrowser> GetBrowser() override { return browser_; }
    CefRefPtr<CefV8Context> GetV8Context() override { return context_; }
    void VisitDOM(CefRefPtr<CefDOMVisitor> visitor) override
    {
        // The visitor runs inside this call, so its results are there when VisitDOM returns. With
        // no snapshot set it still gets a document, made from an empty JSON object.
        ++visits;
        visitor->Visit(new CefDOMDocument(snapshot ? snapshot : DomSnapshot::fromJson(QJsonObject())));
    }
    void ExecuteJavaScript(const CefString &, const CefString &, int) override {}
    void SendProcessMessage(CefProcessId target, CefRefPtr<CefProcessMessage> message) override
    {
        // The arguments are turned into plain variants at the moment of sending, for easy
        // comparison; the message is kept beside them so a test can pass it on to a receiver.
        sent.push_back(SentMessage{target, message->GetName().toQString(),
                                   cefvalues::toVariantList(message->GetArgumentList()), message});
    }

    void setUrl(const QString &url) { url_ = url; }
    // A null string goes back to the origin worked out from the address; an empty but non-null
    // string is reported as it is.
    void setSecurityOrigin(const QString &origin) { origin_ = origin; }
    void setName(const QString &name) { name_ = name; }
    void setContext(CefRefPtr<CefV8Context> c) { context_ = c; }
    // Drops the browser reference (breaks the browser <-> frame cycle at the end of a test).
    void detach() { browser_ = nullptr; context_ = nullptr; }

    std::shared_ptr<const DomSnapshot> snapshot;
    std::vector<SentMessage> sent;
    int visits = 0;

private:
    QString originOfUrl() const
    {
        const QUrl u(url_);
        // An address without a host, such as about:blank, has the opaque origin, written as the
        // text "null".
        if (u.host().isEmpty())
            return QStringLiteral("null");
        // port() is -1 when the address names no port, and the colon is then left out; with https,
        // host "a" and port 8443 the text ends in "a:8443".
        return u.scheme() + QLatin1String("://") + u.host() + (u.port() == -1 ? QString() : QLatin1Char(':') + QString::number(u.port()));
    }
    QString origin_;
    int64_t id_;
    bool main_;
    QString url_, name_;
    CefRefPtr<CefBrowser> browser_;
    CefRefPtr<CefV8Context> context_;
    IMPLEMENT_REFCOUNTING(FakeFrame);
};

class FakeBrowser : public CefBrowser {
public:
    explicit FakeBrowser(int id) : id_(id) {}
    int GetIdentifier() override { return id_; }
    CefRefPtr<CefFrame> GetMainFrame() override
    {
        // Goes through the frames by ascending id, so the lowest id wins if a test marks two
        // frames as main; null when none is.
        for (auto &f : frames_)
            if (f.second->IsMain())
                return f.second.get();
        return nullptr;
    }
    CefRefPtr<CefFrame> GetFrame(int64_t id) override
    {
        auto it = frames_.find(id);
        return it == frames_.end() ? nullptr : it->second.get();
    }
    void GetFrameIdentifiers(std::vector<int64_t> &ids) override
    {
        for (auto &f : frames_)
            ids.push_back(f.first);
    }
    // Ids must be unique within a browser: a second frame with the same id takes over the map
    // entry, and clear() then no longer reaches the first one to detach it.
    CefRefPtr<FakeFrame> addFrame(int64_t id, bool main, const QString &url = QString())
    {
        CefRefPtr<FakeFrame> f = new FakeFrame(id, main, url, this);
        frames_[id] = f;
        return f;
    }
    void clear()
    {
        // Detaching comes first because a test may still hold a frame after the map lets go of it.
        // The caller needs its own reference to the browser, since the frames' references, dropped
        // here, could otherwise be the last ones.
        for (auto &f : frames_)
            f.second->detach();
        frames_.clear();
    }

private:
    int id_;
    std::map<int64_t, CefRefPtr<FakeFrame>> frames_;
    IMPLEMENT_REFCOUNTING(FakeBrowser);
};

// Records the page function calls a context would send to its page.
class RecordingChannel : public CefV8PageChannel {
public:
    struct Call {
        qint64 functionId;
        QJsonValue self;
        QJsonArray args;
    };
    void callPageFunction(qint64 functionId, const QJsonValue &self, const QJsonArray &args) override
    {
        calls.push_back(Call{functionId, self, args});
    }
    void evaluate(const QString &) override {}
    std::vector<Call> calls;
};

// A C++ function that records its calls (and can throw).
class RecordingHandler : public CefV8Handler {
public:
    bool Execute(const CefString &, CefRefPtr<CefV8Value> object, const CefV8ValueList &arguments,
                 CefRefPtr<CefV8Value> &retval, CefString &exception) override
    {
        // Recorded before throwText is looked at, so a call that throws is counted too.
        calls.push_back({object, arguments});
        if (!throwText.isEmpty())
            exception = throwText;
        retval = CefV8Value::CreateUndefined();
        return true;
    }
    struct Call {
        CefRefPtr<CefV8Value> self;
        CefV8ValueList args;
    };
    std::vector<Call> calls;
    // Stays in force for later calls until the test empties it.
    QString throwText;
    IMPLEMENT_REFCOUNTING(RecordingHandler);
};

// Builds a DOM snapshot node by node.
class SnapshotBuilder {
public:
    // The document takes index 0, which build() names as the root and which tests pass as the
    // parent of the top element. Parent -1 means no parent.
    SnapshotBuilder() { add(-1, DOM_NODE_TYPE_DOCUMENT, "#document"); }
    // Returns the new node's index; parents must be added before their children.
    int add(int parent, int type, const QString &name, std::map<QString, QString> attributes = {},
            bool editable = false, int height = -1)
    {
        DomSnapshot::Node n;
        n.type = type;
        n.name = name;
        n.tag = type == DOM_NODE_TYPE_ELEMENT ? name : QString();
        n.parent = parent;
        n.attributes = std::move(attributes);
        n.editable = editable;
        // Any height from 0 up gives the node a box at 10,20 that is 100 wide; the default -1
        // leaves it without bounds.
        if (height >= 0) {
            n.hasBounds = true;
            n.bounds = CefRect(10, 20, 100, height);
        }
        snap_->nodes.push_back(n);
        // The parent is looked up by index after the push, since growing the vector can move its
        // nodes. The first node added under the document gets index 1, and node 0 then lists 1 as
        // a child.
        const int index = int(snap_->nodes.size()) - 1;
        if (parent >= 0)
            snap_->nodes[size_t(parent)].children.push_back(index);
        return index;
    }
    int element(int parent, const QString &tag, std::map<QString, QString> attributes = {}, bool editable = false,
                int height = -1)
    {
        return add(parent, DOM_NODE_TYPE_ELEMENT, tag, std::move(attributes), editable, height);
    }
    int text(int parent) { return add(parent, DOM_NODE_TYPE_TEXT, "#text"); }
    SnapshotBuilder &head(int i) { snap_->head = i; return *this; }
    SnapshotBuilder &body(int i) { snap_->body = i; return *this; }
    SnapshotBuilder &focus(int i) { snap_->focused = i; return *this; }
    SnapshotBuilder &selection(const QString &s) { snap_->selection = s; return *this; }
    // Hands out the builder's own snapshot and not a copy, so nodes added later also appear in
    // snapshots given out earlier.
    std::shared_ptr<const DomSnapshot> build() { snap_->root = 0; return snap_; }
    // build() is called for its effect on the root index; the node is then made over the same
    // shared snapshot.
    CefRefPtr<CefDOMNode> node(int i) { build(); return CefDOMNode::make(snap_, i); }

private:
    std::shared_ptr<DomSnapshot> snap_ = std::make_shared<DomSnapshot>();
};
