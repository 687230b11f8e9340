#pragma once
// The view an IE view shows its document in: an engine view on an IE profile that reports the
// engine's events as the IE control's events (main frame only). Main thread.

#include <QWebEngineView>

class IeEnginePage;
class QWebEngineProfile;

class WebAxWidget : public QWebEngineView {
    Q_OBJECT
public:
    explicit WebAxWidget(QWidget* parent = nullptr);

    // Puts the view on |profile| (an IE profile); done once, before the first navigation.
    void setProfile(QWebEngineProfile* profile);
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
    void reportCommandStates();

    IeEnginePage* page_ = nullptr;
    // The address the main frame was last sent to: the one a failed load names.
    QUrl requested_;
};
