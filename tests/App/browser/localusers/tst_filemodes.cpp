// The browser and the helper service in a fresh home, on a page whose address has a query and a
// fragment and whose title names a patient: afterwards every file the programs wrote is the user's
// alone (no group or other bits, folders included), and no log holds the query, the fragment or
// the title.

#include "BrowserRun.h"
#include "TestHttpServer.h"

#include <QDirIterator>
#include <QTemporaryDir>

#include <csignal>
#include <sys/stat.h>

class TestFileModes : public QObject
{
    Q_OBJECT
private slots:
    void filesArePrivateAndLogsHoldNoPageData();
};

void TestFileModes::filesArePrivateAndLogsHoldNoPageData()
{
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "needs a display (run under xvfb-run)");
    const QByteArray title = "Patient: Jane Doe (MRN 4711)";
    kvtest::TestHttpServer server;
    QVERIFY(server.start());
    server.route("/chart", kvtest::HttpResponse::text(
                               "<html><head><title>" + title + "</title></head><body>chart</body></html>", 200,
                               "text/html; charset=utf-8"));
    const QString address = server.url(QStringLiteral("/chart"))
                            + QStringLiteral("?session=SECRET-7731&mrn=4711#part-PRIVATE");

    QTemporaryDir home;
    QTemporaryDir runtime;
    QVERIFY(home.isValid() && runtime.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());

    {
        BrowserRun browser(env, {QStringLiteral("--url=") + address});
        QVERIFY2(browser.waitFor(QString::fromLatin1(browserReady())), qPrintable(browser.log()));
        QTRY_VERIFY_WITH_TIMEOUT(server.requestCount("/chart") > 0, 60000);
        QVERIFY2(browser.waitFor(QStringLiteral("Page::OnSetTitle")), qPrintable(browser.log()));
        QVERIFY2(browser.waitFor(QStringLiteral("Page::OnBrowserLoadEnd")), qPrintable(browser.log()));
        QVERIFY2(browser.waitFor(QStringLiteral("KorvantaHelperService")), qPrintable(browser.log()));
        // Its own quit sequence, so settings and stores are written as at a log-out.
        ::kill(pid_t(browser.process.processId()), SIGTERM);
        QVERIFY2(browser.finish() != 999, qPrintable(browser.log()));
    }

    const QList<QByteArray> secrets = {"SECRET-7731", "4711", "part-PRIVATE", "Jane Doe"};
    QStringList open;
    QStringList leaks;
    int logs = 0;
    QDirIterator it(home.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || S_ISLNK(st.st_mode))
            continue;
        if ((st.st_mode & 077) != 0)
            open << QStringLiteral("%1 %2").arg(st.st_mode & 07777, 4, 8, QLatin1Char('0')).arg(path);
        // The programs' own logs (the engine's databases keep visited addresses, as browsers do).
        if (S_ISREG(st.st_mode) && path.contains(QLatin1String("/logs/")) && path.endsWith(QLatin1String(".log"))) {
            ++logs;
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray text = file.readAll();
            for (const QByteArray &secret : secrets) {
                if (text.contains(secret))
                    leaks << path + QStringLiteral(": ") + QString::fromUtf8(secret);
            }
        }
    }
    QVERIFY2(logs >= 2, "the browser and the service write logs");
    QVERIFY2(open.isEmpty(), qPrintable(open.join(QLatin1Char('\n'))));
    QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestFileModes)
#include "tst_filemodes.moc"
