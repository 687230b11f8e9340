#pragma once
// Serves the bridge scheme for every profile: hands each request to the render host whose
// page token it carries. Main thread.

#include <QWebEngineUrlSchemeHandler>

class BridgeSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    static BridgeSchemeHandler *instance();
    void requestStarted(QWebEngineUrlRequestJob *job) override;

private:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
};
