// The plugin object: its settings file, its calls from the browser and what the sprite's signals
// make it ask of the host.

#include "AssistantSprite.h"
#include "AssistantTestSupport.h"
#include "RecordingDelegate.h"
#include "ZELKAssistantPlugin.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QSettings>
#include <QtTest>

#include <memory>

using namespace assistanttest;

namespace {

// Finds the sprite by its type among the application's top-level widgets, so the tests need no
// accessor on the plugin. Null means no sprite exists, which spriteSignals() uses to check that
// Uninit() removed it. The first match wins, so a sprite left over from an earlier test could be
// returned instead of the current one.
AssistantSprite* findSprite()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* sprite = qobject_cast<AssistantSprite*>(widget))
            return sprite;
    }
    return nullptr;
}

// Turns one named setting into text, so that a single QString column in iniRules_data() can check
// numbers, sizes, flags and strings alike. The names are those of the plugin's getters and
// SpriteData members, not always the ini keys: enable_tips is read back as enable_prompt. A
// misspelt name gives a marker text that matches no expected value, so the row fails.
QString fieldText(const ZELKAssistantPlugin& p, const QString& field)
{
    const SpriteData d = p.spriteData();
    auto size = [](const QSize& s) { return QStringLiteral("%1x%2").arg(s.width()).arg(s.height()); };
    auto flag = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
    if (field == "port") return QString::number(p.Port());
    if (field == "tipsSize") return size(p.TipsSize());
    if (field == "detailSize") return size(p.DetailSize());
    if (field == "sprite_size") return size(d.sprite_size);
    if (field == "wait_times") return QString::number(d.wait_times);
    if (field == "enable_prompt") return flag(d.enable_prompt);
    if (field == "enable_detail_page") return flag(d.enable_detail_page);
    if (field == "enable_detail_controls") return flag(d.enable_detail_controls);
    if (field == "enable_menu") return flag(d.enable_menu);
    if (field == "enable_sprite") return flag(d.enable_sprite);
    if (field == "route_only") return flag(d.route_only);
    if (field == "prompt_url") return d.prompt_url;
    if (field == "detail_url") return d.detail_url;
    if (field == "title") return d.title;
    if (field == "sprite_bg") return d.sprite_bg;
    if (field == "forwardServiceAddress") return p.ForwardServiceAddress();
    return QStringLiteral("<unknown field>");
}

}  // namespace

// Each test declares its ProgramFolder before the plugin, so the plugin is destroyed first, while
// the folder override still holds. Where a RecordingDelegate is used it is also declared before
// the plugin and outlives it. Qt Test pairs a slot with its _data slot by name and runs it once
// per row.
class TestAssistantPlugin : public QObject {
    Q_OBJECT
private slots:
    void iniRules_data();
    void iniRules();
    void defaultFileCopied();
    void emptyTitleTaken();
    void windowGeometryAnswer_data();
    void windowGeometryAnswer();
    void spriteSignals_data();
    void spriteSignals();
    void loginAndClearMessages();
    void routeDataTypes();
    void listenFailureDoesNotBlock();
};

void TestAssistantPlugin::iniRules_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");

    QTest::newRow("port 0 keeps the default") << QByteArray("port=0") << "port" << "56001";
    QTest::newRow("port empty") << QByteArray("port=") << "port" << "56001";
    QTest::newRow("port not a number") << QByteArray("port=x") << "port" << "56001";
    // 65537 would wrap to 1 if it were cut to 16 bits, so the range has to be checked on the wider
    // number.
    QTest::newRow("port above 65535 keeps the default") << QByteArray("port=65537") << "port" << "56001";
    QTest::newRow("port taken") << QByteArray("port=65535") << "port" << "65535";
    QTest::newRow("tipsSize without *") << QByteArray("tipsSize=600") << "tipsSize" << "326x255";
    // Two parts are enough for the size to be taken, and the part that isn't a number becomes 0.
    // The rows with one part and with three are dropped whole and leave 326x255.
    QTest::newRow("tipsSize part not a number") << QByteArray("tipsSize=600*abc") << "tipsSize" << "600x0";
    QTest::newRow("tipsSize three parts") << QByteArray("tipsSize=1*2*3") << "tipsSize" << "326x255";
    QTest::newRow("detailSize taken") << QByteArray("detailSize=800*600") << "detailSize" << "800x600";
    QTest::newRow("detailSize empty") << QByteArray("detailSize=") << "detailSize" << "520x346";
    QTest::newRow("sprite_size taken") << QByteArray("sprite_size=60*70") << "sprite_size" << "60x70";
    // A negative number is passed on unchanged, while an empty value leaves the default of 120.
    QTest::newRow("wait_times negative") << QByteArray("wait_times=-1") << "wait_times" << "-1";
    QTest::newRow("wait_times empty") << QByteArray("wait_times=") << "wait_times" << "120";
    QTest::newRow("bool true") << QByteArray("enable_tips=true") << "enable_prompt" << "true";
    QTest::newRow("bool 1") << QByteArray("route_only=1") << "route_only" << "true";
    // Text that is neither empty nor a form of false turns the flag on, even "no". The default
    // here is false, as the next row shows, so true proves that the value was read.
    QTest::newRow("bool other text is true") << QByteArray("enable_tips=no") << "enable_prompt" << "true";
    QTest::newRow("bool empty keeps default") << QByteArray("enable_tips=") << "enable_prompt" << "false";
    QTest::newRow("bool false") << QByteArray("enable_detail=false") << "enable_detail_page" << "false";
    QTest::newRow("bool FALSE") << QByteArray("enable_detail_controls=FALSE") << "enable_detail_controls" << "false";
    QTest::newRow("bool 0") << QByteArray("enable_menu=0") << "enable_menu" << "false";
    QTest::newRow("enable_sprite") << QByteArray("enable_sprite=false") << "enable_sprite" << "false";
    QTest::newRow("tipsAddress") << QByteArray("tipsAddress=http://127.0.0.1/t") << "prompt_url" << "http://127.0.0.1/t";
    QTest::newRow("detailAddress") << QByteArray("detailAddress=http://127.0.0.1/d") << "detail_url"
                                   << "http://127.0.0.1/d";
    // The file holds UTF-8 bytes while the expected QString is UTF-16, so this row fails if the
    // settings are read with a one-byte encoding.
    QTest::newRow("title UTF-8") << QByteArray("title=费用助手") << "title" << QStringLiteral("费用助手");
    QTest::newRow("sprite_bg") << QByteArray("sprite_bg=ball.png") << "sprite_bg" << "ball.png";
    QTest::newRow("forward address missing") << QByteArray("port=1") << "forwardServiceAddress" << "";
    QTest::newRow("forward address") << QByteArray("forwardServiceAddress=http://127.0.0.1:9/f") << "forwardServiceAddress"
                                     << "http://127.0.0.1:9/f";
}

void TestAssistantPlugin::iniRules()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, field);
    QFETCH(QString, expected);
    ProgramFolder folder;
    folder.writeIni(ini);
    // The expected warning must be registered before InitConfig() logs it. Qt Test also fails a
    // test whose registered message never arrives, so this is done for that one row alone.
    if (ini == "port=65537")
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("port 65537 out of range"));
    ZELKAssistantPlugin plugin;
    plugin.InitConfig();
    QCOMPARE(fieldText(plugin, field), expected);
}

// No ini is written first, so InitConfig() finds an empty program folder and has to create the
// settings file itself.
void TestAssistantPlugin::defaultFileCopied()
{
    ProgramFolder folder;
    ZELKAssistantPlugin plugin;
    plugin.InitConfig();
    const QString path = folder.path() + "/config/ZELKAssistant.ini";
    QCOMPARE(plugin.SettingsPath(), path);
    QVERIFY(QFile::exists(path));
    // The mask holds owner read, owner write and read by others; the result must have the first
    // two and lack the third. Bits outside the mask, such as those of the group, are not checked.
    QCOMPARE(QFile::permissions(path) & (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Every key is there, empty, so every default stays.
    QSettings copied(path, QSettings::IniFormat);
    copied.beginGroup("server");
    for (const char* key : {"port", "tipsSize", "detailSize", "wait_times", "enable_tips", "enable_detail",
                            "enable_detail_controls", "route_only", "detailAddress", "tipsAddress", "title", "subtitle",
                            "sprite_bg", "sprite_hover_bg", "sprite_size", "enable_menu", "enable_sprite",
                            "forwardServiceAddress"}) {
        // contains() is needed besides the value check, because QSettings also gives an empty
        // string for a key that is absent.
        QVERIFY2(copied.contains(key), key);
        QCOMPARE(copied.value(key).toString(), QString());
    }
    QCOMPARE(plugin.Port(), quint16(56001));
    QCOMPARE(plugin.TipsSize(), QSize(326, 255));
    QCOMPARE(plugin.DetailSize(), QSize(520, 346));
    QCOMPARE(plugin.spriteData().wait_times, 120);
    QVERIFY(plugin.spriteData().enable_detail_page);
}

void TestAssistantPlugin::emptyTitleTaken()
{
    ProgramFolder folder;
    folder.writeIni("title=");
    ZELKAssistantPlugin plugin;
    // Gives both titles a known text before the file is read. Without this, an empty title
    // afterwards could not be told from one that was never set.
    plugin.InvokeMethod("plugin.ZELKA.WindowReturnValue",
                        {"type=settitle", QStringLiteral(R"({"title":"T","subtitle":"S"})")}, nullptr);
    QCOMPARE(plugin.spriteData().title, QStringLiteral("T"));
    plugin.InitConfig();
    // An empty title in the file is taken; a missing subtitle leaves it.
    QCOMPARE(plugin.spriteData().title, QString());
    QCOMPARE(plugin.spriteData().subtitle, QStringLiteral("S"));
}

void TestAssistantPlugin::windowGeometryAnswer_data()
{
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<QSize>("tipsSize");
    QTest::newRow("four arguments") << QVariantList{10, 20, 400, 300} << QSize(400, 300);
    // With the height missing, the whole answer is ignored and the width of 400 is not taken
    // either, so the default size stays.
    QTest::newRow("three arguments change nothing") << QVariantList{10, 20, 400} << QSize(326, 255);
}

// Passes the host's geometry answer straight to the plugin and reads the effect from the sprite's
// tips rectangle. The arguments are x, y, width and height, of which only the size is checked.
void TestAssistantPlugin::windowGeometryAnswer()
{
    QFETCH(QVariantList, args);
    QFETCH(QSize, tipsSize);
    ProgramFolder folder;
    folder.writeIni("port=" + QByteArray::number(FreePort()));
    RecordingDelegate delegate;
    ZELKAssistantPlugin plugin;
    plugin.Init(&delegate);
    AssistantSprite* sprite = findSprite();
    QVERIFY(sprite);
    // Confirms the default size first, so that 400x300 afterwards can only come from the answer.
    QCOMPARE(sprite->currentTipsRect().size(), QSize(326, 255));
    bool called = false;
    // The method returns 0 for both rows, also for the answer that is too short, and leaves the
    // callback uncalled.
    QCOMPARE(plugin.InvokeMethod("plugin.ZELKA.OnGetWindowGeometry", args,
                                 [&called](const CallbackEvent&) { called = true; }),
             0);
    QCOMPARE(sprite->currentTipsRect().size(), tipsSize);
    QVERIFY(!called);
    // Takes the sprite away before the next row, where findSprite() would otherwise meet two of
    // them.
    plugin.Uninit();
}

void TestAssistantPlugin::spriteSignals_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("routeData");  // applied first, as a forwarding answer's "data"
    QTest::addColumn<QStringList>("signalsRaised");
    QTest::addColumn<QStringList>("expected");

    const QStringList hover{"hover"};
    QTest::newRow("enable_tips false opens nothing")
        << QByteArray("tipsAddress=http://127.0.0.1/tips") << "" << hover << QStringList();
    // The recorded text reads url, window id, rectangle, browser kernel and flags. Id 65521 is the
    // tips window, and 5,6,70x80 is the rectangle spriteSignals() emits. The address is handed
    // over once; the second hover asks for the same window with an empty url.
    QTest::newRow("first hover the tips address, the second an empty one")
        << QByteArray("enable_tips=true\ntipsAddress=http://127.0.0.1/tips") << "" << QStringList{"hover", "hover"}
        << QStringList{"OpenUrl http://127.0.0.1/tips 65521 5,6,70x80 0 0x301",
                       "OpenUrl <empty> 65521 5,6,70x80 0 0x301"};
    // Here the address comes from the route data instead of the ini. Forcing the load adds 0x20 to
    // the flags, 0x301 becoming 0x321, and the second hover is back at 0x301 because the request
    // is used up.
    QTest::newRow("force_load_prompt once")
        << QByteArray("enable_tips=true") << R"({"prompt_url":"http://127.0.0.1/p","force_load_prompt":true})"
        << QStringList{"hover", "hover"}
        << QStringList{"OpenUrl http://127.0.0.1/p 65521 5,6,70x80 0 0x321", "OpenUrl <empty> 65521 5,6,70x80 0 0x301"};
    QTest::newRow("hover ends: tips hidden") << QByteArray("enable_tips=true") << "" << QStringList{"leave"}
                                             << QStringList{"Hide 65521"};
    QTest::newRow("hover ends without tips") << QByteArray() << "" << QStringList{"leave"} << QStringList();
    // Id 65522 is the detail window. It is opened at -1,-1 with the detail size, 520x346 by
    // default, instead of a rectangle from the sprite.
    QTest::newRow("double click")
        << QByteArray("detailAddress=http://127.0.0.1/d") << "" << QStringList{"double"}
        << QStringList{"OpenUrl http://127.0.0.1/d 65522 -1,-1,520x346 0 0x201"};
    // Compared with 0x201 in the row above, 0x321 has 0x120 more: the 0x20 of a forced load, and
    // 0x100 that goes with the controls being switched off.
    QTest::newRow("double click forced, without controls, detailSize")
        << QByteArray("detailAddress=http://127.0.0.1/d\nenable_detail_controls=false\ndetailSize=600*400")
        << R"({"force_load_detail":true})" << QStringList{"double"}
        << QStringList{"OpenUrl http://127.0.0.1/d 65522 -1,-1,600x400 0 0x321"};
    QTest::newRow("double click without detail page") << QByteArray("enable_detail=false") << ""
                                                      << QStringList{"double"} << QStringList();
    // Four signals give three calls, since a single click asks nothing of the host.
    QTest::newRow("geometry, close, quit, click")
        << QByteArray() << "" << QStringList{"geometry", "close", "quit", "click"}
        << QStringList{"GetWindowGeometry 65521", "Close 65521", "Shutdown"};
}

void TestAssistantPlugin::spriteSignals()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, routeData);
    QFETCH(QStringList, signalsRaised);
    QFETCH(QStringList, expected);
    ProgramFolder folder;
    // The port goes on a line of its own after the row's settings, which may be empty. A free port
    // keeps Init() from running into one already in use.
    folder.writeIni(ini + "\nport=" + QByteArray::number(FreePort()));
    RecordingDelegate delegate;
    ZELKAssistantPlugin plugin;
    plugin.Init(&delegate);
    // Applied after Init(), so the route's values come on top of those from the ini.
    if (!routeData.isEmpty())
        plugin.ApplyRouteData(QJsonDocument::fromJson(routeData.toUtf8()).object());
    // Delivers what is already queued before the first signal is raised, so the sprite is up to
    // date by then.
    QCoreApplication::processEvents();
    AssistantSprite* sprite = findSprite();
    QVERIFY(sprite);
    const QRect rect(5, 6, 70, 80);
    for (const QString& s : signalsRaised) {
        // The second argument tells the two cases apart: false when the pointer arrives, true when
        // it leaves.
        if (s == "hover") emit sprite->SpriteHover(rect, false);
        else if (s == "leave") emit sprite->SpriteHover(rect, true);
        else if (s == "double") emit sprite->MouseDoubleClick();
        else if (s == "geometry") emit sprite->GetWindowGeometry();
        else if (s == "close") emit sprite->SpriteCloseTipsView();
        else if (s == "quit") emit sprite->QuitApplication();
        else if (s == "click") emit sprite->SpriteClicked();
    }
    // The connections are queued: one pass delivers them all.
    QCoreApplication::processEvents();
    // Compares the complete list, so an extra call, a missing one or a changed order fails the
    // row.
    QCOMPARE(delegate.calls(), expected);
    plugin.Uninit();
    // No events are processed in between, so Uninit() itself must have removed the sprite.
    QVERIFY(!findSprite());
}

void TestAssistantPlugin::loginAndClearMessages()
{
    ProgramFolder folder;
    folder.writeIni("port=" + QByteArray::number(FreePort()));
    RecordingDelegate delegate;
    ZELKAssistantPlugin plugin;
    plugin.Init(&delegate);
    plugin.ApplyRouteData(QJsonDocument::fromJson(R"({"clearMessages":true,"isLogin":true,"userId":"u7"})").object());
    // The calls come through the event loop, which QTRY_COMPARE keeps running until the list
    // matches or time runs out. Clearing has to come before the login, and both carry the user id,
    // which the delegate writes after the method name.
    QTRY_COMPARE(delegate.calls(), (QStringList{"KTPNSClearMsg u7", "KTPNSUserLogin u7"}));
    const SpriteData after = plugin.spriteData();
    QVERIFY(!after.clearMessages);
    QVERIFY(!after.isLogin);
    QCOMPARE(after.userId, QString());
    // Both are one-shot: a later refresh sends nothing.
    emit plugin.UpdateSpriteData();
    // Gives a wrongly repeated message the chance to arrive before the calls are counted.
    QCoreApplication::processEvents();
    QCOMPARE(delegate.calls().size(), 2);
    plugin.Uninit();
}

void TestAssistantPlugin::routeDataTypes()
{
    ProgramFolder folder;
    ZELKAssistantPlugin plugin;
    // Sets values that differ from the defaults, so the second call shows which fields are kept
    // and which are reset: title stays "A", while num drops from 3 to 0 and prompt_time from 6000
    // to 0.
    plugin.ApplyRouteData(QJsonDocument::fromJson(
        R"({"title":"A","num":3,"prompt_time":6000,"enable_icon":true,"route_only":true,"userId":"u"})").object());
    // Values of another type leave the field, except the numbers (0) and the one-shot keys.
    plugin.ApplyRouteData(QJsonDocument::fromJson(
        R"({"title":5,"num":"x","prompt_time":true,"enable_icon":"no","route_only":1,"userId":7,"isLogin":"yes"})")
                              .object());
    const SpriteData d = plugin.spriteData();
    QCOMPARE(d.title, QStringLiteral("A"));
    QCOMPARE(d.num, 0);
    QCOMPARE(d.prompt_time, 0);
    QVERIFY(d.enable_icon);
    QVERIFY(d.route_only);
    QCOMPARE(d.userId, QString());
    QVERIFY(!d.isLogin);
}

void TestAssistantPlugin::listenFailureDoesNotBlock()
{
    // Stays in scope and keeps listening for the whole test, so the plugin can't get this port.
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress("127.0.0.1"), 0));
    ProgramFolder folder;
    folder.writeIni("port=" + QByteArray::number(holder.serverPort()));
    RecordingDelegate delegate;
    ZELKAssistantPlugin plugin;
    QElapsedTimer clock;
    clock.start();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("listen failed"));
    plugin.Init(&delegate);
    // A message box run modally would hold Init() until someone closed it, and nobody does here.
    QVERIFY(clock.elapsed() < 5000);
    QVERIFY(!plugin.Listening());
    QMessageBox* box = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* b = qobject_cast<QMessageBox*>(w))
            box = b;
    }
    QVERIFY(box);
    QVERIFY(box->isVisible());
    // A modal box would block input to the sprite while the warning is open.
    QVERIFY(!box->isModal());
    QCOMPARE(box->windowTitle(), QStringLiteral("Warning!"));
    // Sprite and window calls go on without the route.
    QVERIFY(findSprite());
    // Called directly instead of through the sprite's queued signal, so the call is recorded at
    // once and no event pass is needed. The detail page is enabled by default, hence one call.
    plugin.OnSpriteMouseDoubleClick();
    QCOMPARE(delegate.calls().size(), 1);
    plugin.Uninit();
}

// The sprite and the message box are widgets and need the QApplication this macro creates; the
// guiless variant makes only a QCoreApplication.
QTEST_MAIN(TestAssistantPlugin)
#include "tst_assistantplugin.moc"
