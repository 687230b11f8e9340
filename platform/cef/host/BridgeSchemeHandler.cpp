/*
 * Routes a bridge request to its page's render host by the token in the path, and denies it when
 * no host matches.
 */
#include "BridgeSchemeHandler.h"

#include "RenderHost.h"

#include <QCoreApplication>
#include <QWebEngineUrlRequestJob>

BridgeSchemeHandler *BridgeSchemeHandler::instance()
{
    // Made on the first call and parented to the application object, which must exist by then.
    static BridgeSchemeHandler *handler = new BridgeSchemeHandler(QCoreApplication::instance());
    return handler;
}

void BridgeSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    // kvbridge://b/<page token>/<operation>?f=<frame id>&...
    const QUrl url = job->requestUrl();
    const QStringList parts = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // A path such as /token/call gives two parts; a missing or extra segment leaves the host null.
    RenderHost *host = parts.size() == 2 ? RenderHost::byToken(parts.at(0)) : nullptr;
    if (!host) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    host->handleJob(job, parts.at(1), QUrlQuery(url));
}
