/*
 * Answers requests for the browser's own scheme with HTML pages compiled into the program. The
 * scheme has to be registered before the application object exists; each profile is then attached,
 * and the engine calls the handler for each request. One handler, created on the first attach,
 * serves all attached profiles.
 */
#include "BrowserSchemeHandler.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace {
const char kScheme[] = "korvanta";
}

void BrowserSchemeHandler::registerScheme()
{
    // The pages live in the browser library's resources, which a static library must register.
    Q_INIT_RESOURCE(app);
    // An unregistered scheme comes back with an empty name, so a repeated call ends here.
    if (QWebEngineUrlScheme::schemeByName(kScheme).name() == kScheme)
        return;
    QWebEngineUrlScheme scheme(kScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

void BrowserSchemeHandler::attach(QWebEngineProfile *profile)
{
    if (!profile || profile->urlSchemeHandler(kScheme))
        return;
    // The handler is a child of the application object, which must therefore exist by the first
    // attach.
    static BrowserSchemeHandler *handler = new BrowserSchemeHandler(QCoreApplication::instance());
    profile->installUrlSchemeHandler(kScheme, handler);
}

void BrowserSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    // Only the known page names map to files: nothing of the address reaches a path.
    const QString host = job->requestUrl().host().toLower();
    QString resource;
    if (host == QLatin1String("home"))
        resource = QStringLiteral(":/pages/home.html");
    else if (host == QLatin1String("inprivate"))
        resource = QStringLiteral(":/pages/inprivate.html");
    else if (host == QLatin1String("terms"))
        resource = QStringLiteral(":/pages/terms.html");
    else if (host == QLatin1String("privacy"))
        resource = QStringLiteral(":/pages/privacy.html");
    QFile file(resource);
    if (resource.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The engine reads the reply after this method returns, so the data sits in a buffer owned by
    // the job, not in the local file.
    auto *buffer = new QBuffer(job);
    buffer->setData(file.readAll());
    job->reply("text/html", buffer);
}
