// The browser started as the run script starts it shows a window with its home page painted:
// the screen is grabbed until the page's own colour covers a good part of it. The test runs on a
// display of its own (as the run script does without one), so other tests' windows stay out of
// the picture.

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QtTest>

#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

// The home page's background.
const QColor kHomeColour(0x1f, 0x6f, 0x8b);

double shareOfColour(const QImage &image, const QColor &colour)
{
    if (image.isNull())
        return 0;
    qint64 hits = 0, total = 0;
    for (int y = 0; y < image.height(); y += 4) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); x += 4) {
            const QColor c(line[x]);
            ++total;
            if (qAbs(c.red() - colour.red()) <= 8 && qAbs(c.green() - colour.green()) <= 8
                && qAbs(c.blue() - colour.blue()) <= 8)
                ++hits;
        }
    }
    return total ? double(hits) / double(total) : 0;
}

} // namespace

class TestFirstPaint : public QObject {
    Q_OBJECT
private slots:
    void homePageIsPainted();
};

void TestFirstPaint::homePageIsPainted()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    QVERIFY2(shareOfColour(screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32), kHomeColour) < 0.01,
             "the screen shows the colour before the browser started");

    QProcess browser;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (::getuid() == 0)
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    if (!env.contains(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS")))
        env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--disable-gpu"));
    browser.setProcessEnvironment(env);
    browser.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    browser.setStandardOutputFile(QProcess::nullDevice());
    browser.start(QStringLiteral(KORVANTA_BIN_DIR "/Korvanta"), QStringList());
    QVERIFY(browser.waitForStarted());

    double share = 0;
    QImage last;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 60000 && browser.state() == QProcess::Running) {
        last = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
        share = shareOfColour(last, kHomeColour);
        if (share > 0.2)
            break;
        QTest::qWait(100);
    }
    if (share <= 0.2)
        last.save(QStringLiteral("firstpaint-failed.png"));  // in the test's home, for a look
    // The browser's window takes 0.7 of the screen and its page fills it.
    QVERIFY2(share > 0.2, qPrintable(QStringLiteral("share of the page colour: %1").arg(share)));
    browser.terminate();
    QVERIFY(browser.waitForFinished(30000));
    QCOMPARE(browser.exitCode(), 0);
}

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("KV_FIRSTPAINT_OWN_DISPLAY")) {
        qputenv("KV_FIRSTPAINT_OWN_DISPLAY", "1");
        std::vector<char *> args = {const_cast<char *>("xvfb-run"), const_cast<char *>("-a"), const_cast<char *>("-s"),
                                    const_cast<char *>("-screen 0 1920x1080x24")};
        for (int i = 0; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        execvp("xvfb-run", args.data());
        std::perror("xvfb-run");
        return 1;
    }
    QGuiApplication app(argc, argv);
    TestFirstPaint test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_firstpaint.moc"
