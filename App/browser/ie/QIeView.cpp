/*
 * Wraps one browser view in a widget and passes its events on as signals. setUp creates the view
 * and lets setupUi connect its events to the on_WebBrowser_ slots by name; the slots keep
 * current_url up to date and emit the Ie_ signals. Public calls go straight to the view or its
 * page. Searching and reading the META entries are answered later, so their callbacks share the
 * alive flag and check it before touching the widget.
 */
#include "QIeView.h"

#include "IeProfile.h"
#include "WebAxWidget.h"
#include "ui_QIeView.h"

#include "BugReport.h"
#include "paths.h"

#include <QDate>
#include <QDebug>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QWebEngineHttpRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>

namespace {
// Reads the contents of the document's "renderer" META entries in document order. It runs in a
// world of its own, so page scripts cannot change what it sees.
const char kRendererMetaScript[] =
    "(function(){var out=[];var list=document.getElementsByName('renderer');"
    "for(var i=0;i<list.length;++i){var e=list[i];"
    "if(String(e.tagName).toUpperCase()==='META'){out.push(e.getAttribute('content'));}}"
    "return out;})()";
} // namespace

QWebEngineProfile* QIeView::persistentProfile()
{
    // The folder must be set before persistent() is called; one that was set earlier is kept.
    if (IeProfile::storageFolder().isEmpty())
        IeProfile::setStorageFolder(QString::fromStdString(GetAppDataPath()) + QLatin1String("/IEKernel"));
    return IeProfile::persistent();
}

QIeView::QIeView(QWidget* parent) : QWidget(parent) { setUp(persistentProfile()); }

QIeView::QIeView(QWebEngineProfile* profile, QWidget* parent) : QWidget(parent)
{
    setUp(profile ? profile : persistentProfile());
}

void QIeView::setUp(QWebEngineProfile* profile)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("QIeView"));
    web_browser = WebAxWidget::forProfile(profile, this);
    // The name has to be set before setupUi runs, since the slots are connected by looking up
    // child objects by name. Set later, no event of the view would arrive.
    web_browser->setObjectName(QStringLiteral("WebBrowser"));
    ui = new Ui::QIeView;
    // Connects every on_WebBrowser_<event> slot to the view's event of that name.
    ui->setupUi(this);
    // The layout exists only once setupUi has run.
    ui->horizontalLayout->addWidget(web_browser);
}

// The view is a child and is deleted by the base class after this body, so the flag is already
// false when the page goes. Each callback holds its own share of the flag, which therefore
// outlives this object. Deleting ui frees only the structure of pointers, not the widgets.
QIeView::~QIeView()
{
    *alive = false;
    delete ui;
}

QWebEngineProfile* QIeView::profile() const { return web_browser->page()->profile(); }

QList<QPair<QByteArray, QByteArray>> QIeView::ParseHeaders(const QString& headers)
{
    QList<QPair<QByteArray, QByteArray>> out;
    for (const QString& line : headers.split(QLatin1Char('\n'))) {
        const int colon = line.indexOf(QLatin1Char(':'));
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLatin1();
        if (name.isEmpty())
            continue;
        out << qMakePair(name, line.mid(colon + 1).trimmed().toUtf8());
    }
    return out;
}

void QIeView::NavigateToUrl(const QString& url, const QString& headers)
{
    // Logs only the length of the headers, not their text.
    qInfo() << "QIeView::NavigateToUrl" << LoggableUrl(url) << "headers" << headers.size();
    // The control takes what a user would type: a local path is shown as that file, a bare
    // host as an http address.
    const QUrl target = QUrl::fromUserInput(url);
    if (!headers.isEmpty()) {
        QWebEngineHttpRequest request(target);
        for (const auto& header : ParseHeaders(headers))
            request.setHeader(header.first, header.second);
        web_browser->load(request);
    } else {
        web_browser->load(target);
    }
    qInfo() << "QIeView::NavigateToUrl" << target.isValid();
}

void QIeView::NavigateToUrl(const QString& url) { NavigateToUrl(url, QString()); }

void QIeView::Refresh() { web_browser->reload(); }
void QIeView::GoBack() { web_browser->back(); }
void QIeView::GoForward() { web_browser->forward(); }
void QIeView::Stop() { web_browser->stop(); }

// Rounded because the factor is a fraction: 1.15 * 100 comes out just below 115 and would be cut
// to 114.
int QIeView::GetZoom() { return qRound(web_browser->page()->zoomFactor() * 100); }

void QIeView::SetZoom(int percent)
{
    // The engine applies the display's pixel density itself: the percent is the page's zoom.
    if (percent < kMinZoom || percent > kMaxZoom)
        return;
    // Divided by 100.0 because integer division would turn 125 into 1.
    web_browser->page()->setZoomFactor(percent / 100.0);
}

// Runs in the page's own script world, unlike readRendererMetas, so the code can use the page's
// functions and variables. Its result is dropped.
void QIeView::ExecuteScript(const QString& code) { web_browser->page()->runJavaScript(code); }

void QIeView::ExitFullScreen() { web_browser->page()->triggerAction(QWebEnginePage::ExitFullScreen); }

void QIeView::Print()
{
    // On the heap because printing goes on after this method returns: the printer must live until
    // the callback deletes it. A cancelled dialog never starts the job, so the printer is deleted
    // there.
    auto* printer = new QPrinter(QPrinter::HighResolution);
    QPrintDialog dialog(printer, this);
    if (dialog.exec() != QDialog::Accepted) {
        delete printer;
        return;
    }
    web_browser->page()->print(printer, [printer](bool) { delete printer; });
}

void QIeView::PrintToPdf(const QString& filePath) { web_browser->page()->printToPdf(filePath); }

// The box is created on the first call and reused afterwards. Every change of its text starts a
// forward search; on reopening, the old text is only selected, so typing replaces it and Enter
// searches for it again.
void QIeView::ShowFind()
{
    if (!find_box) {
        find_box = new QLineEdit(this);
        find_box->setObjectName(QStringLiteral("findBox"));
        find_box->setPlaceholderText(tr("Find"));
        find_box->setClearButtonEnabled(true);
        find_box->setFixedWidth(220);
        find_box->installEventFilter(this);
        connect(find_box, &QLineEdit::textChanged, this, [this](const QString& text) { find(text, false); });
    }
    placeFindBox();
    find_box->show();
    find_box->raise();
    find_box->setFocus(Qt::ShortcutFocusReason);
    find_box->selectAll();
}

// The answer arrives later, when the view may be gone or the text changed. If "ca" is answered
// after the box has come to hold "cat", the answer is dropped, so that it does not colour the box
// for the wrong text.
void QIeView::find(const QString& text, bool backward)
{
    QPointer<QLineEdit> box(find_box);
    std::shared_ptr<bool> living = alive;
    web_browser->page()->findText(text, backward ? QWebEnginePage::FindBackward : QWebEnginePage::FindFlags(),
                                  [box, text, living](bool found) {
                                      // A text that is not there shows in the box's colour.
                                      if (!*living || !box || box->text() != text)
                                          return;
                                      // Empty text is not a failed search: the box keeps its
                                      // normal colour and "found" is true.
                                      const bool missing = !found && !text.isEmpty();
                                      box->setProperty("found", !missing);
                                      box->setStyleSheet(missing ? QStringLiteral("background: #ffd7d7;") : QString());
                                  });
}

bool QIeView::IsFindShown() const { return find_box && find_box->isVisible(); }

void QIeView::placeFindBox()
{
    // In a view 800 wide the box, 220 wide, goes to 800 - 220 - 8 = 572. In one 200 wide the
    // result would be -28, so it stays at 0. Resize events can come before the box exists, hence
    // the test.
    if (find_box)
        find_box->move(qMax(0, width() - find_box->width() - 8), 4);
}

void QIeView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeFindBox();
}

bool QIeView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == find_box && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            find_box->hide();
            // Searching for an empty text clears the highlighted match. Focus then goes back to
            // the document, as the hidden box can no longer take keys.
            web_browser->page()->findText(QString());
            web_browser->setFocus();
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            find(find_box->text(), key->modifiers() & Qt::ShiftModifier);
            // True keeps the key from the line edit.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Turns a script or property value into text. Whole numbers are written as they are, fractional
// types with two decimals (3 as a double gives "3.00"), dates as eight digits with the year first
// and without the time. Any other type, including an invalid value, gives an empty string.
QString QIeView::variantToQString(const QVariant& v)
{
    qDebug() << "variantToQString" << v.typeName();
    switch (int(v.type())) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return v.toString();
    case QMetaType::Float:
    case QMetaType::Double:
        return QStringLiteral("%1").arg(v.toDouble(), 0, 'f', 2, QLatin1Char(' '));
    case QMetaType::QDate:
    case QMetaType::QDateTime:
        return v.toDate().toString(QStringLiteral("yyyyMMdd"));
    case QMetaType::QString: {
        const QString text = v.toString();
        // Cuts the text at its first null character, as a C string would end there.
        const int zero = text.indexOf(QChar(0));
        return zero < 0 ? text : text.left(zero);
    }
    default:
        return QString();
    }
}

void QIeView::readRendererMetas()
{
    QIeView* self = this;
    std::shared_ptr<bool> living = alive;
    QWebEnginePage* page = web_browser->page();
    page->runJavaScript(QString::fromLatin1(kRendererMetaScript), QWebEngineScript::ApplicationWorld,
                        [self, living](const QVariant& result) {
                            if (!*living)
                                return;
                            QStringList contents;
                            // A META without a content attribute yields an empty string, so the
                            // list keeps one item for each META entry.
                            for (const QVariant& item : result.toList())
                                contents << variantToQString(item);
                            emit self->Ie_DocumentMetaComplete(contents);
                        });
}

// Events of the view ------------------------------------------------------------------------

void QIeView::on_WebBrowser_BeforeNavigate2(const QString& URL)
{
    // Set before the signals, so that a receiver calling GetUrl() already sees the new address.
    current_url = URL;
    emit Ie_BeforeNavigate();
    emit Ie_BeforeNavigate2(URL);
}

void QIeView::on_WebBrowser_NavigateComplete2(const QString& URL)
{
    qInfo() << "QIeView::on_WebBrowser_NavigateComplete2" << "URL" << LoggableUrl(URL);
    emit Ie_NavigateComplete2(URL);
    // Focus moves between the two signals: slots connected directly to the first run before the
    // document has it, those of the second after.
    web_browser->setFocus(Qt::OtherFocusReason);
    emit Ie_NavigateComplete(URL);
}

void QIeView::on_WebBrowser_DocumentComplete(const QString& URL)
{
    // WebAxWidget reports this after a failed load too, with the address of the document still
    // shown, so current_url returns from the failed address to the real one.
    current_url = URL;
    emit Ie_DocumentComplete(URL);
    // The script is answered later, so Ie_DocumentMetaComplete follows Ie_DocumentComplete.
    readRendererMetas();
}

void QIeView::on_WebBrowser_NavigateError(const QString& URL)
{
    // Only logged: the owner gets no signal for the error, just the Ie_DocumentComplete that
    // follows it.
    qInfo() << "QIeView::on_WebBrowser_NavigateError" << LoggableUrl(URL);
}

void QIeView::on_WebBrowser_NewWindow3(const QString& bstrUrl) { emit Ie_NewWindow3(bstrUrl); }

void QIeView::on_WebBrowser_WindowClosing()
{
    qInfo() << "QIeView::on_WebBrowser_WindowClosing" << "isChildWindow";
    emit Ie_WindowClosing();
}

void QIeView::on_WebBrowser_OnFullScreen(bool FullScreen)
{
    qInfo() << "QIeView::on_WebBrowser_OnFullScreen" << FullScreen;
    // WebAxWidget has already accepted the request, so the receiver only has to adapt its window.
    emit Ie_FullScreen(FullScreen);
}

void QIeView::on_WebBrowser_TitleChange(const QString& Text) { emit Ie_TitleChange(Text); }
void QIeView::on_WebBrowser_StatusTextChange(const QString& Text) { emit Ie_StatusTextChange(Text); }

void QIeView::on_WebBrowser_ProgressChange(int Progress, int ProgressMax)
{
    // Each load ends with -1 of 100, sent after the document is complete, so receivers must accept
    // a negative value as the end.
    emit Ie_ProgressChange(Progress, ProgressMax);
}

void QIeView::on_WebBrowser_CommandStateChange(int Command, bool Enable)
{
    // WebAxWidget sends 1 for forward and 2 for back, after every address change and every
    // finished load.
    emit Ie_CommandStateChange(Command, Enable);
}
