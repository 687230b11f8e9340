#include "BridgeTarget.h"

#include "QCefView.h"

QCefViewTarget::QCefViewTarget(QCefView* view) : view_(view) {}

void QCefViewTarget::TriggerEvent(const QString& name, const QCefEvent& event, int64_t frameId)
{
    if (view_)
        view_->triggerEvent(name, event, frameId);
}

void QCefViewTarget::RespondQuery(const QCefQuery& query)
{
    if (view_)
        view_->responseQCefQuery(query);
}

QCefView* QCefViewTarget::view() const { return view_; }
QString QCefViewTarget::Url() const { return view_ ? view_->getUrl() : QString(); }
QString QCefViewTarget::Host() const { return view_ ? view_->getHost() : QString(); }

void QCefViewTarget::StopLoad()
{
    if (view_)
        view_->browserStopLoad();
}

void QCefViewTarget::ReloadForce()
{
    if (view_)
        view_->browserReloadForce();
}
