// The browser program under Xvfb with a forced-upgrade file in a fresh profile: the window takes
// over before the browser (grabbed), downloads, starts the upgrade program and the program ends
// with 0; with a bad digest the message shows and closing drops the file; a file that is not newer
// than the build opens the browser, which reports its start and its first page, and is kept.

#include "App/browser/startup/BrowserRun.h"
#include "ForceUpgradeConfig.h"
#include "TestHttpServer.h"
#include "VigilFixture.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

using namespace vigiltest;
using kvtest::HttpResponse;

class tst_ForceUpgradeStart : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void forcedUpgradeTakesOver();
    void badDigestThenOrdinaryStart();

private:
    QProcessEnvironment environment() const;
    bool grabScreen(const QString& name);
    void writeFile(int versionCode, const QString& digest);
    bool reported(const QByteArray& part) const;
    QString reportedActions() const;

    kvtest::TestHttpServer server;
    QByteArray archive;
    QList<UpgradeInfo*> owned;
};

void tst_ForceUpgradeStart::initTestCase()
{
    QVERIFY(server.start());
    useServices(server.url(QString()));
    archive = zip({{"Korvanta/new.txt", noise(512 * 1024)}});
    server.route("/pkg/100.zip", [this](const kvtest::HttpRequest&) {
        HttpResponse response = HttpResponse::text(archive, 200, "application/zip");
        response.chunkBytes = 32 * 1024;
        response.chunkIntervalMs = 150; // a few seconds: the window is seen while it works
        return response;
    });
    server.route("/brisvale/report", HttpResponse::text("ok"));
    server.route("/brisvale/reportLogFile", HttpResponse::text("ok"));
}

void tst_ForceUpgradeStart::cleanup()
{
    qDeleteAll(owned);
    owned.clear();
}

QProcessEnvironment tst_ForceUpgradeStart::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KORVANTA_UPGRADE_RECORD", upgradeRecordPath());
    return env;
}

// A grab of the whole display; true once the window in its middle has painted there.
bool tst_ForceUpgradeStart::grabScreen(const QString& name)
{
    const QString folder = QDir::homePath() + "/grabs";
    QDir().mkpath(folder);
    const QString file = folder + "/" + name + ".png";
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-loglevel", "error", "-y", "-f", "x11grab", "-video_size", "1920x1080", "-i",
                            qEnvironmentVariable("DISPLAY"), "-frames:v", "1", file});
    if (!ffmpeg.waitForFinished(30000) || ffmpeg.exitCode() != 0)
        return false;
    const QImage image(file);
    return !image.isNull() && image.pixelColor(960, 540) != QColor(Qt::black);
}

void tst_ForceUpgradeStart::writeFile(int versionCode, const QString& digest)
{
    owned = {package(versionCode, server.url(QStringLiteral("/pkg/%1.zip").arg(versionCode)), archive, 2, digest)};
    writeForceUpgradeConfig(forceUpgradeConfigPath(), owned);
    QVERIFY(QFile::exists(forceUpgradeConfigPath()));
}

bool tst_ForceUpgradeStart::reported(const QByteArray& part) const
{
    for (const auto& request : server.requests()) {
        if (request.path == "/brisvale/report" && request.body.contains(part))
            return true;
    }
    return false;
}

QString tst_ForceUpgradeStart::reportedActions() const
{
    QStringList actions;
    for (const auto& request : server.requests()) {
        if (request.path == "/brisvale/report")
            actions << QString::fromUtf8(request.body.mid(request.body.indexOf("&action=")));
    }
    return actions.join(QLatin1Char(' '));
}

void tst_ForceUpgradeStart::forcedUpgradeTakesOver()
{
    QFile::remove(upgradeRecordPath());
    writeFile(100, "<body>");
    BrowserRun run(environment());
    QTRY_VERIFY_WITH_TIMEOUT(server.requestCount("/pkg/100.zip") == 1, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(grabScreen("forced"), 20000);
    QCOMPARE(run.finish(60000), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!upgradeRecord().isEmpty(), 10000);
    const QStringList arguments = upgradeRecord().value("arguments").toVariant().toStringList();
    QCOMPARE(arguments.size(), 3);
    QVERIFY(arguments.at(0).startsWith("--u=") && arguments.at(0).endsWith("/unpacked"));
    QCOMPARE(arguments.mid(1), (QStringList{"--r=Korvanta", "--v=100"}));
    QCOMPARE(upgradeRecord().value("files").toVariant().toStringList(), QStringList{"Korvanta/new.txt"});
    // No browser came up: it never reported a start; the handed-over upgrade keeps its file.
    QVERIFY(!reported("&action=1"));
    QVERIFY(QFile::exists(forceUpgradeConfigPath()));
}

void tst_ForceUpgradeStart::badDigestThenOrdinaryStart()
{
    QFile::remove(upgradeRecordPath());
    writeFile(100, md5("another package"));
    {
        BrowserRun run(environment());
        QVERIFY2(run.waitFor("digest mismatch"), qPrintable(run.log()));
        QTRY_VERIFY_WITH_TIMEOUT(grabScreen("bad-digest"), 20000);
        // The user closes the window (the window manager's close). Found by its process: the
        // title is translated. On a loaded machine the activation can fail before the key is sent
        // (xdotool then stops the chain): the user tries again.
        QString xdotoolOutput;
        bool closed = false;
        for (int attempt = 0; attempt < 10 && !closed; ++attempt) {
            if (attempt)
                QTest::qWait(300);
            QProcess close;
            close.setProcessChannelMode(QProcess::MergedChannels);
            close.start("xdotool", {"search", "--sync", "--onlyvisible", "--pid",
                                    QString::number(run.processTree().first()), ".", "windowactivate", "--sync",
                                    "key", "--clearmodifiers", "alt+F4"});
            if (!close.waitForFinished(30000)) {
                // No window of the browser any more: an earlier try's key did close it.
                close.kill();
                close.waitForFinished();
                break;
            }
            closed = close.exitStatus() == QProcess::NormalExit && close.exitCode() == 0;
            xdotoolOutput += QString::fromLocal8Bit(close.readAll());
        }
        QVERIFY2(run.finish(60000) == 0, qPrintable(xdotoolOutput));
    }
    QVERIFY(!QFile::exists(forceUpgradeConfigPath()));
    QVERIFY(upgradeRecord().isEmpty());

    // A file that is not newer than the build (no build is below 0): no window, the browser
    // opens and the file stays.
    writeFile(0, "<body>");
    BrowserRun run(environment());
    QTRY_VERIFY2_WITH_TIMEOUT(reported("&action=1"), qPrintable(run.log().right(3000)), 60000);
    // Its first page reports its host and engine type, each one value.
    static const QRegularExpression pageReport(QStringLiteral("&action=3&title=[^&=]*&kernel=[0-9]+( |$)"));
    QTRY_VERIFY2_WITH_TIMEOUT(pageReport.match(reportedActions()).hasMatch(), qPrintable(reportedActions()), 60000);
    QVERIFY(QFile::exists(forceUpgradeConfigPath()));
}

QTEST_MAIN(tst_ForceUpgradeStart)
#include "tst_forceupgradestart.moc"
