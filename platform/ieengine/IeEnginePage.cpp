#include "IeEnginePage.h"

#include <QPointer>
#include <QTimer>
#include <QWebEngineSettings>

namespace {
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
