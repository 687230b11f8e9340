#include "BridgeTarget.h"

#include "QCefView.h"
#include "RenderHost.h"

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

quint64 QCefViewTarget::FrameDocument(int64_t frameId) const
{
    return view_ && view_->renderHost() ? view_->renderHost()->documentOf(frameId) : 0;
}

QString QCefViewTarget::FrameOrigin(int64_t frameId) const
{
    return view_ && view_->renderHost() ? view_->renderHost()->frameOrigin(frameId) : QString();
}
