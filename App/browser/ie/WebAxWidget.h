#pragma once
// The view an IE view shows its document in: an engine view on an IE profile that reports the
// engine's events as the IE control's events (main frame only). Main thread.

#include <QWebEngineView>

class IeEnginePage;
class QWebEngineProfile;

class WebAxWidget : public QWebEngineView {
    Q_OBJECT
public:
    // A view for |parent| on |profile| (an IE profile). Once a view of the profile has shown its
    // first document, the next one is made ahead: set up once off-screen (its render widget has
    // drawn) with its page's renderer running on the empty document, so that the next view's first
    // show and first navigation start nothing new. The spare goes with its profile and at quit.
    static WebAxWidget* forProfile(QWebEngineProfile* profile, QWidget* parent);

    IeEnginePage* enginePage() const { return page_; }

signals:
    void BeforeNavigate2(const QString& URL);
    void NavigateComplete2(const QString& URL);
    void DocumentComplete(const QString& URL);
    void NavigateError(const QString& URL);
    void NewWindow3(const QString& bstrUrl);
    void WindowClosing();
    void OnFullScreen(bool FullScreen);
    void TitleChange(const QString& Text);
    void StatusTextChange(const QString& Text);
    void ProgressChange(int Progress, int ProgressMax);
    void CommandStateChange(int Command, bool Enable);

private:
    explicit WebAxWidget(QWidget* parent);
    // Puts the view on |profile|; done once, before the first navigation.
    void setProfile(QWebEngineProfile* profile);
    // Makes the profile's spare once this view has drawn its first document.
    void spareAfterFirstDocument();
    static void makeSpare(QWebEngineProfile* profile, const QSize& size);
    void reportCommandStates();

    IeEnginePage* page_ = nullptr;
    // The address the main frame was last sent to: the one a failed load names.
    QUrl requested_;
};
