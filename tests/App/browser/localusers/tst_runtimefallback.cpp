// Without XDG_RUNTIME_DIR, another user may create the browser's runtime folder under the temporary
// folder first. The browser then works from a private folder of its own, and a second start still
// hands over to the first.

#include "BrowserRun.h"

#include <QDir>
#include <QTemporaryDir>

#include <sys/stat.h>

class TestRuntimeFallback : public QObject
{
    Q_OBJECT
private slots:
    void secondStartHandsOverWhenTheFolderIsTaken();
};

void TestRuntimeFallback::secondStartHandsOverWhenTheFolderIsTaken()
{
    if (::getuid() != 0)
        QSKIP("needs root: makes the runtime folder another user's");
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "needs a display (run under xvfb-run)");

    // A temporary folder like /tmp, in which user 65534 has made our folder first.
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    QVERIFY(::chmod(QFile::encodeName(tmp.path()).constData(), 01777) == 0);
    const QByteArray taken = QFile::encodeName(tmp.path() + QStringLiteral("/korvanta-runtime-0"));
    QVERIFY(::mkdir(taken.constData(), 0777) == 0);
    QVERIFY(::chown(taken.constData(), 65534, 65534) == 0);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    env.insert(QStringLiteral("TMPDIR"), tmp.path());

    BrowserRun first(env);
    QVERIFY2(first.waitFor(QString::fromLatin1(browserReady())), qPrintable(first.log()));
    const int mark = first.output.size();
    BrowserRun second(env, {QStringLiteral("--url=http://127.0.0.1:9/handed-over")});
    QCOMPARE(second.finish(), 1);
    QVERIFY2(first.waitFor(QStringLiteral("url: \"http://127.0.0.1:9/handed-over\""), 20000),
             qPrintable(first.logSince(mark)));
    QCOMPARE(first.process.state(), QProcess::Running);

    // Nothing of ours went into the other user's folder.
    QCOMPARE(QDir(QString::fromLocal8Bit(taken)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
             QStringList());
}

QTEST_MAIN(TestRuntimeFallback)
#include "tst_runtimefallback.moc"
