#pragma once
// The page side a scripting bridge answers through: page events, query answers and the page's
// address. QCefViewTarget is the one over a real view; tests give their own. Main thread.

#include "QCefEvent.h"
#include "QCefQuery.h"

#include <QPointer>
#include <QString>

#include <cstdint>

class QCefView;

class BridgeTarget {
public:
    virtual ~BridgeTarget() = default;
    virtual void TriggerEvent(const QString& name, const QCefEvent& event, int64_t frameId) = 0;
    virtual void RespondQuery(const QCefQuery& query) = 0;
    virtual QString Url() const = 0;
    virtual QString Host() const = 0;
    virtual void StopLoad() {}
    virtual void ReloadForce() {}
    // Which document the frame shows now (0: none); an answer is for the document that called.
    virtual quint64 FrameDocument(int64_t /*frameId*/) const { return 1; }
    // The origin of the frame's document as the engine reported it (here: of the page's address).
    virtual QString FrameOrigin(int64_t /*frameId*/) const { return Url(); }
};

class QCefViewTarget : public BridgeTarget {
public:
    explicit QCefViewTarget(QCefView* view);
    void TriggerEvent(const QString& name, const QCefEvent& event, int64_t frameId) override;
    void RespondQuery(const QCefQuery& query) override;
    QString Url() const override;
    QString Host() const override;
    void StopLoad() override;
    void ReloadForce() override;
    quint64 FrameDocument(int64_t frameId) const override;
    QString FrameOrigin(int64_t frameId) const override;
    QCefView* view() const;

private:
    QPointer<QCefView> view_;
};
