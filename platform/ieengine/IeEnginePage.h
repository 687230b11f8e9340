#pragma once
// A page of the IE kernel: reports what the IE control would report and the engine does not say
// by itself. Main-frame navigation requests are reported and never refused; a new window the
// document asks for is never opened: its first address is reported and the window dropped. The
// engine's own error pages are off. Main thread.

#include <QUrl>
#include <QWebEnginePage>

class IeEnginePage : public QWebEnginePage {
    Q_OBJECT
public:
    IeEnginePage(QWebEngineProfile* profile, QObject* parent);

signals:
    void mainFrameNavigationRequested(const QUrl& url);
    void newWindowRequested(const QUrl& url);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
};
