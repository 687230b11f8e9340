#include "WebAxWidget.h"

#include "IeEnginePage.h"

#include <QCoreApplication>
#include <QDebug>
#include <QHash>
#include <QPointer>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QTimer>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineHistory>
#include <QWebEngineProfile>
#include <QWebEngineScript>

#include <memory>
#include <utility>

namespace {
// The IE control's command identifiers for its forward and back buttons.
const int kCommandForward = 1;
const int kCommandBack = 2;

const char kSpareName[] = "kvIeSpareView";
const char kWarmUpScript[] = "(function(){var d=document.createElement('div');d.textContent='x';"
                             "(document.body||document.documentElement).appendChild(d);"
                             "var w=d.offsetWidth;d.remove();return w;})()";
// How long a view draws nothing before the next view is set up.
const int kQuietMs = 100;

// The one spare view of each profile that has one.
using Spares = QHash<const QWebEngineProfile*, QPointer<WebAxWidget>>;
Spares& spares()
{
    static Spares s;
    return s;
}

// The window spares are set up in: shown once off the screen and kept, so that taking a spare
// moves a widget between parents rather than destroying a window of its own.
QPointer<QWidget>& holder()
{
    static QPointer<QWidget> h;
    return h;
}

// Spares go while the application still runs, whether it ends by its event loop or is destroyed
// without one.
void dropSpares()
{
    const Spares all = std::exchange(spares(), Spares());
    for (const QPointer<WebAxWidget>& view : all)
        delete view.data();
    delete holder().data();
}
} // namespace

WebAxWidget::WebAxWidget(QWidget* parent) : QWebEngineView(parent) {}

WebAxWidget* WebAxWidget::forProfile(QWebEngineProfile* profile, QWidget* parent)
{
    WebAxWidget* view = spares().take(profile);
    if (view) {
        qInfo() << "WebAxWidget::forProfile takes the spare view";
        view->setParent(parent);
        view->setObjectName(QString());
    } else {
        view = new WebAxWidget(parent);
        view->setProfile(profile);
    }
    view->spareAfterFirstDocument();
    return view;
}

void WebAxWidget::makeSpare(QWebEngineProfile* profile, const QSize& size)
{
    if (!profile || spares().value(profile))
        return;
    static bool watching = false;
    if (!watching) {
        watching = true;
        qAddPostRoutine(dropSpares);
        connect(qApp, &QCoreApplication::aboutToQuit, dropSpares);
    }
    if (!holder()) {
        holder() = new QWidget;
        holder()->setAttribute(Qt::WA_DontShowOnScreen);
        holder()->setAttribute(Qt::WA_QuitOnClose, false);
        holder()->show();
    }
    if (!size.isEmpty())
        holder()->resize(size);
    // Shown once off the screen: its render widget sets up its surface and draws, and its page
    // starts a renderer on the empty document (which makes no history entry). It stays shown: a
    // page hidden before its renderer has started does not start one.
    auto* spare = new WebAxWidget(holder());
    spare->setObjectName(QLatin1String(kSpareName));
    spare->setGeometry(QRect(QPoint(), size.isEmpty() ? holder()->size() : size));
    spare->setProfile(profile);
    spare->show();
    // Its renderer lays out a line of text once, in a world of its own, so the next document does
    // not find script, style and fonts cold. The empty document keeps nothing of it.
    spare->page_->runJavaScript(QString::fromLatin1(kWarmUpScript), QWebEngineScript::ApplicationWorld);
    spares().insert(profile, spare);
    connect(profile, &QObject::destroyed, spare, [profile, spare] {
        if (spares().value(profile) == spare) {
            spares().remove(profile);
            delete spare;
        }
    });
    qInfo() << "WebAxWidget::makeSpare a spare view is set up";
}

void WebAxWidget::spareAfterFirstDocument()
{
    QPointer<QWebEngineProfile> profile(page_->profile());
    // The spare's set-up draws on this thread. It waits until this view has drawn its first
    // document (the engine has told its size) and then drawn nothing for a moment, so that it
    // holds up none of the document's first frames.
    auto* quiet = new QTimer(this);
    quiet->setSingleShot(true);
    quiet->setInterval(kQuietMs);
    connect(quiet, &QTimer::timeout, this, [this, quiet, profile] {
        quiet->deleteLater();
        makeSpare(profile, size());
    });
    auto watchFrames = [this, quiet] {
        if (auto* render = qobject_cast<QQuickWidget*>(focusProxy()))
            connect(render->quickWindow(), &QQuickWindow::afterRendering, quiet, qOverload<>(&QTimer::start));
        quiet->start();
    };
    auto loaded = std::make_shared<QMetaObject::Connection>();
    *loaded = connect(page_, &QWebEnginePage::loadFinished, quiet, [this, quiet, loaded, watchFrames] {
        disconnect(*loaded);
        if (!page_->contentsSize().isEmpty()) {
            watchFrames();
            return;
        }
        auto sized = std::make_shared<QMetaObject::Connection>();
        *sized = connect(page_, &QWebEnginePage::contentsSizeChanged, quiet, [sized, watchFrames](const QSizeF& size) {
            if (size.isEmpty())
                return;
            disconnect(*sized);
            watchFrames();
        });
    });
}

void WebAxWidget::setProfile(QWebEngineProfile* profile)
{
    if (page_)
        return;
    page_ = new IeEnginePage(profile, this);
    setPage(page_);
    connect(page_, &IeEnginePage::mainFrameNavigationRequested, this,
            [this](const QUrl& url) {
                requested_ = url;
                emit BeforeNavigate2(url.toString());
            });
    connect(page_, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
        emit NavigateComplete2(url.toString());
        reportCommandStates();
    });
    connect(page_, &QWebEnginePage::loadProgress, this, [this](int progress) { emit ProgressChange(progress, 100); });
    connect(page_, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        // A failed address is not shown (no engine error page): the document stays as it was.
        if (!ok)
            emit NavigateError(requested_.toString());
        emit DocumentComplete(page_->url().toString());
        // The control ends every load with a progress below 1.
        emit ProgressChange(-1, 100);
        reportCommandStates();
    });
    connect(page_, &QWebEnginePage::titleChanged, this, &WebAxWidget::TitleChange);
    connect(page_, &QWebEnginePage::linkHovered, this, &WebAxWidget::StatusTextChange);
    connect(page_, &IeEnginePage::newWindowRequested, this, [this](const QUrl& url) { emit NewWindow3(url.toString()); });
    connect(page_, &QWebEnginePage::windowCloseRequested, this, &WebAxWidget::WindowClosing);
    connect(page_, &QWebEnginePage::fullScreenRequested, this, [this](QWebEngineFullScreenRequest request) {
        request.accept();
        emit OnFullScreen(request.toggleOn());
    });
}

void WebAxWidget::reportCommandStates()
{
    emit CommandStateChange(kCommandForward, page_->history()->canGoForward());
    emit CommandStateChange(kCommandBack, page_->history()->canGoBack());
}
