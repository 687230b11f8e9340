// The password management table under Xvfb: seven credentials (five rows shown, masked passwords,
// the default icon), the gear menu's Delete, a renewed password, new credentials, the switch and
// the site links.
#include "Config.h"
#include "Kv_UtilsHelper.h"
#include "PasswordManageFrame.h"
#include "PasswordManager.h"
#include "system_utils.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTranslator>
#include <QtTest>

#include <memory>

using Info = PasswordSavePopup::PasswordInfo;

namespace {

// Joins the lists of the store's map in key order, keeping the order within each site. The table
// is expected to show its rows in the same order.
QList<Info> all()
{
    QList<Info> out;
    for (const auto &list : PasswordManager::instance()->passwords())
        out += list;
    return out;
}

// Compares the address exactly as stored, so callers pass it without a query. The password is
// ignored.
bool stored(const QString &frameUrl, const QString &username)
{
    for (const Info &i : all())
        if (i.frameUrl == frameUrl && i.username == username)
            return true;
    return false;
}

} // namespace

class TestPasswordManageFrame : public QObject
{
    Q_OBJECT

    QTemporaryDir m_ids;
    // Replaced by each test that builds a frame, so pointers taken from an earlier frame must not
    // be kept.
    std::unique_ptr<PasswordManageFrame> m_frame;

    // Looked up by object name at each call because the frame behind it changes.
    QTableView *table() { return m_frame->findChild<QTableView *>(QStringLiteral("tableViewPassword")); }
    QStandardItemModel *model() { return qobject_cast<QStandardItemModel *>(table()->model()); }
    // The full address is a property of the widget in column 1; the visible link text may be
    // shortened. The row must exist, as the widget is used unchecked.
    QString rowUrl(int row) { return table()->indexWidget(model()->index(row, 1))->property("url").toString(); }

    // Seven credentials on hosts of different sites; the frame built over them and shown.
    void makeFrame()
    {
        // The store is dropped before its file is removed. A living store would keep the previous
        // test's credentials in memory and write them back at the next save.
        PasswordManager::release();
        QFile::remove(PasswordManager::dataFolder() + QStringLiteral("config/pdata"));
        // i % 3 spreads the wards over three sites: hospital0 gets 0, 3 and 6, hospital1 gets 1
        // and 4, hospital2 gets 2 and 5. Grouped by site, the rows therefore show wards 0, 3, 6,
        // 1, 4, 2, 5.
        for (int i = 0; i < 7; ++i)
            PasswordManager::instance()->onSavePassword(
                QStringLiteral("https://ward%1.hospital%2.test/login?x=1").arg(i).arg(i % 3),
                QStringLiteral("doctor.with.a.rather.long.name.%1").arg(i), QStringLiteral("pw-%1").arg(i));
        // Built after the saves, so these seven rows come from the store's contents and not from
        // change notices.
        m_frame.reset(new PasswordManageFrame());
        m_frame->show();
        // Sizes, scroll bars and click positions are meaningful once the window is exposed. A
        // failure here returns from this helper only, and the calling test goes on.
        QVERIFY(QTest::qWaitForWindowExposed(m_frame.get()));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_ids.isValid());
        // Redirects the id files into the temporary folder before Config and the store are
        // created, so the test does not depend on the machine's own ids.
        system_utils::setUuidFilePathsForTesting(m_ids.filePath(QStringLiteral("machine")),
                                                 m_ids.filePath(QStringLiteral("user")));
        Config::instance();
        // The folder that holds pdata. mkpath also succeeds if it already exists.
        QVERIFY(QDir().mkpath(PasswordManager::dataFolder() + QStringLiteral("config")));
    }

    // Runs after failed tests too, so no frame is left behind for the next one to find.
    void cleanup() { m_frame.reset(); }
    void cleanupTestCase() { PasswordManager::release(); }

    void sevenCredentials()
    {
        makeFrame();
        QCOMPARE(model()->rowCount(), 7);
        QCOMPARE(model()->columnCount(), 5);
        const int rowHeight = table()->rowHeight(0);
        // Header, everything in the frame outside the table, five rows and 5 extra pixels. With a
        // header of 30, surroundings of 80 and rows of 40 this gives 30 + 80 + 200 + 5 = 315.
        QCOMPARE(m_frame->minimumHeight(),
                 table()->horizontalHeader()->height() + m_frame->height() - table()->height() + rowHeight * 5 + 5);
        m_frame->resize(m_frame->width(), m_frame->minimumHeight());
        // The window system may apply the resize later, so the check is retried.
        QTRY_COMPARE(m_frame->height(), m_frame->minimumHeight());
        // Five rows fit the view; the rest scrolls.
        QTRY_VERIFY(table()->verticalScrollBar()->maximum() > 0);
        // At the minimum height the view has room for five full rows but not for a sixth.
        QVERIFY(table()->viewport()->height() >= rowHeight * 5);
        QVERIFY(table()->viewport()->height() < rowHeight * 6);

        // The expected picture is scaled just as the cell's icon has to be: into an 18 by 18 box,
        // keeping the aspect ratio.
        const QImage defaultIcon = Kv_UtilsHelper::LoadIconPixmap(QString::fromLatin1(Kv_UtilsHelper::kFallbackIcon))
                                       .scaled(18, 18, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                       .toImage();
        for (int row = 0; row < 7; ++row) {
            // Ten middle dots whatever the password's length; pw-0 has four characters, so the
            // mask does not give the length away.
            QCOMPARE(model()->item(row, 3)->text(), QString(10, QChar(0x00B7)));
            // The real password travels in a user role of the same item, out of the displayed
            // text.
            const QString password = model()->item(row, 3)->data(Qt::UserRole + 1).toString();
            QVERIFY(password.startsWith(QLatin1String("pw-")));
            // makeFrame ends both the name and the password with the same number, so equal last
            // characters show that the row does not mix two credentials.
            QCOMPARE(model()->item(row, 2)->text().right(1), password.right(1));
            const QLabel *icon = table()->indexWidget(model()->index(row, 0))->findChild<QLabel *>();
            QVERIFY(icon && !icon->pixmap(Qt::ReturnByValue).isNull());
            QCOMPARE(icon->pixmap(Qt::ReturnByValue).toImage(), defaultIcon);
            const auto *link = table()->indexWidget(model()->index(row, 1))->findChild<QPushButton *>();
            // The cell widget and the button inside it carry the address separately; both have to
            // agree.
            QCOMPARE(link->property("url").toString(), rowUrl(row));
            // The credentials were saved with ?x=1, which is not part of the stored address.
            QVERIFY(rowUrl(row).endsWith(QLatin1String("/login")));
            // Shortened to the column at the first showing of a management frame in the process.
            QVERIFY(link->fontMetrics().horizontalAdvance(link->text()) <= table()->columnWidth(1) - 2);
        }
        // Rows follow the site keys in order, then list order.
        QVERIFY(rowUrl(0).contains(QLatin1String("hospital0")));
        QVERIFY(rowUrl(6).contains(QLatin1String("hospital2")));
        // The picture goes to the working directory, where it can be looked at after the run.
        const QString grab = QDir::current().filePath(QStringLiteral("passwordmanageframe.png"));
        QVERIFY(m_frame->grab().save(grab));
        qInfo() << "grab:" << grab;
    }

    void emptyStoreShowsTheHeaderOnly()
    {
        PasswordManager::release();
        QFile::remove(PasswordManager::dataFolder() + QStringLiteral("config/pdata"));
        m_frame.reset(new PasswordManageFrame());
        m_frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_frame.get()));
        QCOMPARE(model()->rowCount(), 0);
        // The formula for a filled table without its row part: with no rows, only the 5 extra
        // pixels are added.
        QCOMPARE(m_frame->minimumHeight(),
                 table()->horizontalHeader()->height() + m_frame->height() - table()->height() + 5);
    }

    void gearDeleteRemovesThatRowAndCredential_data()
    {
        // Both ends and the middle, where a wrong row index after a removal would show up.
        QTest::addColumn<int>("row");
        QTest::newRow("first") << 0;
        QTest::newRow("middle") << 3;
        QTest::newRow("last") << 6;
    }
    void gearDeleteRemovesThatRowAndCredential()
    {
        QFETCH(int, row);
        makeFrame();
        // Scroll the row into view, so the gear button is where a user clicks it.
        table()->scrollTo(model()->index(row, 4));
        // Address and user are read before the deletion, since the row number means another
        // credential afterwards.
        const QString url = rowUrl(row);
        const QString user = model()->item(row, 2)->text();
        auto *gear = qobject_cast<QToolButton *>(table()->indexWidget(model()->index(row, 4)));
        QVERIFY(gear);
        QTest::mouseClick(gear, Qt::LeftButton);
        QMenu *menu = m_frame->findChild<QMenu *>();
        QVERIFY(menu);
        // The popup appears through the window system, so its visibility is waited for.
        QTRY_VERIFY(menu->isVisible());
        // The menu opens to the left of its button: its top-right corner at the button's top-left.
        QCOMPARE(menu->geometry().topRight() + QPoint(1, 0), gear->mapToGlobal(QPoint(0, 0)));
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions().first()->text(), QStringLiteral("Delete"));
        // trigger() runs the action without a click on the menu, which therefore stays open until
        // it is closed below. The row is gone as soon as the call returns.
        menu->actions().first()->trigger();
        menu->close();

        QCOMPARE(model()->rowCount(), 6);
        QCOMPARE(all().size(), 6);
        QVERIFY(!stored(url, user));
        // Checks both directions: the deleted credential is in no row, and each row left still has
        // its credential in the store. Removing the wrong row, or the right row with the wrong
        // credential, fails one of them.
        for (int r = 0; r < 6; ++r) {
            QVERIFY(rowUrl(r) != url || model()->item(r, 2)->text() != user);
            QVERIFY(stored(rowUrl(r), model()->item(r, 2)->text()));
        }
    }

    void renewedPasswordUpdatesItsRow()
    {
        makeFrame();
        const QString url = rowUrl(2);
        const QString user = model()->item(2, 2)->text();
        // Row 2 is ward 6, the last of the hospital0 site, so a renewal that moves the credential
        // to the end of its site does not change its position.
        PasswordManager::instance()->onSavePassword(url, user, QStringLiteral("renewed"));
        QCOMPARE(model()->rowCount(), 7);
        // The hidden password is replaced in the existing row; the visible mask stays the same.
        QCOMPARE(model()->item(2, 3)->data(Qt::UserRole + 1).toString(), QStringLiteral("renewed"));
        QCOMPARE(model()->item(2, 3)->text(), QString(10, QChar(0x00B7)));
        auto *gear = qobject_cast<QToolButton *>(table()->indexWidget(model()->index(2, 4)));
        QTest::mouseClick(gear, Qt::LeftButton);
        QMenu *menu = m_frame->findChild<QMenu *>();
        QTRY_VERIFY(menu && menu->isVisible());
        // The store deletes by user, password and address. This works only if the row's delete
        // uses the renewed password, as the old one would match nothing.
        menu->actions().first()->trigger();
        menu->close();
        QCOMPARE(model()->rowCount(), 6);
        QVERIFY(!stored(url, user));
    }

    void credentialUsedFromAnotherFrameKeepsItsRow()
    {
        makeFrame();
        const QString user = model()->item(0, 2)->text();
        const QString password = model()->item(0, 3)->data(Qt::UserRole + 1).toString();
        // Shares the site key hospital0.test with ward 0, so the store can find the saved
        // credential from this host.
        const QString other = QStringLiteral("https://records.hospital0.test/signin");
        // The saved credential typed and submitted on a sibling host: the store renews it there.
        PasswordManager &store = *PasswordManager::instance();
        QVERIFY(store.setPendingPassword(other, user, password));
        // The credential has to be set as pending for this address before it can be selected, and
        // the state is set before the check evaluates it.
        QVERIFY(store.selectPendingPassword(other));
        store.setPendingState(1);
        QCOMPARE(store.checkSubmittedPassword(), 2);
        QVERIFY(stored(other, user));
        // The credential moved to another address instead of being added, so the count stays and
        // row 0 takes over the new address.
        QCOMPARE(model()->rowCount(), 7);
        QCOMPARE(rowUrl(0), other);
        // The button's copy of the address must follow as well, because a click on it opens the
        // site.
        QCOMPARE(table()->indexWidget(model()->index(0, 1))->findChild<QPushButton *>()->property("url").toString(), other);
        // Its Delete still finds it.
        auto *gear = qobject_cast<QToolButton *>(table()->indexWidget(model()->index(0, 4)));
        QTest::mouseClick(gear, Qt::LeftButton);
        QMenu *menu = m_frame->findChild<QMenu *>();
        QTRY_VERIFY(menu && menu->isVisible());
        menu->actions().first()->trigger();
        menu->close();
        QCOMPARE(model()->rowCount(), 6);
        QVERIFY(!stored(other, user));
    }

    void newCredentialAddsAShortenedRow()
    {
        makeFrame();
        const QString url = QStringLiteral("https://a-very-long-host-name-for-the-ward-of-paediatrics.new.test:8443/in");
        PasswordManager::instance()->onSavePassword(url, QStringLiteral("new"), QStringLiteral("pw-new"));
        QCOMPARE(model()->rowCount(), 8);
        // The new row is appended behind the seven existing ones and keeps the full address, port
        // and path included.
        QCOMPARE(rowUrl(7), url);
        const auto *link = table()->indexWidget(model()->index(7, 1))->findChild<QPushButton *>();
        // The link shows host and port without scheme or path. This host is too long for the
        // column, so the text has to be cut, yet still begin like the host.
        QVERIFY(link->text() != QStringLiteral("a-very-long-host-name-for-the-ward-of-paediatrics.new.test:8443"));
        QVERIFY(link->text().startsWith(QLatin1String("a-very")));
        // A destroyed frame is no longer called.
        m_frame.reset();
        // The store outlives the frame. A callback still pointing to the frame would be called
        // here with a destroyed object.
        PasswordManager::instance()->onSavePassword(url, QStringLiteral("newer"), QStringLiteral("pw"));
        // Seven from makeFrame, then new and newer: two users at one address are two credentials.
        QCOMPARE(all().size(), 9);
    }

    void switchStoresTheSetting()
    {
        // Config is shared by the whole process, so the start value is set explicitly before the
        // frame reads it.
        Config::setShowPasswordSavePop(true);
        makeFrame();
        auto *toggle = m_frame->findChild<QToolButton *>(QStringLiteral("toolButtonTips"));
        QVERIFY(toggle && toggle->isChecked());
        QSignalSpy spy(m_frame.get(), &PasswordManageFrame::showSavePasswordPopup);
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(!toggle->isChecked());
        QVERIFY(!Config::getShowPasswordSavePop());
        QCOMPARE(spy.size(), 1);
        // Switching off stores the setting and emits the signal once, with both arguments false.
        QCOMPARE(spy.first(), (QVariantList{false, false}));
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(Config::getShowPasswordSavePop());
        // Switching on again stores the setting but emits nothing, so the count is still 1.
        QCOMPARE(spy.size(), 1);
        // A new frame starts from the stored value.
        Config::setShowPasswordSavePop(false);
        m_frame.reset(new PasswordManageFrame());
        QVERIFY(!m_frame->findChild<QToolButton *>(QStringLiteral("toolButtonTips"))->isChecked());
        // Puts the setting back to on for the tests that follow.
        Config::setShowPasswordSavePop(true);
    }

    void siteLinkOpensTheFrameAddress()
    {
        makeFrame();
        QSignalSpy spy(m_frame.get(), &PasswordManageFrame::openUrl);
        auto *link = table()->indexWidget(model()->index(1, 1))->findChild<QPushButton *>();
        QTest::mouseClick(link, Qt::LeftButton);
        QCOMPARE(spy.size(), 1);
        // The signal carries the stored address, not the shortened text of the link.
        QCOMPARE(spy.first().first().toString(), rowUrl(1));
    }

    void chineseTexts()
    {
        // Lives on the stack, so it is installed only around the calls that need it.
        QTranslator zh;
        QVERIFY(zh.load(QStringLiteral(KORVANTA_TEST_BIN_DIR "/../../resources/translations/korvanta_zh_CN.qm")));
        QCoreApplication::installTranslator(&zh);
        makeFrame();
        // The texts are set while the frame is built, so the translator has to be in place before
        // makeFrame. The checks below rely on the built texts staying after its removal.
        QCoreApplication::removeTranslator(&zh);
        QStringList headers;
        for (int c = 0; c < 5; ++c)
            headers << model()->headerData(c, Qt::Horizontal).toString();
        // The icon and gear columns have no title, hence the empty first and last entries.
        QCOMPARE(headers, (QStringList{QString(), "网址", "用户名", "密码", QString()}));
        QCOMPARE(m_frame->findChild<QLabel *>(QStringLiteral("label"))->text(), QStringLiteral("提示保存密码"));
        QCOMPARE(m_frame->findChild<QLabel *>(QStringLiteral("label_2"))->text(), QStringLiteral("保存的密码"));
        auto *gear = qobject_cast<QToolButton *>(table()->indexWidget(model()->index(0, 4)));
        // The menu takes its text when the button is clicked, so the translator is needed again
        // for that moment.
        QCoreApplication::installTranslator(&zh);
        QTest::mouseClick(gear, Qt::LeftButton);
        QCoreApplication::removeTranslator(&zh);
        QMenu *menu = m_frame->findChild<QMenu *>();
        QTRY_VERIFY(menu && menu->isVisible());
        QCOMPARE(menu->actions().first()->text(), QStringLiteral("删除"));
        menu->close();
    }
};

// Creates a QApplication, which the widgets need.
QTEST_MAIN(TestPasswordManageFrame)
#include "tst_passwordmanageframe.moc"
