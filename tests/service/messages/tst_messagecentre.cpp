// The message centre, its toast and its detail window, fed by mosquitto_pub through a real broker.
#include "AllMsgFrm.h"
#include "MessageCentreHost.h"
#include "MessagesFixture.h"
#include "MsgDetailFrm.h"
#include "MsgListItem.h"
#include "NotifiMessageSerialize.h"
#include "TestMqttBroker.h"
#include "ui_AllMsgFrm.h"
#include "ui_MsgDetailFrm.h"
#include "ui_MsgListItem.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPropertyAnimation>
#include <QCursor>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QSqlTableModel>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using fixture::PageRecorder;

// The browser's application object keeps the tray's unread count; this one records it.
class CountingApplication : public QApplication {
    Q_OBJECT
public:
    CountingApplication(int &argc, char **argv) : QApplication(argc, argv) {}
    Q_INVOKABLE void setUnreadMessageCount(int count) { counts.append(count); }
    QList<int> counts;
};

namespace {

const char kAppTopic[] = "korvanta_app_msg";

QByteArray push(const QString &title, int type, const QString &userId = QString(), const QString &webAppId = QString(),
                const QString &description = QStringLiteral("text"), const QString &url = QString())
{
    QJsonObject header{{"needReminder", 1}, {"type", type}, {"title", title}, {"description", description}};
    if (!url.isEmpty())
        header.insert("url", url);
    if (!userId.isEmpty())
        header.insert("userId", userId);
    if (!webAppId.isEmpty())
        header.insert("webAppId", webAppId);
    QJsonObject root{{"header", header}, {"data", QString::fromLatin1(QByteArray("body " + title.toUtf8()).toBase64())}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

NotifiMessage message(const QString &title, int type, const QString &webAppId = QString(), const QString &url = QString())
{
    NotifiMessage msg;
    msg.title = title;
    msg.description = QStringLiteral("description of ") + title;
    msg.create_time = msg.update_time = 1700000000;
    msg.setExtendInfo(webAppId, QStringLiteral("body of ") + title, "korvanta_web_msg", url, type, true);
    return msg;
}

QList<MsgDetailFrm *> detailWindows()
{
    QList<MsgDetailFrm *> list;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *detail = qobject_cast<MsgDetailFrm *>(w))
            if (detail->isVisible())
                list.append(detail);
    return list;
}

int pixelsNear(const QImage &image, const QColor &colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - colour.red()) < 30 && qAbs(c.green() - colour.green()) < 30 &&
                qAbs(c.blue() - colour.blue()) < 30)
                ++n;
        }
    return n;
}

} // namespace

class TestMessageCentre : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void reminderShowsToastThenSecondClosesIt();
    void otherUsersMessageListedAtTheirLogin();
    void userIdWithQuotesFilters();
    void clearAndIgnore();
    void doubleClickViewsNotice();
    void viewReplaysToSubscribedPage();
    void viewOpensUrlWithoutSubscriber();
    void viewOpensOnlyWebAddresses_data();
    void viewOpensOnlyWebAddresses();
    void toastLayout();
    void centreGrab();
    void toastUnderPointerOutlivesTick();
    void toastViewReadsOnce();
    void richTextLoadsNoFile();
    void redeliveredMessageStoredOnce();
    void brokerKilledMidStreamStoresEachOnce();
    void linkClosesDetailAndOpensNothing();

private:
    void makeManager(bool userMode = false);
    AllMsgFrm *centre() const { return manager_->msgWindow(); }
    CountingApplication *app() const { return static_cast<CountingApplication *>(qApp); }

    std::unique_ptr<kvtest::TestMqttBroker> broker_;
    std::unique_ptr<MqttClientManager> manager_;
    PageRecorder pages_;
};

void TestMessageCentre::init()
{
    broker_.reset(new kvtest::TestMqttBroker());
    QVERIFY(broker_->start());
    fixture::closeStore(true);
    pages_.clear();
    app()->counts.clear();
    MessageCentreHost::get() = MessageCentreHost();
    MsgListItem::setTickIntervalForTesting(5000);
    QCursor::setPos(0, 0);
}

void TestMessageCentre::cleanup()
{
    for (MsgDetailFrm *detail : detailWindows())
        detail->close();
    manager_.reset();
    broker_.reset();
    fixture::closeStore(true);
}

void TestMessageCentre::makeManager(bool userMode)
{
    fixture::setAppMode(fixture::brokerAppMode(broker_->port(), userMode));
    manager_.reset(new MqttClientManager());
    QVERIFY(QTest::qWaitFor([this]() {
        MqttClient *client = manager_->clientForTesting("127.0.0.1", broker_->port());
        return client && client->isSubscribed(kAppTopic);
    }, 10000));
}

void TestMessageCentre::reminderShowsToastThenSecondClosesIt()
{
    makeManager();
    QVERIFY(!centre()->isVisible());
    QVERIFY(broker_->publish(kAppTopic, push("first", 1)));
    QTRY_COMPARE_WITH_TIMEOUT(fixture::rowCount(), 1, 10000);
    QCOMPARE(centre()->unreadCount(), 1);
    QCOMPARE(app()->counts.last(), 1);
    QPointer<MsgListItem> toast = centre()->toast();
    QVERIFY(toast);
    QTRY_VERIFY(toast->isVisible());
    QCOMPARE(toast->message().title, QString("first"));
    QCOMPARE(fixture::rowCount("user_id = 'Korvanta' and title = 'first' and has_read = 0"), 1);

    QVERIFY(broker_->publish(kAppTopic, push("second", 1)));
    QTRY_COMPARE_WITH_TIMEOUT(fixture::rowCount(), 2, 10000);
    QCOMPARE(centre()->unreadCount(), 2);
    QCOMPARE(app()->counts.last(), 2);
    QTRY_VERIFY(!toast);
    QVERIFY(!centre()->toast());
    QCOMPARE(centre()->model()->rowCount(), 2);
    QCOMPARE(centre()->model()->index(0, 1).data().toString(), QString("second"));
}

void TestMessageCentre::otherUsersMessageListedAtTheirLogin()
{
    makeManager(true);
    manager_->userLogin("u1");
    QVERIFY(broker_->publish(kAppTopic, push("for u2", 1, "u2")));
    QTRY_COMPARE_WITH_TIMEOUT(fixture::rowCount("user_id = 'u2'"), 1, 10000);
    QCOMPARE(centre()->unreadCount(), 0);
    QVERIFY(!centre()->toast());
    QCOMPARE(centre()->model()->rowCount(), 0);
    manager_->userLogin("u2");
    QCOMPARE(centre()->unreadCount(), 1);
    QCOMPARE(centre()->model()->rowCount(), 1);
    QCOMPARE(app()->counts.last(), 1);
}

void TestMessageCentre::userIdWithQuotesFilters()
{
    makeManager(true);
    const QString tricky = QStringLiteral("o'brien\" or '1'='1");
    manager_->userLogin(tricky);
    NotifiMessage mine = message("mine", 1);
    mine.user_id = tricky;
    centre()->addMessage(mine);
    NotifiMessage other = message("other", 1);
    other.user_id = QStringLiteral("o");
    centre()->addMessage(other);
    QCOMPARE(fixture::rowCount(), 2);
    QCOMPARE(centre()->model()->rowCount(), 1);
    QCOMPARE(centre()->model()->index(0, 1).data().toString(), QString("mine"));
    QCOMPARE(centre()->unreadCount(), 1);
}

void TestMessageCentre::clearAndIgnore()
{
    makeManager(true);
    manager_->userLogin("u1");
    for (const QString &user : {QStringLiteral("u1"), QStringLiteral("u1"), QStringLiteral("u2")}) {
        NotifiMessage msg = message(user, 1);
        msg.user_id = user;
        centre()->addMessage(msg);
    }
    QCOMPARE(centre()->unreadCount(), 2);
    manager_->clearMessages("u2");
    QCOMPARE(centre()->unreadCount(), 2);
    QCOMPARE(fixture::rowCount(), 2);
    manager_->clearMessages(QString());
    QCOMPARE(centre()->unreadCount(), 0);
    QCOMPARE(fixture::rowCount(), 0);

    // "Ignore all messages" without user mode empties the store for every user.
    manager_.reset();
    makeManager(false);
    NotifiMessageSerialize::instance()->insertMessage(message("someone's", 1));
    centre()->addMessage(message("mine", 1));
    QCOMPARE(centre()->unreadCount(), 1);
    const QList<QAction *> actions = centre()->contextMenu()->actions();
    QCOMPARE(actions.size(), 2);
    QCOMPARE(actions.at(1)->text(), QString("Ignore all messages"));
    actions.at(1)->trigger();
    QCOMPARE(fixture::rowCount(), 0);
    QCOMPARE(centre()->unreadCount(), 0);
}

void TestMessageCentre::doubleClickViewsNotice()
{
    makeManager();
    centre()->addMessage(message("older", 1));
    centre()->addMessage(message("notice", 1));
    QCOMPARE(centre()->unreadCount(), 2);
    manager_->showMsgWindow();
    QVERIFY(QTest::qWaitForWindowExposed(centre()));
    QListView *list = centre()->form()->listView_msgs;
    const QRect row = list->visualRect(centre()->model()->index(0, 0));
    QVERIFY(row.isValid());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
    QTRY_COMPARE(detailWindows().size(), 1);
    MsgDetailFrm *detail = detailWindows().at(0);
    QCOMPARE(detail->form()->label_title->text(), QString("notice"));
    QCOMPARE(detail->windowModality(), Qt::ApplicationModal);
    QCOMPARE(centre()->unreadCount(), 1);
    QCOMPARE(fixture::rowCount(), 1);
    QCOMPARE(centre()->model()->rowCount(), 1);
    QPointer<MsgDetailFrm> gone = detail;
    detail->form()->toolButton_close->click();
    QTRY_VERIFY(!gone);
}

void TestMessageCentre::viewReplaysToSubscribedPage()
{
    makeManager();
    Page *page = reinterpret_cast<Page *>(quintptr(0x2000));
    manager_->subTopic({"korvanta_web_msg"}, pages_.record(1, 1, "cb", "app1", page));
    QWidget mainWindow;
    MessageCentreHost::get().windowForViewing = [&mainWindow]() { return &mainWindow; };
    QSignalSpy tabs(manager_.get(), &MqttClientManager::changeCurrentTabPage);
    centre()->addMessage(message("replay", 0, "app1"));
    QCOMPARE(fixture::rowCount(), 1);
    centre()->viewMessageAt(centre()->model()->index(0, 0));
    QCOMPARE(pages_.deliveries().size(), 1);
    const fixture::Delivery d = pages_.deliveries().at(0);
    QVERIFY(d.rev.viewed);
    QCOMPARE(d.rev.code, 0);
    QCOMPARE(QString::fromStdString(d.rev.payload), QString("body of replay"));
    QCOMPARE(d.rev.webAppId, std::string("app1"));
    QCOMPARE(tabs.count(), 1);
    QCOMPARE(tabs.at(0).at(0).value<QList<void *>>(), QList<void *>{page});
    QVERIFY(mainWindow.isVisible());
    QCOMPARE(fixture::rowCount(), 0);
    QCOMPARE(centre()->unreadCount(), 0);
}

void TestMessageCentre::viewOpensUrlWithoutSubscriber()
{
    makeManager();
    struct Open {
        QString url;
        QByteArray body;
        QString topic;
        bool appMode;
    };
    QList<Open> opened;
    MessageCentreHost::get().openMessageUrl = [&opened](const QString &url, const QByteArray &body,
                                                        const QString &topic, bool appMode) {
        opened.append({url, body, topic, appMode});
    };
    centre()->addMessage(message("with url", 0, "app2", "http://127.0.0.1:1/app"));
    centre()->addMessage(message("without url", 0, "app2"));
    centre()->viewMessageAt(centre()->model()->index(0, 0));  // newest first: without url
    QVERIFY(opened.isEmpty());
    centre()->viewMessageAt(centre()->model()->index(0, 0));
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.at(0).url, QString("http://127.0.0.1:1/app"));
    QCOMPARE(opened.at(0).body, QByteArray("body of with url"));
    QCOMPARE(opened.at(0).topic, QString("korvanta_web_msg"));
    QVERIFY(!opened.at(0).appMode);
    QCOMPARE(fixture::rowCount(), 0);
}

void TestMessageCentre::viewOpensOnlyWebAddresses_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("opens");
    QTest::newRow("http") << "http://127.0.0.1:1/app?x=1" << true;
    QTest::newRow("https, upper-case scheme") << "HTTPS://ward.example.test/app" << true;
    QTest::newRow("javascript") << "javascript:alert(document.cookie)" << false;
    QTest::newRow("javascript, mixed case") << "JavaScript:alert(1)" << false;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("file with host") << "file://localhost/etc/passwd" << false;
    QTest::newRow("data") << "data:text/html,<script>alert(1)</script>" << false;
    QTest::newRow("ftp") << "ftp://127.0.0.1/x" << false;
    QTest::newRow("scheme-relative") << "//127.0.0.1/app" << false;
    QTest::newRow("http without host") << "http:///etc/passwd" << false;
}

// A message from the broker, viewed from its toast: only a web address is handed to the browser.
void TestMessageCentre::viewOpensOnlyWebAddresses()
{
    QFETCH(QString, url);
    QFETCH(bool, opens);
    makeManager();
    QStringList opened;
    MessageCentreHost::get().openMessageUrl = [&opened](const QString &u, const QByteArray &, const QString &, bool) {
        opened.append(u);
    };
    QVERIFY(broker_->publish(kAppTopic, push("with address", 0, QString(), "app9", QStringLiteral("text"), url)));
    QTRY_VERIFY_WITH_TIMEOUT(centre()->toast() && centre()->toast()->isVisible(), 10000);
    QCOMPARE(centre()->toast()->message().url, url);
    centre()->toast()->form()->toolButton_view->click();
    QCOMPARE(opened, opens ? QStringList{url} : QStringList());
    // Viewed either way: it leaves the store.
    QTRY_COMPARE_WITH_TIMEOUT(fixture::rowCount(), 0, 10000);
}

void TestMessageCentre::toastLayout()
{
    makeManager();
    const QString title = QStringLiteral("A very long title that cannot fit into the toast's header at all, not even close");
    QString description;
    for (int i = 0; i < 30; ++i)
        description += QStringLiteral("line %1 of a long description ").arg(i);
    NotifiMessage msg = message(title, 1);
    msg.description = description;
    centre()->addMessage(msg);
    MsgListItem *toast = centre()->toast();
    QVERIFY(toast);
    QVERIFY(QTest::qWaitForWindowExposed(toast));
    const QString shown = toast->form()->label_title->text();
    QVERIFY2(shown.endsWith(QChar(0x2026)) && shown.size() < title.size(), qPrintable(shown));
    QTextBrowser *content = toast->form()->label_content;
    const int line = QFontMetrics(content->font()).lineSpacing();
    QVERIFY(content->height() <= 94);
    QCOMPARE(content->height() % line, 0);
    QCOMPARE(content->height(), 94 / line * line);
    // At rest at the bottom right of the screen.
    const QRect a = QGuiApplication::primaryScreen()->availableGeometry();
    const int k = toast->layout()->contentsMargins().left() + 2;
    const QPoint end(a.x() + a.width() - toast->width() - 10, a.bottom() + k - toast->height());
    QTRY_COMPARE(toast->pos(), end);
    const QImage image = toast->grab().toImage();
    image.save(QDir::currentPath() + "/toast.png");
    QVERIFY(pixelsNear(image, QColor(255, 255, 255)) > 1000);
}

void TestMessageCentre::centreGrab()
{
    makeManager();
    for (int i = 0; i < 3; ++i)
        centre()->addMessage(message(QStringLiteral("message %1").arg(i), 1));
    manager_->showMsgWindow();
    QVERIFY(QTest::qWaitForWindowExposed(centre()));
    QCOMPARE(centre()->size(), QSize(400, 270));
    const QRect a = centre()->screen()->availableGeometry();
    QCOMPARE(centre()->geometry().bottomRight(), QPoint(a.right() - 1, a.bottom() - 1));
    QCOMPARE(centre()->form()->label_unread_tips->text(), QString("There are 3 unread messages"));
    QCOMPARE(centre()->model()->rowCount(), 3);
    const QListView *list = centre()->form()->listView_msgs;
    QCOMPARE(list->visualRect(centre()->model()->index(0, 0)).height(), 60);
    const QImage image = centre()->grab().toImage();
    image.save(QDir::currentPath() + "/centre.png");
    QVERIFY(!image.isNull());
}

void TestMessageCentre::toastUnderPointerOutlivesTick()
{
    makeManager();
    // Longer than the slide-in, so the first tick finds the toast at rest under the pointer.
    MsgListItem::setTickIntervalForTesting(700);
    const QRect a = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint restCentre(a.x() + a.width() - 10 - 165, a.bottom() + 11 - 90);
    QCursor::setPos(restCentre);
    QTRY_COMPARE(QCursor::pos(), restCentre);
    centre()->addMessage(message("hover", 1));
    QPointer<MsgListItem> toast = centre()->toast();
    QVERIFY(toast);
    QVERIFY(QTest::qWaitForWindowExposed(toast));
    QTRY_VERIFY(toast && toast->frameGeometry().contains(QCursor::pos()));
    QTimer *tick = toast->findChild<QTimer *>();
    QVERIFY(tick);
    QSignalSpy ticks(tick, &QTimer::timeout);
    QTRY_VERIFY(ticks.count() >= 3);
    QVERIFY(toast);
    QCursor::setPos(0, 0);
    QTRY_VERIFY(!toast);
}

void TestMessageCentre::toastViewReadsOnce()
{
    makeManager();
    centre()->addMessage(message("viewed from toast", 1));
    QPointer<MsgListItem> toast = centre()->toast();
    QVERIFY(toast);
    QCOMPARE(centre()->unreadCount(), 1);
    toast->form()->toolButton_view->click();
    QCOMPARE(centre()->unreadCount(), 0);
    QTRY_COMPARE(detailWindows().size(), 1);
    QCOMPARE(fixture::rowCount(), 0);
    QVERIFY(!toast->isVisible());
}

void TestMessageCentre::richTextLoadsNoFile()
{
    QTemporaryDir dir;
    QImage red(60, 60, QImage::Format_RGB32);
    red.fill(QColor(255, 0, 0));
    const QString path = dir.filePath("red.png");
    QVERIFY(red.save(path));
    const QString html = QStringLiteral("<p>before</p><img src=\"%1\" width=60 height=60><img src=\"file://%1\">"
                                        "<table background=\"%1\"><tr><td>cell</td></tr></table>")
                             .arg(path);
    makeManager();
    NotifiMessage msg = message("rich", 1);
    msg.description = html;
    centre()->addMessage(msg);
    MsgListItem *toast = centre()->toast();
    QVERIFY(toast);
    QVERIFY(QTest::qWaitForWindowExposed(toast));
    QCOMPARE(pixelsNear(toast->grab().toImage(), QColor(255, 0, 0)), 0);

    auto *detail = new MsgDetailFrm();
    detail->setMessage(msg);
    detail->show();
    QVERIFY(QTest::qWaitForWindowExposed(detail));
    QCOMPARE(pixelsNear(detail->grab().toImage(), QColor(255, 0, 0)), 0);
    detail->close();
}

void TestMessageCentre::linkClosesDetailAndOpensNothing()
{
    QPointer<MsgDetailFrm> detail = new MsgDetailFrm();
    NotifiMessage msg = message("link", 1);
    msg.description = QStringLiteral("<a href=\"http://127.0.0.1:1/x\">go</a>");
    detail->setMessage(msg);
    detail->show();
    QVERIFY(QTest::qWaitForWindowExposed(detail));
    QSignalSpy links(detail.data(), &MsgDetailFrm::linkActivated);
    QTextBrowser *content = detail->form()->textBrowser_content;
    emit content->anchorClicked(QUrl("http://127.0.0.1:1/x"));
    QCOMPARE(links.count(), 1);
    QCOMPARE(links.at(0).at(0).toString(), QString("http://127.0.0.1:1/x"));
    QVERIFY(content->source().isEmpty());
    QTRY_VERIFY(!detail);
}

// Two copies of one message (the same sender's key), as a QoS-1 sender sends it again when its
// acknowledgement was lost: stored and counted once.
void TestMessageCentre::redeliveredMessageStoredOnce()
{
    makeManager();
    const QStringList keyed{"-V", "mqttv5", "-D", "publish", "user-property", "msgKey", "0123abcd"};
    QVERIFY(broker_->publish(kAppTopic, push("copy", 1), keyed));
    QVERIFY(broker_->publish(kAppTopic, push("copy", 1), keyed));
    QVERIFY(broker_->publish(kAppTopic, push("unkeyed", 1)));
    QVERIFY(broker_->publish(kAppTopic, push("unkeyed", 1)));
    QTRY_COMPARE_WITH_TIMEOUT(fixture::rowCount("title = 'unkeyed'"), 2, 10000);
    QCOMPARE(fixture::rowCount("title = 'copy'"), 1);
    QCOMPARE(centre()->unreadCount(), 3);
    QCOMPARE(app()->counts.last(), 3);
}

// A stream of QoS-1 messages from the push library, the broker killed (SIGKILL) in the middle and
// started again: no message is stored twice, whatever the two sides send again.
void TestMessageCentre::brokerKilledMidStreamStoresEachOnce()
{
    makeManager();
    manager_->setReconnectIntervalForTesting(200);
    MqttClient publisher;
    QVERIFY(publisher.init("127.0.0.1", true, "stream-publisher", broker_->port(), 60));
    QVERIFY(QTest::qWaitFor([&] { return publisher.isConnected(); }, 10000));
    const int total = 400;
    auto send = [&](int i) {
        MqttClient::PubData data;
        data.topic = kAppTopic;
        const QByteArray payload = push(QString("s%1").arg(i), 1);
        data.setData(payload.constData(), size_t(payload.size()));
        publisher.pubData(data);
    };
    int sent = 0;
    for (; sent < total / 2; ++sent)
        send(sent);
    // Killed while messages are still on their way.
    QVERIFY(QTest::qWaitFor([] { return fixture::rowCount() >= 20; }, 20000));
    broker_->kill();
    QVERIFY(broker_->start());
    QVERIFY(QTest::qWaitFor([&] {
        publisher.reconnectServer(true);
        MqttClient *client = manager_->clientForTesting("127.0.0.1", broker_->port());
        return publisher.isConnected() && client && client->isSubscribed(kAppTopic);
    }, 20000));
    for (; sent < total; ++sent)
        send(sent);
    send(total);  // the last one, after which nothing more comes
    QTRY_COMPARE_WITH_TIMEOUT(fixture::rowCount(QString("title = 's%1'").arg(total)), 1, 20000);
    QSqlQuery twice(NotifiMessageSerialize::instance()->database());
    QVERIFY(twice.exec("select title, count(*) from message group by title having count(*) > 1"));
    QStringList doubled;
    while (twice.next())
        doubled << twice.value(0).toString();
    QVERIFY2(doubled.isEmpty(), qPrintable(doubled.join(' ')));
    QVERIFY(fixture::rowCount() > total / 2);
    QCOMPARE(centre()->unreadCount(), fixture::rowCount());
}

int main(int argc, char **argv)
{
    CountingApplication app(argc, argv);
    TestMessageCentre test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_messagecentre.moc"
