#pragma once
// Fakes for the scripting bridge: a page side that records events and query answers, and an
// owner page with a fixed root-window id that records the push-service calls it gets.

#include "BridgeTarget.h"
#include "RootPage.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QUrl>
#include <QVariantList>

#include <memory>

struct TargetRecord {
    QList<QPair<QString, QCefEvent>> events;
    QList<int64_t> eventFrames;         // the frame each event went to
    QList<QCefQuery> answers;
    QHash<int64_t, quint64> documents;  // a frame's document, when a test changes it (else 1)
};

class FakeTarget : public BridgeTarget {
public:
    FakeTarget(std::shared_ptr<TargetRecord> record, const QString& url) : record_(std::move(record)), url_(url) {}
    void TriggerEvent(const QString& name, const QCefEvent& event, int64_t frameId) override
    {
        record_->events.append({name, event});
        record_->eventFrames.append(frameId);
    }
    quint64 FrameDocument(int64_t frameId) const override { return record_->documents.value(frameId, 1); }
    void RespondQuery(const QCefQuery& query) override { record_->answers.append(query); }
    QString Url() const override { return url_; }
    QString Host() const override { return QUrl(url_).host(); }

private:
    std::shared_ptr<TargetRecord> record_;
    QString url_;
};

class FakeOwnerPage : public RootPage {
public:
    explicit FakeOwnerPage(int windowId) : windowId_(windowId) {}
    int GetRootWindowId() override { return windowId_; }
    void OnPageServiceCall(int, qint64, const QString& method, const QVariantList& arguments) override
    {
        serviceCalls.append({method, arguments});
    }
    QList<QPair<QString, QVariantList>> serviceCalls;

private:
    int windowId_;
};
