#pragma once
// A real page for the page benchmarks, and a script run in a page with its result waited for.
// Main thread only.

#include "BenchSupport.h"
#include "LoadWatchingWindow.h"
#include "Page.h"
#include "QCefView.h"

#include <QVBoxLayout>
#include <QVariant>
#include <QWebEnginePage>
#include <QWidget>

namespace kvbench {

// The script's result, or an invalid value once ms have passed.
inline QVariant runScript(QWebEnginePage* page, const QString& script, int ms = 120000)
{
    QVariant result;
    bool done = false;
    page->runJavaScript(script, [&](const QVariant& v) {
        result = v;
        done = true;
    });
    waitFor([&] { return done; }, ms);
    return result;
}

// The page at url in holder, shown; null unless it loaded and its QClient is there within ms.
inline Page* openPage(LoadWatchingWindow* window, QWidget* holder, const QString& url, int ms = 30000)
{
    holder->resize(400, 300);
    auto* layout = new QVBoxLayout(holder);
    auto* page = new Page(window, nullptr, url, QString(), 0, holder);
    page->setWindowFlags(Qt::Widget);
    layout->addWidget(page);
    holder->show();
    if (!waitFor([&] { return window->loaded; }, ms)
        || !waitFor([&] { return runScript(page->cefViewWidget()->page(), "typeof QClient").toString() == "object"; },
                    ms))
        return nullptr;
    return page;
}

} // namespace kvbench
