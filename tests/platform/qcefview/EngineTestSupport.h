/*
 * Lets a test drive a page step by step while the browser side stays live: evalJs and waitFor both
 * spin a local event loop, so signals, timers and incoming messages are still handled during the
 * wait. MessageRecorder is added to a view as a delegate and appends what arrives to its lists,
 * which a waitFor predicate can then poll.
 */
#pragma once
// Helpers of the end-to-end tests: run script in a page and wait for its value, and record what
// the page's render side sends to the browser.

#include "QCefView.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>

struct SentMessage {
    QString name;
    qint64 frameId = 0;
    QVariantList args;
};

class MessageRecorder : public QObject, public BrowserWindowDelegate {
    Q_OBJECT
public:
    // Returning true reports the message as handled. A message without a frame is recorded with
    // frame id 0.
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, CefRefPtr<CefProcessMessage> m) override
    {
        messages << SentMessage{m->GetName().toQString(), frame ? frame->GetIdentifier() : 0,
                                cefvalues::toVariantList(m->GetArgumentList())};
        emit received();
        return true;
    }
    void OnProcessQueryRequest(const QCefQuery &q) override
    {
        queries << q;
        emit received();
    }
    QList<SentMessage> named(const QString &name) const
    {
        QList<SentMessage> out;
        for (const auto &m : messages)
            if (m.name == name)
                out << m;
        return out;
    }
    QList<SentMessage> messages;
    QList<QCefQuery> queries;
signals:
    void received();
};

// Gives an invalid QVariant when the timeout passes without an answer.
inline QVariant evalJs(QWebEnginePage *page, const QString &code, int timeoutMs = 15000)
{
    QVariant result;
    bool done = false;
    QEventLoop loop;
    page->runJavaScript(code, [&](const QVariant &v) {
        result = v;
        done = true;
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    // If the callback has already run, its quit went to a loop that had not started and had no
    // effect; exec would then last until the timeout.
    if (!done)
        loop.exec();
    return result;
}

// Waits until |pred| holds, running the event loop.
template <class Pred>
bool waitFor(Pred pred, int timeoutMs = 15000)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}
