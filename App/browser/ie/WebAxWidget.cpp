#include "WebAxWidget.h"

#include "IeEnginePage.h"

#include <QWebEngineFullScreenRequest>
#include <QWebEngineHistory>

namespace {
// The IE control's command identifiers for its forward and back buttons.
const int kCommandForward = 1;
const int kCommandBack = 2;
} // namespace

WebAxWidget::WebAxWidget(QWidget* parent) : QWebEngineView(parent) {}

void WebAxWidget::setProfile(QWebEngineProfile* profile)
{
    if (page_)
        return;
    page_ = IeEnginePage::forView(profile, this);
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
