// The confirmation before a page opens an outside application, with real pages under Xvfb: the
// question never holds the engine (other pages keep answering), a page that asks again and again
// gets one question at a time and none after enough refusals, and the question names the site and
// the URL as plain text.

#include "LoadWatchingWindow.h"
#include "Page.h"
#include "ProcessManager.h"
#include "TestSchemeHandler.h"
#include "QCefView.h"
#include "RenderHost.h"
#include "TestHttpServer.h"
#include "UI_SchemeUrlDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QtTest>

#include <memory>

namespace {
const int kWaitMs = 30000;

// The questions on screen, of one parent.
QList<UI_SchemeUrlDialog*> questionsOf(const QWidget* parent)
{
    QList<UI_SchemeUrlDialog*> found;
    const auto widgets = QApplication::topLevelWidgets();
    for (QWidget* widget : widgets) {
        auto* dialog = qobject_cast<UI_SchemeUrlDialog*>(widget);
        if (dialog && dialog->isVisible() && dialog->parentWidget() == parent)
            found << dialog;
    }
    return found;
}

// A question that blocks its caller would stop the test for good: one left open this long is
// cancelled, and the test sees that it had to be; after three the run ends.
class Watchdog : public QObject {
public:
    Watchdog()
    {
        timer_.setInterval(500);
        connect(&timer_, &QTimer::timeout, this, [this] {
            const auto widgets = QApplication::topLevelWidgets();
            for (QWidget* widget : widgets) {
                auto* dialog = qobject_cast<UI_SchemeUrlDialog*>(widget);
                if (!dialog || !dialog->isVisible()) {
                    seen_.remove(widget);
                    continue;
                }
                if (!seen_.contains(dialog))
                    seen_.insert(dialog, QDeadlineTimer(kLimitMs));
                else if (seen_.value(dialog).hasExpired()) {
                    qWarning() << "a question stayed open" << kLimitMs << "ms: cancelled";
                    // Questions that keep the caller waiting never give the test back its turn.
                    if (++fired >= 3)
                        qFatal("the questions hold their caller: the test cannot go on");
                    seen_.remove(dialog);
                    dialog->reject();
                }
            }
        });
        timer_.start();
    }
    int fired = 0;

private:
    static constexpr int kLimitMs = 10000;
    QTimer timer_;
    QHash<QWidget*, QDeadlineTimer> seen_;
};

struct PageWindow {
    LoadWatchingWindow delegate;
    std::unique_ptr<QWidget> holder;
    Page* page = nullptr;
};
} // namespace

class TestSchemeConfirmation : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void askingReturnsAtOnce();
    void dialogShowsSiteAndUrl_data();
    void dialogShowsSiteAndUrl();
    void hostilePageCannotLockTheUserOut();

private:
    void open(PageWindow* window, const QString& path, const QPoint& at);
    static QVariant js(Page* page, const QString& script);
    QString siteOfServer() const;

    kvtest::TestHttpServer server_;
    PageWindow quiet_;
    std::unique_ptr<Watchdog> watchdog_;
    QStringList opened_;
    QStringList allowed_;
};

void TestSchemeConfirmation::initTestCase()
{
    QVERIFY(schemetest::registerKvtestHandler());

    ProcessManager::SetServiceProgramForTest(QDir::current().absoluteFilePath("no-such-service"));
    ProcessManager::SchemeHooks hooks;
    hooks.isAllowed = [this](const QString& scheme) { return allowed_.contains(scheme); };
    hooks.addScheme = [this](const QString& scheme) { allowed_ << scheme; };
    hooks.openExternal = [this](const QString& url) {
        opened_ << url;
        return true;
    };
    ProcessManager::SetSchemeHooks(hooks);
    watchdog_.reset(new Watchdog);

    QVERIFY(server_.start());
    server_.route("/quiet.html", kvtest::HttpResponse::text("<html><body>quiet</body></html>", 200, "text/html"));
    // Clicks its outside-scheme link every 200 ms and counts the clicks.
    server_.route("/hostile.html",
                  kvtest::HttpResponse::text("<html><body><a id=\"go\" href=\"kvtest://launch?from=hostile\">go</a>"
                                             "<script>window.n = 0; setInterval(function () { window.n++;"
                                             " document.getElementById('go').click(); }, 200);</script>"
                                             "</body></html>",
                                             200, "text/html"));
    open(&quiet_, "/quiet.html", QPoint(0, 0));
}

void TestSchemeConfirmation::init()
{
    watchdog_->fired = 0;
    opened_.clear();
    allowed_.clear();
}

void TestSchemeConfirmation::cleanupTestCase()
{
    quiet_.holder.reset();
    watchdog_.reset();
    ProcessManager::SetSchemeHooks(ProcessManager::SchemeHooks());
    ProcessManager::release();
}

void TestSchemeConfirmation::open(PageWindow* window, const QString& path, const QPoint& at)
{
    window->holder.reset(new QWidget);
    window->holder->setGeometry(QRect(at, QSize(500, 400)));
    auto* layout = new QVBoxLayout(window->holder.get());
    window->page = new Page(&window->delegate, nullptr, server_.url(path), QString(), 0, window->holder.get());
    window->page->setWindowFlags(Qt::Widget);
    layout->addWidget(window->page);
    window->holder->show();
    QTRY_VERIFY_WITH_TIMEOUT(window->delegate.loaded, kWaitMs);
}

QVariant TestSchemeConfirmation::js(Page* page, const QString& script)
{
    QVariant result;
    bool done = false;
    page->cefViewWidget()->page()->runJavaScript(script, [&](const QVariant& v) {
        result = v;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, kWaitMs))
        qWarning() << "script did not finish" << script;
    return result;
}

QString TestSchemeConfirmation::siteOfServer() const
{
    return QUrl(server_.url("/")).adjusted(QUrl::RemovePath).toDisplayString();
}

void TestSchemeConfirmation::askingReturnsAtOnce()
{
    // The address bar's way: its window as parent, no page behind it.
    QWidget window;
    window.resize(300, 200);
    window.show();
    QVERIFY(ProcessManager::instance()->OpenSchemeUrl("kvtest://now", false, &window));
    // Still asking once the call is back: the caller (the engine) did not wait for the answer.
    QList<UI_SchemeUrlDialog*> shown = questionsOf(&window);
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.at(0)->windowModality(), Qt::WindowModal);
    QVERIFY(shown.at(0)->siteLabel()->isHidden());
    // A second request while the first is open asks nothing more.
    QVERIFY(ProcessManager::instance()->OpenSchemeUrl("kvtest://again", false, &window));
    QCOMPARE(questionsOf(&window).size(), 1);
    QVERIFY(opened_.isEmpty());
    shown.at(0)->acceptButton()->click();
    QCOMPARE(opened_, QStringList{"kvtest://now"});
    QVERIFY(questionsOf(&window).isEmpty());

    // What the user typed is asked every time, however often it was cancelled.
    for (int i = 0; i <= ProcessManager::kSchemeRefusalLimit; ++i) {
        QVERIFY(ProcessManager::instance()->OpenSchemeUrl("kvtest://typed", false, &window));
        shown = questionsOf(&window);
        QCOMPARE(shown.size(), 1);
        shown.at(0)->cancelButton()->click();
        QVERIFY(questionsOf(&window).isEmpty());
    }
    QCOMPARE(opened_, QStringList{"kvtest://now"});
    QCOMPARE(watchdog_->fired, 0);
}

void TestSchemeConfirmation::dialogShowsSiteAndUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("fromFile");
    QTest::addColumn<QString>("shownEnd"); // how the URL line ends
    QTest::addColumn<bool>("elided");
    QTest::newRow("short") << "kvtest://open?id=7" << false << "kvtest://open?id=7" << false;
    QTest::newRow("long") << "kvtest://open?" + QString(3000, 'x') + "END" << false << "END" << true;
    QTest::newRow("markup stays text") << "kvtest://x/<b>bold</b><img src=x>" << false << "<b>bold</b><img src=x>"
                                       << false;
    QTest::newRow("line breaks stay on one line") << "kvtest://a\nFAKE LINE" << false << "kvtest://a FAKE LINE"
                                                  << false;
    QTest::newRow("from a file, always allowed") << "kvtest://file" << true << "kvtest://file" << false;
}

void TestSchemeConfirmation::dialogShowsSiteAndUrl()
{
    QFETCH(QString, url);
    QFETCH(bool, fromFile);
    QFETCH(QString, shownEnd);
    QFETCH(bool, elided);
    Page* page = quiet_.page;
    QVERIFY(ProcessManager::instance()->OpenSchemeUrl(url, fromFile, page));
    const QList<UI_SchemeUrlDialog*> shown = questionsOf(page);
    QCOMPARE(shown.size(), 1);
    UI_SchemeUrlDialog* dialog = shown.at(0);

    QCOMPARE(dialog->siteLabel()->textFormat(), Qt::PlainText);
    QCOMPARE(dialog->urlLabel()->textFormat(), Qt::PlainText);
    QVERIFY(dialog->siteLabel()->isVisible());
    QVERIFY2(dialog->siteLabel()->text().endsWith(siteOfServer()), qPrintable(dialog->siteLabel()->text()));
    const QString line = dialog->urlLabel()->text();
    QVERIFY(dialog->urlLabel()->isVisible());
    QVERIFY2(line.endsWith(shownEnd), qPrintable(line));
    QVERIFY(!line.contains(QLatin1Char('\n')));
    QCOMPARE(line.contains(QChar(0x2026)), elided);
    QVERIFY(dialog->urlLabel()->sizeHint().width() <= UI_SchemeUrlDialog::kDetailWidth + 20);
    QVERIFY(dialog->width() < 1000);
    QCOMPARE(dialog->checkBox()->isVisible(), fromFile);

    // Accepted: the whole URL goes to the outside application, not what the line shows.
    if (fromFile)
        dialog->checkBox()->setChecked(true);
    dialog->acceptButton()->click();
    QCOMPARE(opened_, QStringList{url});
    QCOMPARE(allowed_, fromFile ? QStringList{"kvtest"} : QStringList());
    if (fromFile) {
        // Remembered: from a file it opens at once, from a site it is still asked.
        QVERIFY(ProcessManager::instance()->OpenSchemeUrl(url, true, page));
        QCOMPARE(opened_.size(), 2);
        QVERIFY(questionsOf(page).isEmpty());
    }
    QCOMPARE(watchdog_->fired, 0);
}

void TestSchemeConfirmation::hostilePageCannotLockTheUserOut()
{
    PageWindow hostile;
    open(&hostile, "/hostile.html", QPoint(600, 0));
    Page* page = hostile.page;
    auto clicks = [page] { return js(page, "window.n").toInt(); };

    for (int refusal = 1; refusal <= ProcessManager::kSchemeRefusalLimit; ++refusal) {
        QTRY_COMPARE_WITH_TIMEOUT(questionsOf(page).size(), 1, kWaitMs);
        UI_SchemeUrlDialog* dialog = questionsOf(page).at(0);
        // While it is open the asking page runs on, asks no second question, and another
        // window's page answers scripts.
        const int before = clicks();
        QTRY_VERIFY_WITH_TIMEOUT(clicks() >= before + 3, kWaitMs);
        QCOMPARE(questionsOf(page).size(), 1);
        QCOMPARE(questionsOf(page).at(0), dialog);
        QCOMPARE(js(quiet_.page, "6 * 7").toInt(), 42);
        if (refusal == 1) {
            QVERIFY2(dialog->siteLabel()->text().endsWith(siteOfServer()), qPrintable(dialog->siteLabel()->text()));
            QVERIFY2(dialog->urlLabel()->text().endsWith("kvtest://launch?from=hostile"),
                     qPrintable(dialog->urlLabel()->text()));
        }
        dialog->cancelButton()->click();
        QVERIFY(questionsOf(page).isEmpty());
    }

    // Refused enough: the page keeps clicking, nothing is asked any more.
    const int before = clicks();
    QTRY_VERIFY_WITH_TIMEOUT(clicks() >= before + 5, kWaitMs);
    QVERIFY(questionsOf(page).isEmpty());
    QVERIFY(opened_.isEmpty());

    // A new document of that page is asked again.
    page->reload();
    QTRY_COMPARE_WITH_TIMEOUT(questionsOf(page).size(), 1, kWaitMs);
    questionsOf(page).at(0)->cancelButton()->click();
    QVERIFY(opened_.isEmpty());
    QCOMPARE(watchdog_->fired, 0);
}

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    RenderHost::registerBridgeScheme();
    QApplication app(argc, argv);
    TestSchemeConfirmation test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_schemeconfirmation.moc"
