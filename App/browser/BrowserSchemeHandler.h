#pragma once
// Serves the browser's own pages under "korvanta://" (home, inprivate, terms, privacy) from the
// program's resources. Least body until the root page's own pages land. Main thread.

#include <QWebEngineUrlSchemeHandler>

class QWebEngineProfile;

class BrowserSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    // Registers the scheme with the engine; before the application object exists.
    static void registerScheme();
    // Serves the scheme in |profile| (once per profile).
    static void attach(QWebEngineProfile *profile);

    void requestStarted(QWebEngineUrlRequestJob *job) override;

private:
    explicit BrowserSchemeHandler(QObject *parent) : QWebEngineUrlSchemeHandler(parent) {}
};
