#include "IeEnginePage.h"

#include <QPointer>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include <memory>

namespace {
const char kSpareName[] = "kvIeSparePage";

IeEnginePage* spareOf(QWebEngineProfile* profile)
{
    return profile->findChild<IeEnginePage*>(QLatin1String(kSpareName), Qt::FindDirectChildrenOnly);
}

// The profile's one spare page. A page without a view starts its renderer when made visible; it is
// hidden again once the renderer runs (the initial empty document has no history entry).
void makeSpare(QWebEngineProfile* profile)
{
    if (spareOf(profile))
        return;
    auto* spare = new IeEnginePage(profile, profile);
    spare->setObjectName(QLatin1String(kSpareName));
    QObject::connect(spare, &QWebEnginePage::renderProcessPidChanged, spare, [spare] {
        if (spare->objectName() == QLatin1String(kSpareName))
            spare->setVisible(false);
    });
    spare->setVisible(true);
}
// Stands in for the window a document opens: takes the first address the engine sends it to,
// hands it to the opener and goes away without loading anything.
class DroppedWindow : public QWebEnginePage {
public:
    DroppedWindow(QWebEngineProfile* profile, IeEnginePage* opener) : QWebEnginePage(profile), opener_(opener)
    {
        // Every address comes to acceptNavigationRequest, whatever its scheme ("fd://" included);
        // none is loaded or handed to another program.
        settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::AllowAllUnknownUrlSchemes);
        // A window opened without an address never navigates: it does not stay behind.
        QTimer::singleShot(kLifetimeMs, this, &QObject::deleteLater);

        // A window the document opens at its own address is already on its way there when the
        // engine hands it over: it is told by its address change, and stopped.
        connect(this, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
            if (!url.isEmpty())
                report(url);
        });
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override
    {
        if (isMainFrame)
            report(url);
        return false;
    }

private:
    void report(const QUrl& url)
    {
        if (reported_)
            return;
        reported_ = true;
        triggerAction(QWebEnginePage::Stop);
        if (opener_)
            emit opener_->newWindowRequested(url);
        deleteLater();
    }

    static constexpr int kLifetimeMs = 10000;
    QPointer<IeEnginePage> opener_;
    bool reported_ = false;
};
} // namespace

IeEnginePage::IeEnginePage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent)
{
    settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    settings()->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
    settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
}

IeEnginePage* IeEnginePage::forView(QWebEngineProfile* profile, QObject* parent)
{
    IeEnginePage* page = spareOf(profile);
    if (page) {
        page->setObjectName(QString());
        page->setParent(parent);
    } else {
        page = new IeEnginePage(profile, parent);
    }
    QPointer<QWebEngineProfile> owner(profile);
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = connect(page, &QWebEnginePage::loadFinished, page, [owner, once] {
        QObject::disconnect(*once);
        if (owner)
            makeSpare(owner);
    });
    return page;
}

bool IeEnginePage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    if (isMainFrame)
        emit mainFrameNavigationRequested(url);
    return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

QWebEnginePage* IeEnginePage::createWindow(WebWindowType)
{
    return new DroppedWindow(profile(), this);
}
