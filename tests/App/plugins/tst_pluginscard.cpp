// The browser program under openbox with its shipped plugins: the plugin manager opened from the
// main menu by keys (xdotool), a row's "View details" clicked. The details card stands beside the
// list, which shows as before and stays usable: another row's details move the card to that row,
// and a row's switch still switches its plugin.

#include "App/browser/startup/BrowserRun.h"
#include "LookCompare.h"
#include "WindowManagerFixture.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QStandardPaths>
#include <QtTest>

namespace {

const int kWaitMs = 60000;
// Where the manager's rows put their controls, from the window's top left corner (its layout: the
// "Load plugin" bar, then rows 117 pixels apart).
const QPoint kFirstDetails(67, 145);
const int kRowPitch = 117;
const QPoint kThirdSwitch(361, 379);

bool xdotool(const QStringList& args) { return kvtest::WindowManagerFixture::xdotool(args, 15000); }

// Waits for |condition| up to a deadline: each check runs xdotool or grabs the screen, which takes
// longer than the checks QTRY counts its time in.
template <typename Condition>
bool waitFor(Condition condition) { return kvtest::WindowManagerFixture::waitFor(condition, kWaitMs); }

QStringList visibleWindows(qint64 pid)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--pid", QString::number(pid)});
    if (!tool.waitForFinished(15000))
        return {};
    return QString::fromLatin1(tool.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

QRect geometryOf(const QString& window)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), {"getwindowgeometry", "--shell", window});
    if (!tool.waitForFinished(15000))
        return {};
    QHash<QString, int> v;
    for (const QString& line : QString::fromLatin1(tool.readAllStandardOutput()).split('\n')) {
        const int eq = line.indexOf('=');
        if (eq > 0)
            v.insert(line.left(eq), line.mid(eq + 1).toInt());
    }
    return QRect(v.value("X"), v.value("Y"), v.value("WIDTH"), v.value("HEIGHT"));
}

// The one window among |now| that |before| did not have; empty while there is none.
QString newWindow(const QStringList& before, const QStringList& now)
{
    QStringList added;
    for (const QString& w : now)
        if (!before.contains(w))
            added << w;
    return added.size() == 1 ? added.first() : QString();
}

QImage grabScreen(const QRect& area) { return QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage(); }

bool clickAt(const QPoint& p) { return xdotool({"mousemove", "--sync", QString::number(p.x()), QString::number(p.y())}) && xdotool({"click", "1"}); }

// Parks the pointer on the page, away from every row's hover look.
bool parkPointer(const QRect& main) { return xdotool({"mousemove", "--sync", QString::number(main.left() + 40), QString::number(main.bottom() - 40)}); }

// isUsed of the plugin |iid| in the service's registry; -1 while it is not there.
int usedInRegistry(const QString& iid)
{
    QFile file(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
               + QStringLiteral("/Korvanta/config/pluginsManager.json"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QJsonValue& v : QJsonDocument::fromJson(file.readAll()).array())
        if (v.toObject().value(QStringLiteral("id")).toString() == iid)
            return v.toObject().value(QStringLiteral("isUsed")).toBool() ? 1 : 0;
    return -1;
}

} // namespace

class TestPluginsCard : public QObject {
    Q_OBJECT
private slots:
    void detailsCardLeavesTheListUsable();
};

void TestPluginsCard::detailsCardLeavesTheListUsable()
{
    QVERIFY(kvtest::WindowManagerFixture::windowManagerRunning());
    BrowserRun browser(QProcessEnvironment::systemEnvironment());
    QVERIFY2(browser.waitFor(QStringLiteral("Page::OnBrowserLoadEnd"), kWaitMs), qPrintable(browser.log()));
    const qint64 pid = browser.process.processId();
    QStringList windows;
    QVERIFY(waitFor([&] { return (windows = visibleWindows(pid)).size() == 1; }));
    const QString mainWindow = windows.first();
    const QRect main = geometryOf(mainWindow);
    QVERIFY(xdotool({"windowactivate", "--sync", mainWindow}));

    // The main menu's button at the tool bar's right end; 更多工具 → 插件管理 by keys.
    QVERIFY(clickAt(QPoint(main.right() - 22, main.top() + 64)));
    QVERIFY(waitFor([&] { return visibleWindows(pid).size() == 2; }));
    QVERIFY(xdotool({"key", "Up", "Up", "Up", "Right"}));
    QVERIFY(waitFor([&] { return visibleWindows(pid).size() == 3; }));
    QVERIFY(xdotool({"key", "Down", "Down", "Down", "Return"}));
    QString manager;
    QVERIFY(waitFor([&] { return !(manager = newWindow({mainWindow}, visibleWindows(pid))).isEmpty(); }));
    const QRect list = geometryOf(manager);
    QVERIFY2(browser.waitFor(QStringLiteral("libZELKAssistantPlugin.so"), kWaitMs), qPrintable(browser.log()));
    QVERIFY(parkPointer(main));
    // The rows are drawn once the third row's switch shows (blue: the assistant is on).
    auto switchColour = [&] { return grabScreen(QRect(list.topLeft() + kThirdSwitch, QSize(1, 1))).pixelColor(0, 0); };
    QVERIFY(waitFor([&] { return switchColour().blue() > switchColour().red() + 60; }));
    const QImage listBefore = grabScreen(list);

    // The first row's details: a card beside the list, level with the row, on the screen.
    QVERIFY(clickAt(list.topLeft() + kFirstDetails));
    QString card;
    if (!waitFor([&] { return !(card = newWindow({mainWindow, manager}, visibleWindows(pid))).isEmpty(); })) {
        grabScreen(QGuiApplication::primaryScreen()->geometry()).save(QStringLiteral("nocard.png"));
        QFAIL(qPrintable(QStringLiteral("no details card (grab: nocard.png); windows: ") + visibleWindows(pid).join(' ')));
    }
    QRect first;
    QVERIFY(waitFor([&] { return (first = geometryOf(card)).width() > 100; }));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QVERIFY2(!first.intersects(list), qPrintable(QStringLiteral("card %1,%2 %3x%4 over the list %5,%6 %7x%8")
                                                     .arg(first.x()).arg(first.y()).arg(first.width()).arg(first.height())
                                                     .arg(list.x()).arg(list.y()).arg(list.width()).arg(list.height())));
    QVERIFY(screen.contains(first));
    QVERIFY(qAbs(first.top() - (list.top() + kFirstDetails.y())) < kRowPitch);
    QCOMPARE(visibleWindows(pid).contains(manager), true);

    // The list shows as it did: the card covers none of it.
    QVERIFY(parkPointer(main));
    QVERIFY(waitFor([&] { return kvtest::lookDifference(grabScreen(list), listBefore, listBefore.rect()) < 2.0; }));
    const QImage whole = grabScreen(first.united(list).adjusted(-20, -20, 20, 20));
    const QString shot = QDir::current().filePath(QStringLiteral("pluginscard.png"));
    QVERIFY(whole.save(shot));
    qInfo().noquote() << "grab of the list and the card:" << shot;

    // The second row's details, clicked while the card shows: the card moves to that row.
    QVERIFY(clickAt(list.topLeft() + kFirstDetails + QPoint(0, kRowPitch)));
    QVERIFY(waitFor([&] { return geometryOf(card).top() >= first.top() + kRowPitch / 2 || visibleWindows(pid).size() != 3; }));
    QCOMPARE(newWindow({mainWindow, manager}, visibleWindows(pid)), card);
    QVERIFY(!geometryOf(card).intersects(list));

    // The third row's switch, clicked while the card shows: the assistant is switched off.
    const QString assistant = QStringLiteral("Korvanta.Plugin.ZELKAssistantPluginInterface");
    QVERIFY(waitFor([&] { return usedInRegistry(assistant) == 1; }));
    QVERIFY(clickAt(list.topLeft() + kThirdSwitch));
    QVERIFY(waitFor([&] { return usedInRegistry(assistant) == 0; }));

    browser.process.terminate();
    QCOMPARE(browser.finish(kWaitMs), 0);
}

QTEST_MAIN(TestPluginsCard)
#include "tst_pluginscard.moc"
