#pragma once
// A real page shown in a plain widget for tests that drive it by script, and the copy that puts the
// service program and its plugins in a private folder. Lives on the test's main thread.

#include "LoadWatchingWindow.h"
#include "Page.h"
#include "QCefView.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSize>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariant>
#include <QWebEnginePage>
#include <QtDebug>

#include <memory>

namespace pagetest {

const int kWaitMs = 30000;

// Copies a program or library and keeps it runnable; the folder it goes in is made first.
inline bool copyExecutable(const QString& from, const QString& to)
{
    QDir().mkpath(QFileInfo(to).absolutePath());
    return QFile::copy(from, to) && QFile::setPermissions(to, QFile::permissions(from) | QFileDevice::ExeOwner);
}

// The script's result in page, once it has run; an event loop, not a polling wait, so that the page's
// synchronous calls are answered as they come.
inline QVariant runScript(Page* page, const QString& script)
{
    QVariant result;
    bool done = false;
    QEventLoop loop;
    QTimer::singleShot(kWaitMs, &loop, &QEventLoop::quit);
    page->cefViewWidget()->page()->runJavaScript(script, [&](const QVariant& v) {
        result = v;
        done = true;
        loop.quit();
    });
    if (!done)
        loop.exec();
    if (!done)
        qWarning() << "script did not finish" << script;
    return result;
}

class HostedPage {
public:
    // Shows the page at url; it is there once ready() is true.
    Page* open(const QString& url, const QSize& size = QSize(400, 300))
    {
        holder_.reset(new QWidget);
        holder_->resize(size);
        auto* layout = new QVBoxLayout(holder_.get());
        page_ = new Page(&window_, nullptr, url, QString(), 0, holder_.get());
        page_->setWindowFlags(Qt::Widget);
        layout->addWidget(page_);
        holder_->show();
        return page_;
    }

    // Waits for the load to end and the page's QClient to be there.
    bool ready()
    {
        if (!QTest::qWaitFor([this] { return window_.loaded; }, kWaitMs))
            return false;
        return QTest::qWaitFor([this] { return js("typeof QClient").toString() == QLatin1String("object"); },
                               kWaitMs);
    }

    // The script's result, once the page has run it.
    QVariant js(const QString& script)
    {
        QVariant result;
        bool done = false;
        page_->cefViewWidget()->page()->runJavaScript(script, [&](const QVariant& v) {
            result = v;
            done = true;
        });
        if (!QTest::qWaitFor([&] { return done; }, kWaitMs))
            qWarning() << "script did not finish" << script;
        return result;
    }

    void close()
    {
        holder_.reset();
        page_ = nullptr;
    }

private:
    // Declared first so that it outlives the page it is the delegate of.
    LoadWatchingWindow window_;
    std::unique_ptr<QWidget> holder_;
    Page* page_ = nullptr;
};

} // namespace pagetest
