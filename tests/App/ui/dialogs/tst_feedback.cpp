// The feedback dialog against a real local HTTP server: what it sends, how it reads the reply,
// its time-out and one post at a time.
#include "Config.h"
#include "Kv_Dialog_FeedBack.h"
#include "TestHttpServer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>

using kvtest::HttpResponse;

namespace {

// Clicks OK on every message box that comes up, noting its title and text.
class BoxAnswerer {
public:
    // A message box runs its own event loop while the click that raised it is still on the stack.
    // A timer goes on firing there, so polling every 10 ms can answer a box that the test code
    // itself could not reach.
    BoxAnswerer()
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // last_ keeps a box from being noted again while its click is pending. It is only
            // compared, not dereferenced.
            if (!box || !box->isVisible() || box == last_)
                return;
            last_ = box;
            texts << box->windowTitle() + "|" + box->text();
            // The click waits for the next turn of the event loop. Passing box as the context
            // drops the click if the box is destroyed first.
            QTimer::singleShot(0, box, [box] { box->button(QMessageBox::Ok)->click(); });
        });
        timer_.start();
    }
    QStringList texts;

private:
    QTimer timer_;
    QMessageBox* last_ = nullptr;
};

QMap<QByteArray, QString> formDecode(const QByteArray& body)
{
    QMap<QByteArray, QString> fields;
    // Splitting comes before decoding, so an encoded & inside a value does not end the field.
    for (QByteArray pair : body.split('&')) {
        const int eq = pair.indexOf('=');
        QByteArray value = pair.mid(eq + 1);
        // Plus signs become spaces before the percent codes are decoded. A typed plus arrives as
        // %2B and survives: "c%2Bd" gives "c+d", where the opposite order would give "c d".
        fields.insert(pair.left(eq), QString::fromUtf8(QByteArray::fromPercentEncoding(value.replace('+', ' '))));
    }
    return fields;
}

// Title and text joined by "|", the form in which BoxAnswerer notes them.
const QString kThanks = "info|thanks for your suggestions!";
const QString kSorry = "info|sorry, can't commit you suggestions!";

} // namespace

// One local server serves all the tests, and init() clears its requests so that each test and data
// row counts from zero. The tests click commitBtn with a BoxAnswerer alive; by the time the click
// returns, the post is over and the box has been answered, so results are read straight away.
class TestFeedback : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(server_.start());
        // Half a second keeps the stalled row short, yet leaves room for the 300 ms reply in
        // secondClickWhilePostingSendsNothing().
        Kv_Dialog_FeedBack::setPostTimeoutForTesting(500);
    }
    void init() { server_.clearRequests(); }

    void replies_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("accepted");
        // Only a boolean true together with the number 200 counts as accepted. The same values
        // sent as text, "true" or "200", are refused.
        QTest::newRow("accepted") << "answer" << QByteArray(R"({"serviceSuccess":true,"code":200})") << true;
        QTest::newRow("code as text") << "answer" << QByteArray(R"({"serviceSuccess":true,"code":"200"})") << false;
        QTest::newRow("no serviceSuccess") << "answer" << QByteArray(R"({"code":200})") << false;
        QTest::newRow("serviceSuccess false") << "answer" << QByteArray(R"({"serviceSuccess":false,"code":200})") << false;
        QTest::newRow("serviceSuccess as text") << "answer" << QByteArray(R"({"serviceSuccess":"true","code":200})")
                                                << false;
        QTest::newRow("other code") << "answer" << QByteArray(R"({"serviceSuccess":true,"code":500})") << false;
        QTest::newRow("not JSON") << "answer" << QByteArray("<html>ok</html>") << false;
        QTest::newRow("refused") << "refused" << QByteArray() << false;
        QTest::newRow("stalled") << "stall" << QByteArray() << false;
    }
    void replies()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, reply);
        QFETCH(bool, accepted);
        QString base = server_.url(QString());
        QTcpServer closed;
        if (kind == "refused") {
            // Listening for a moment yields a port number that was free; once closed, a connection
            // to it is refused.
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            base = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
            closed.close(); // nothing listens there now
        } else if (kind == "stall") {
            server_.route("/brisvale/feedback", HttpResponse::stall());
        } else {
            server_.route("/brisvale/feedback", HttpResponse::json(reply));
        }
        Config::setCollectServiceUrl(base);
        Kv_Dialog_FeedBack dialog;
        QCOMPARE(dialog.feedbackUrl(), base + "/brisvale/feedback");
        dialog.show();
        const QString text = QStringLiteral("ten chars or more");
        dialog.findChild<QPlainTextEdit*>("textEditContent")->setPlainText(text);
        BoxAnswerer boxes;
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(dialog.findChild<QPushButton*>("commitBtn"), Qt::LeftButton);
        QCOMPARE(boxes.texts, QStringList{accepted ? kThanks : kSorry});
        // Only an accepted post closes the dialog. After a failure it stays open, and in both
        // cases the text is kept and the button is enabled again.
        QCOMPARE(dialog.isVisible(), !accepted);
        QCOMPARE(dialog.findChild<QPlainTextEdit*>("textEditContent")->toPlainText(), text);
        QVERIFY(dialog.findChild<QPushButton*>("commitBtn")->isEnabled());
        // The request never gets an answer, so ending well within 5 seconds shows that the
        // time-out set in initTestCase() took effect.
        if (kind == "stall")
            QVERIFY(clock.elapsed() < 5000);
        // In the refused row the post went to the closed port, so this server has nothing to
        // count.
        if (kind != "refused")
            QCOMPARE(server_.requestCount("/brisvale/feedback"), 1);
    }

    void bodyArrivesIntact_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("contact");
        // Covers the characters that have a meaning in a form body, and letters outside ASCII. The
        // typed "%25" must come back as "%25", not as "%".
        QTest::newRow("form characters") << "a&b=c+d%25 e%f ok" << "Zoë Ünal" << "x@y.z & +49 1";
        QTest::newRow("empty name and contact") << "ten spaces next:          " << "" << "";
        // Spaces count towards the minimum of ten and arrive untrimmed.
        QTest::newRow("ten spaces") << "          " << "" << "";
    }
    void bodyArrivesIntact()
    {
        QFETCH(QString, content);
        QFETCH(QString, name);
        QFETCH(QString, contact);
        server_.route("/brisvale/feedback", HttpResponse::json(R"({"serviceSuccess":true,"code":200})"));
        Config::setCollectServiceUrl(server_.url(QString()));
        Kv_Dialog_FeedBack dialog;
        dialog.show();
        dialog.findChild<QPlainTextEdit*>("textEditContent")->setPlainText(content);
        dialog.findChild<QLineEdit*>("nameEdit")->setText(name);
        dialog.findChild<QLineEdit*>("contactEdit")->setText(contact);
        BoxAnswerer boxes;
        QTest::mouseClick(dialog.findChild<QPushButton*>("commitBtn"), Qt::LeftButton);
        QCOMPARE(boxes.texts, QStringList{kThanks});
        QCOMPARE(server_.requestCount("/brisvale/feedback"), 1);
        const kvtest::HttpRequest request = server_.lastRequest("/brisvale/feedback");
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded; charset=utf-8"));
        // The order of the fields is checked on the raw body, because the map from formDecode()
        // sorts its keys and loses it.
        QVERIFY2(request.body.startsWith("name=") && request.body.contains("&contact=") &&
                     request.body.indexOf("&contact=") < request.body.indexOf("&content="),
                 request.body.constData());
        const auto fields = formDecode(request.body);
        // Exactly three fields shows that no & in a value arrived unencoded and split it.
        QCOMPARE(fields.size(), 3);
        QCOMPARE(fields.value("name"), name);
        QCOMPARE(fields.value("contact"), contact);
        QCOMPARE(fields.value("content"), content);
    }

    void nineCharactersSendNothing()
    {
        Config::setCollectServiceUrl(server_.url(QString()));
        Kv_Dialog_FeedBack dialog;
        dialog.show();
        // One character below the limit; ten characters are accepted in bodyArrivesIntact().
        dialog.findChild<QPlainTextEdit*>("textEditContent")->setPlainText("123456789");
        BoxAnswerer boxes;
        QTest::mouseClick(dialog.findChild<QPushButton*>("commitBtn"), Qt::LeftButton);
        QCOMPARE(boxes.texts, QStringList{"info|Please enter not less than 10 words"});
        QVERIFY(dialog.isVisible());
        QCOMPARE(server_.requestCount(), 0);
    }

    void secondClickWhilePostingSendsNothing()
    {
        // A refused code leads to the "sorry" box and leaves the dialog open.
        HttpResponse slow = HttpResponse::json(R"({"serviceSuccess":true,"code":500})");
        // Long enough for the second click at 50 ms to land during the post, and short of the 500
        // ms time-out.
        slow.delayMs = 300;
        server_.route("/brisvale/feedback", slow);
        Config::setCollectServiceUrl(server_.url(QString()));
        Kv_Dialog_FeedBack dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.findChild<QPlainTextEdit*>("textEditContent")->setPlainText("long enough text");
        auto* button = dialog.findChild<QPushButton*>("commitBtn");
        BoxAnswerer boxes;
        // Starts as true, so the test also fails if the timer never fires.
        bool enabledDuringPost = true;
        // Runs inside the event loop that the first click keeps going while it waits for the
        // reply. The second click then meets a disabled button.
        QTimer::singleShot(50, button, [&] {
            enabledDuringPost = button->isEnabled();
            QTest::mouseClick(button, Qt::LeftButton);
        });
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(!enabledDuringPost);
        QCOMPARE(boxes.texts, QStringList{kSorry});
        QCOMPARE(server_.requestCount("/brisvale/feedback"), 1);
    }

    void defaultAddressWhenUnset()
    {
        // An empty setting falls back to the built-in base. The dialog is neither shown nor
        // clicked here, as only the composed address is of interest.
        Config::setCollectServiceUrl(QString());
        Kv_Dialog_FeedBack dialog;
        QCOMPARE(dialog.feedbackUrl(), QString::fromLatin1(Kv_Dialog_FeedBack::kDefaultCollectServiceBase) +
                                           "/brisvale/feedback");
    }

private:
    kvtest::TestHttpServer server_;
};

// Supplies main() with an application object. The .moc include after it is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestFeedback)
#include "tst_feedback.moc"
