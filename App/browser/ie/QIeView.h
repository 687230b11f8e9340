#pragma once
// A page's IE kernel: shows a document in the view "WebBrowser" on an IE profile and turns its
// events into the Ie_* signals (main frame only); offers navigation with extra request headers,
// refresh, zoom in percent, script in the document, full screen, printing and a small find box.
// The owner (a page, or the scripting bridge's embedded IE window) decides about new windows and
// closing: the view never opens or closes a window itself. Main thread.

#include <QString>
#include <QVariant>
#include <QWidget>

#include <memory>

class QLineEdit;
class QWebEngineProfile;
class WebAxWidget;
namespace Ui {
class QIeView;
}

class QIeView : public QWidget {
    Q_OBJECT
public:
    // On the persistent IE profile.
    explicit QIeView(QWidget* parent = nullptr);
    // On |profile|, an IE profile (an in-private window's).
    QIeView(QWebEngineProfile* profile, QWidget* parent);
    ~QIeView() override;

    void NavigateToUrl(const QString& url, const QString& headers);
    void NavigateToUrl(const QString& url);
    void Refresh();
    void GoBack();
    void GoForward();
    void Stop();
    // The zoom percent the view shows; SetZoom takes percents within the engine's range only.
    int GetZoom();
    void SetZoom(int percent);
    static constexpr int kMinZoom = 25;
    static constexpr int kMaxZoom = 500;
    // The main frame's address as last reported (navigation start or document complete).
    QString GetUrl() const { return current_url; }
    void ExecuteScript(const QString& code);
    void ExitFullScreen();
    void Print();
    void PrintToPdf(const QString& filePath);
    // The find box at the view's top right; Enter finds the next match, Shift+Enter the one
    // before, Escape closes it. Its "found" property (and colour) tells whether the text is there.
    void ShowFind();
    bool IsFindShown() const;

    // The persistent IE profile, in the folder "IEKernel" of the application data folder.
    static QWebEngineProfile* persistentProfile();

    WebAxWidget* webBrowser() const { return web_browser; }
    QWebEngineProfile* profile() const;

    static QString variantToQString(const QVariant& v);
    // "Name: value" lines (CR LF or LF) as header pairs; lines without a name are skipped.
    static QList<QPair<QByteArray, QByteArray>> ParseHeaders(const QString& headers);

signals:
    void Ie_DocumentMetaComplete(QStringList metaContents);
    void Ie_TitleChange(QString title);
    void Ie_DocumentComplete(QString URL);
    void Ie_ProgressChange(int value, int max1);
    void Ie_CommandStateChange(int Command, bool Enable);
    void Ie_BeforeNavigate();
    void Ie_BeforeNavigate2(QString URL);
    void Ie_NavigateComplete(QString URL);
    void Ie_NavigateComplete2(QString Url);
    void Ie_NewWindow3(QString URL);
    void Ie_StatusTextChange(QString Text);
    void Ie_WindowClosing();
    void Ie_FullScreen(bool FullScreen);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private slots:
    void on_WebBrowser_BeforeNavigate2(const QString& URL);
    void on_WebBrowser_NavigateComplete2(const QString& URL);
    void on_WebBrowser_DocumentComplete(const QString& URL);
    void on_WebBrowser_NavigateError(const QString& URL);
    void on_WebBrowser_NewWindow3(const QString& bstrUrl);
    void on_WebBrowser_WindowClosing();
    void on_WebBrowser_OnFullScreen(bool FullScreen);
    void on_WebBrowser_TitleChange(const QString& Text);
    void on_WebBrowser_StatusTextChange(const QString& Text);
    void on_WebBrowser_ProgressChange(int Progress, int ProgressMax);
    void on_WebBrowser_CommandStateChange(int Command, bool Enable);

private:
    void setUp(QWebEngineProfile* profile);
    void readRendererMetas();
    void placeFindBox();
    void find(const QString& text, bool backward);

    Ui::QIeView* ui = nullptr;
    WebAxWidget* web_browser = nullptr;
    QString current_url;
    QLineEdit* find_box = nullptr;
    // False from the start of destruction: the engine answers pending scripts while its page
    // goes, and those answers must not reach the owner then.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};
