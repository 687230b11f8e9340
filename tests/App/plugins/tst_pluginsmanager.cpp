// The plugin manager with the real helper service and test plugins in the service's plugins folder:
// the status before and without a list, the rows, switching a plugin off and on, removing it, and
// installing over it a newer build, the same file and a file with a wrong key.

#include "OnOffButton.h"
#include "PluginsDetailsDialog.h"
#include "PluginsManagerDialog.h"
#include "PluginsWidget.h"
#include "InfoFrame.h"
#include "ProcessManager.h"
#include "ZNMessageBox.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

constexpr int kWaitMs = 20000;
const QString kEchoIid = QStringLiteral("Korvanta.Test.EchoInterface");
const QString kDevicesIid = QStringLiteral("Korvanta.Test.DevicesInterface");

bool copyExecutable(const QString& from, const QString& to)
{
    QFile::remove(to);
    return QFile::copy(from, to)
        && QFile::setPermissions(to, QFile::permissions(to) | QFile::ExeOwner | QFile::ReadOwner);
}

// Answers the next message box with the button of that text and records its text.
// It waits (a bounded number of ticks) for the box to take the focus, and notes whether the box's
// parent was still shown then.
struct BoxAnswerer {
    QString seen;
    bool parentShown = false;
    void answer(const QString& button)
    {
        seen.clear();
        parentShown = false;
        auto* timer = new QTimer;
        timer->setInterval(20);
        auto ticks = std::make_shared<int>(0);
        QObject::connect(timer, &QTimer::timeout, [this, timer, button, ticks] {
            auto* box = qobject_cast<ZNMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            if (QGuiApplication::focusWindow() != box->windowHandle() && ++*ticks < 100)
                return;
            seen = box->contentLabel()->text();
            parentShown = box->parentWidget() && box->parentWidget()->isVisible();
            for (QPushButton* b : box->findChildren<QPushButton*>())
                if (b->text() == button && b->isVisible()) {
                    timer->deleteLater();
                    b->click();
                    return;
                }
        });
        timer->start();
    }
};

} // namespace

class TestPluginsManager : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("plugins")));
        program_ = dir_.filePath(QStringLiteral("KorvantaHelperService"));
        QVERIFY(copyExecutable(QStringLiteral(KV_SERVICE_PROGRAM), program_));
        QVERIFY(copyExecutable(QStringLiteral(KV_TEST_PLUGINS "/plugins/libtestecho.so"),
                               dir_.filePath(QStringLiteral("plugins/libtestecho.so"))));
        QVERIFY(copyExecutable(QStringLiteral(KV_TEST_PLUGINS "/plugins/libtestdevices.so"),
                               dir_.filePath(QStringLiteral("plugins/libtestdevices.so"))));
        ProcessManager::SetOutgoingHookForTest([this](const QString& name, const QVariantList& arguments) {
            if (name == QLatin1String("plugin-manager-status-changed"))
                sent_.append(arguments);
        });
    }
    void cleanupTestCase()
    {
        ProcessManager::SetOutgoingHookForTest(nullptr);
        ProcessManager::release();
    }

    // No service: "Getting plugin info", then the time-out text; the failed call is no empty list.
    void timesOutWithoutService()
    {
        ProcessManager::SetServiceProgramForTest(dir_.filePath(QStringLiteral("no-such-service")));
        PluginsManagerDialog::setListTimeoutForTest(300);
        PluginsManagerDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.listStatus(), PluginListStatus_Loading);
        QVERIFY(dialog.statusInfoFrame()->text().startsWith(QStringLiteral("Getting plugin info")));
        QTRY_COMPARE_WITH_TIMEOUT(dialog.listStatus(), PluginListStatus_TimedOut, kWaitMs);
        QCOMPARE(dialog.statusInfoFrame()->text(),
                 QStringLiteral("Timeout for getting initialization plugin information!"));
        // A list that comes later still fills the dialog.
        dialog.onPluginListReceived({QStringLiteral(KV_TEST_PLUGINS "/plugins/libtestecho.so")});
        QTRY_COMPARE(dialog.pluginRows().size(), 1);
        QCOMPARE(dialog.listStatus(), PluginListStatus_Shown);
        // Another window's dialog shows its own status.
        PluginsManagerDialog second;
        second.show();
        QCOMPARE(second.listStatus(), PluginListStatus_Loading);
        ProcessManager::release();
        PluginsManagerDialog::setListTimeoutForTest(30000);
    }

    // Another window taking the focus hides the dialog; its own message boxes do not.
    void focusRule()
    {
        ProcessManager::SetServiceProgramForTest(dir_.filePath(QStringLiteral("no-such-service")));
        PluginsManagerDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        BoxAnswerer box;
        PluginsManagerDialog::setFileChooserForTest(
            [](QWidget*) { return QStringLiteral(KV_TEST_PLUGINS "/plugins/libtestbadkey.so"); });
        box.answer(QStringLiteral(" Ok "));
        dialog.slotLoadPluginClicked();
        QCOMPARE(box.seen, QStringLiteral("Plugin validation failed!"));
        QVERIFY(box.parentShown);
        QVERIFY(dialog.isVisible());
        PluginsManagerDialog::setFileChooserForTest(nullptr);

        QWidget other;
        other.resize(200, 100);
        other.show();
        other.activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), kWaitMs);
        ProcessManager::release();
    }

    // Events handled between rows may destroy the dialog; the adding stops there.
    void destroyedWhileAddingRows()
    {
        ProcessManager::SetServiceProgramForTest(dir_.filePath(QStringLiteral("no-such-service")));
        QVariantList paths;
        for (const char* name : {"testecho", "testdevices", "testlater", "testnoiface", "testbadkey"})
            paths << QStringLiteral(KV_TEST_PLUGINS "/plugins/lib%1.so").arg(QLatin1String(name));
        QPointer<PluginsManagerDialog> dialog = new PluginsManagerDialog;
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        int rowsWhenDestroyed = -1;
        QTimer::singleShot(0, dialog, [&] {
            rowsWhenDestroyed = dialog->pluginRows().size();
            delete dialog;
        });
        dialog->onPluginListReceived(paths);
        QVERIFY(!dialog);
        QVERIFY(rowsWhenDestroyed >= 1 && rowsWhenDestroyed < paths.size());
        ProcessManager::release();
    }

    // A picture of three rows: each card drawn where its row is, a plugin's own icon in its row.
    void grabThreeRows()
    {
        ProcessManager::SetServiceProgramForTest(dir_.filePath(QStringLiteral("no-such-service")));
        PluginsManagerDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.onPluginListReceived({QStringLiteral(KV_TEST_PLUGINS "/plugins/libtestecho.so"),
                                     QStringLiteral(KV_TEST_PLUGINS "/plugins/libtestdevices.so"),
                                     QStringLiteral(KV_PLUGINSUI_PLUGINS "/libtesticonic.so")});
        QTRY_COMPARE(dialog.pluginRows().size(), 3);
        const QImage picture = dialog.grab().toImage();
        for (PluginsWidget* row : dialog.pluginRows()) {
            QVERIFY(row->isVisible());
            const QPoint card = row->mapTo(&dialog, QPoint(row->width() / 2, 40));
            QCOMPARE(picture.pixelColor(card), QColor(0xF2, 0xF2, 0xF2));
            auto* iconLabel = row->findChild<QLabel*>(QStringLiteral("label_icon"));
            const QColor icon = picture.pixelColor(iconLabel->mapTo(&dialog, iconLabel->rect().center()));
            if (row->pluginInfo().IID == QLatin1String("Korvanta.Test.IconicInterface"))
                QCOMPARE(icon, QColor(Qt::red));
            else
                QVERIFY(icon != QColor(Qt::red) && icon != QColor(0xF2, 0xF2, 0xF2));
        }
        ProcessManager::release();
    }

    void withService()
    {
        ProcessManager::SetServiceProgramForTest(program_);
        QVERIFY(ProcessManager::instance()->process());
        PluginsManagerDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTRY_COMPARE_WITH_TIMEOUT(dialog.pluginRows().size(), 2, kWaitMs);
        QCOMPARE(dialog.listStatus(), PluginListStatus_Shown);
        PluginsWidget* echo = dialog.pluginRows().value(kEchoIid);
        QVERIFY(echo && dialog.pluginRows().value(kDevicesIid));
        QCOMPARE(echo->version(), QStringLiteral("1.0.0.0"));
        QVERIFY(echo->isUsed());

        // Off: the request, the registry's flag, and calls no longer reach the plugin; on again.
        // The echo plugin's answer code to a call made now.
        auto echoCall = [] {
            auto code = std::make_shared<int>(1);
            ProcessManager::instance()->InvokeMethod(QStringLiteral("plugin.echo.echo"), {QStringLiteral("x")},
                                                     [code](const CallbackEvent& e) { *code = e.code; });
            return code;
        };
        auto registryFlag = [&dialog] {
            QMap<QString, bool> map;
            dialog.readUsedStates(map);
            return map.value(kEchoIid, true);
        };
        QTRY_VERIFY_WITH_TIMEOUT(!echo->onOffButton()->isAnimating(), kWaitMs);
        sent_.clear();
        QTest::mouseClick(echo->onOffButton(), Qt::LeftButton);
        QCOMPARE(sent_.size(), 1);
        QCOMPARE(sent_.at(0), (QVariantList{int(PluginOption_Used), kEchoIid, false}));
        QTRY_VERIFY_WITH_TIMEOUT(!registryFlag(), kWaitMs);
        {
            const auto code = echoCall();
            QTRY_COMPARE_WITH_TIMEOUT(*code, -99, kWaitMs);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!echo->onOffButton()->isAnimating(), kWaitMs);
        QTest::mouseClick(echo->onOffButton(), Qt::LeftButton);
        QCOMPARE(sent_.size(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(registryFlag(), kWaitMs);
        {
            const auto code = echoCall();
            QTRY_COMPARE_WITH_TIMEOUT(*code, 0, kWaitMs);
        }

        // The same file, and a file whose key is wrong: a message, nothing sent.
        BoxAnswerer box;
        const QString echoFile = echo->fileName();
        PluginsManagerDialog::setFileChooserForTest([echoFile](QWidget*) { return echoFile; });
        sent_.clear();
        box.answer(QStringLiteral(" Ok "));
        dialog.slotLoadPluginClicked();
        QCOMPARE(box.seen, QStringLiteral("plugin loaded!"));
        PluginsManagerDialog::setFileChooserForTest(
            [](QWidget*) { return QStringLiteral(KV_TEST_PLUGINS "/plugins/libtestbadkey.so"); });
        box.answer(QStringLiteral(" Ok "));
        dialog.slotLoadPluginClicked();
        QCOMPARE(box.seen, QStringLiteral("Plugin validation failed!"));
        QVERIFY(sent_.isEmpty());

        // A newer build over the enabled one: the question, [5, path], the row refreshed in place.
        const QString newer = QStringLiteral(KV_TEST_PLUGINS "/update/libtestecho.so");
        PluginsManagerDialog::setFileChooserForTest([newer](QWidget*) { return newer; });
        box.answer(QStringLiteral(" Ok "));
        dialog.slotLoadPluginClicked();
        QCOMPARE(box.seen,
                 QStringLiteral("The plugin is loaded and enabled. Do you want to temporarily disable and update the plugin?"));
        QCOMPARE(sent_.size(), 1);
        QCOMPARE(sent_.at(0), (QVariantList{int(PluginOption_Update), newer}));
        QTRY_COMPARE_WITH_TIMEOUT(echo->version(), QStringLiteral("2.0.0.0"), kWaitMs);
        QCOMPARE(dialog.pluginRows().size(), 2);
        QCOMPARE(dialog.pluginRows().value(kEchoIid), echo);
        {
            const auto code = echoCall();
            QTRY_COMPARE_WITH_TIMEOUT(*code, 0, kWaitMs);
        }

        // Details: a card beside the list with the row's record; the list stays usable (no modal
        // window), the other row's details take the card's place, and the card goes with the row.
        QTest::mouseClick(echo->findChild<QPushButton*>(QStringLiteral("pushButton_details")), Qt::LeftButton);
        PluginsDetailsDialog* details = dialog.detailsCard();
        QVERIFY(details && details->isVisible());
        QVERIFY(!QApplication::activeModalWidget());
        auto detailsId = [details] { return details->findChild<QLabel*>(QStringLiteral("label_PluginID"))->text(); };
        QCOMPARE(detailsId(), kEchoIid);
        QVERIFY(!details->frameGeometry().intersects(dialog.frameGeometry()));
        PluginsWidget* devices = dialog.pluginRows().value(kDevicesIid);
        QTest::mouseClick(devices->findChild<QPushButton*>(QStringLiteral("pushButton_details")), Qt::LeftButton);
        QCOMPARE(dialog.detailsCard(), details);
        QCOMPARE(detailsId(), kDevicesIid);
        QTest::mouseClick(echo->findChild<QPushButton*>(QStringLiteral("pushButton_details")), Qt::LeftButton);
        QCOMPARE(detailsId(), kEchoIid);
        // With no room on the list's left (the screen's edge) the card stands on its right.
        const QRect room = dialog.screen()->availableGeometry();
        dialog.move(room.left(), dialog.y());
        QTRY_COMPARE_WITH_TIMEOUT(dialog.frameGeometry().left(), room.left(), kWaitMs);
        QTest::mouseClick(devices->findChild<QPushButton*>(QStringLiteral("pushButton_details")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(details->frameGeometry().left() > dialog.frameGeometry().right(), kWaitMs);
        QVERIFY(room.contains(details->frameGeometry()));
        QTest::mouseClick(echo->findChild<QPushButton*>(QStringLiteral("pushButton_details")), Qt::LeftButton);
        QCOMPARE(detailsId(), kEchoIid);

        // Removal after " Ok ": the row and the registry entry go.
        sent_.clear();
        box.answer(QStringLiteral(" Ok "));
        QTest::mouseClick(echo->findChild<QPushButton*>(QStringLiteral("pushButton_remove")), Qt::LeftButton);
        QCOMPARE(box.seen, QStringLiteral("Are you sure to remove the plugin?"));
        QCOMPARE(sent_.size(), 1);
        QCOMPARE(sent_.at(0), (QVariantList{int(PluginOption_Remove), kEchoIid}));
        QCOMPARE(dialog.pluginRows().size(), 1);
        QVERIFY(!details->isVisible());
        auto echoGoneFromRegistry = [&dialog] {
            QMap<QString, bool> map;
            dialog.readUsedStates(map);
            return !map.contains(kEchoIid) && map.contains(kDevicesIid);
        };
        QTRY_VERIFY_WITH_TIMEOUT(echoGoneFromRegistry(), kWaitMs);
        PluginsManagerDialog::setFileChooserForTest(nullptr);
    }

private:
    QTemporaryDir dir_;
    QString program_;
    QList<QVariantList> sent_;
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The browser's name: its data folder holds the service's registry.
    QCoreApplication::setApplicationName(QStringLiteral("Korvanta"));
    TestPluginsManager test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pluginsmanager.moc"
