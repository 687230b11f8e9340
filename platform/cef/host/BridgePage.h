#pragma once
// A page whose script bridge may use the engine's prompt call: the page script's synchronous
// requests arrive in javaScriptPrompt, marked with the page's key, and are answered there without
// a dialog. Prompts the page itself makes show their dialog as usual. Main thread.

#include <QPointer>
#include <QWebEnginePage>

class RenderHost;

class BridgePage : public QWebEnginePage {
public:
    explicit BridgePage(QWebEngineProfile *profile, QObject *parent = nullptr) : QWebEnginePage(profile, parent) {}
    void setRenderHost(RenderHost *host) { host_ = host; }

protected:
    bool javaScriptPrompt(const QUrl &securityOrigin, const QString &msg, const QString &defaultValue,
                          QString *result) override;

private:
    QPointer<RenderHost> host_;
};
