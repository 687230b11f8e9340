// The settings files under faults: a full disk never leaves a settings file empty or cut, and a
// malformed main or service file is kept aside instead of being written back with part of it.

#include "ConfigFixture.h"
#include "IniSettingsFormat.h"

#include <QProcess>
#include <QSettings>
#include <QtTest>

// The tests compare raw bytes on disk. Config::resetForTesting() serves two ends here: it makes
// the store write what is pending, and it makes the next getter read from the file again.
class TestConfigFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QCoreApplication::setApplicationName(QStringLiteral("Korvanta")); }
    void init() { fixture::freshStart(); }
    // Runs after every row, also after a failed or skipped one, so no mount is left for the next
    // row.
    void cleanup();

    void fullDiskKeepsTheOldFile_data();
    void fullDiskKeepsTheOldFile();
    void malformedFileIsKeptAside_data();
    void malformedFileIsKeptAside();
    void fileTurningMalformedWhileOpenIsKeptAside();

private:
    static QString mainFile() { return fixture::productConfigDir() + QStringLiteral("/Korvanta.ini"); }
    static QString serviceFile() { return fixture::productConfigDir() + QStringLiteral("/service.ini"); }
    static QString appModeFile() { return fixture::programDir() + QStringLiteral("/Config/AppMode.ini"); }
    // Finds the files set aside next to path. The entries are bare names, so callers put the
    // folder in front again.
    static QStringList asideFiles(const QString &path)
    {
        const QFileInfo fi(path);
        return fi.dir().entryList({fi.fileName() + QStringLiteral(".unreadable-*")}, QDir::Files);
    }

    // Folders on which the current row has mounted a tmpfs.
    QStringList mounts;
};

// The store goes first, because it may still save as it is dropped, and that write belongs in the
// mounted folder, not in the one beneath. Unmounting must come before the next init(), since
// freshStart() cannot remove a folder that is a mount point.
void TestConfigFaults::cleanup()
{
    Config::resetForTesting();
    for (const QString &m : qAsConst(mounts))
        QProcess::execute(QStringLiteral("umount"), {m});
    mounts.clear();
}

void TestConfigFaults::fullDiskKeepsTheOldFile_data()
{
    QTest::addColumn<QString>("store");
    QTest::newRow("main") << QStringLiteral("main");
    QTest::newRow("service") << QStringLiteral("service");
    QTest::newRow("app mode") << QStringLiteral("appmode");
}

// The old file is larger than a page, and the new one larger than the room left: the files that
// were found empty or cut at 4 096 bytes.
void TestConfigFaults::fullDiskKeepsTheOldFile()
{
    QFETCH(QString, store);
    const QString path = store == QLatin1String("main")      ? mainFile()
                         : store == QLatin1String("service") ? serviceFile()
                                                             : appModeFile();
    const QString dir = QFileInfo(path).absolutePath();
    QVERIFY(QDir().mkpath(dir));
    QProcess mount;
    // Hides the settings folder under a file system of 64 KB in total. Mounting usually needs
    // root, so the row is skipped where it is refused.
    mount.start(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=64k,mode=0700", "tmpfs", dir});
    if (!mount.waitForFinished(10000) || mount.exitCode() != 0)
        QSKIP(qPrintable("cannot mount a small tmpfs here: " + mount.readAllStandardError()));
    // Noted at once, so cleanup() unmounts the folder even if a later check ends the row.
    mounts << dir;

    // The padding sits in a key or comment that the setters do not touch, so it must come back
    // whole after a good save.
    const QByteArray pad(6000, 'p');
    QByteArray old;
    if (store == QLatin1String("main")) {
        old = "[General]\nhomePage=https://old.example/\npad=" + pad + "\nversion=1.0.0\n";
    } else if (store == QLatin1String("service")) {
        old = "[Service]\ncollect_service_url=http://old/c\ndevices_service_url=http://old/d\npad=" + pad
              + "\nupgrade_service_url=http://old/u\n";
    } else {
        QFile resource(QStringLiteral(":/Resources/AppMode.ini"));
        QVERIFY(resource.open(QIODevice::ReadOnly));
        old = resource.readAll() + ";" + pad + "\r\n";
    }
    QVERIFY(fixture::writeAll(path, old));
    // The file system nearly full: room for a part of the new file only.
    QFile filler(dir + QStringLiteral("/filler"));
    // Unbuffered, so a full disk shows in the result of each write() and not only in a later
    // flush.
    QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray block(4096, 'f');
    while (filler.write(block) == block.size()) {
    }
    // Gives back 8192 bytes. A new main or service file needs more than 9000, 6000 of padding and
    // 3000 of address, so a rewrite starts but cannot finish.
    QVERIFY(filler.resize(filler.size() - 8192));
    filler.close();

    // The round number makes the second value differ from the first, so change(2) is a real change
    // and not a repeat of the failed one.
    auto change = [&](int round) {
        const QString n = QString::number(round);
        if (store == QLatin1String("main"))
            Config::setHomePage(QStringLiteral("https://new.example/") + n + QString(3000, QLatin1Char('n')));
        else if (store == QLatin1String("service"))
            Config::setUpgradeServiceUrl(QStringLiteral("http://new/u") + n + QString(3000, QLatin1Char('n')));
        else
            Config::setAppModeDeleteCacheWhenQuit(round);
        // The main store saves from the event loop.
        QCoreApplication::sendPostedEvents();
    };
    change(1);
    QCOMPARE(fixture::readAll(path), old);
    // Dropping the store gives it another chance to save; this attempt on the full disk must not
    // harm the old file either.
    Config::resetForTesting();
    QCOMPARE(fixture::readAll(path), old);
    // A partly written temporary file would match this pattern, and so would a file set aside.
    // Hidden names are included.
    QCOMPARE(QDir(dir).entryList({QStringLiteral("*.ini.*")}, QDir::Files | QDir::Hidden), QStringList());

    // Once there is room again, the next save stores the change.
    QVERIFY(QFile::remove(filler.fileName()));
    change(2);
    // Forces the getters below to read the file, not the value the setter left in memory.
    Config::resetForTesting();
    if (store == QLatin1String("main")) {
        QCOMPARE(Config::getHomePage(), QStringLiteral("https://new.example/2") + QString(3000, QLatin1Char('n')));
    } else if (store == QLatin1String("service")) {
        QCOMPARE(Config::getUpgradeServiceUrl(), QStringLiteral("http://new/u2") + QString(3000, QLatin1Char('n')));
        // The key that was not set must survive the rewrite with its old value.
        QCOMPARE(Config::getCollectServiceUrl(), QStringLiteral("http://old/c"));
    } else {
        QCOMPARE(Config::getAppModeDeleteCacheWhenQuit(), 2);
        QVERIFY(fixture::readAll(path).endsWith(";" + pad + "\r\n"));
    }
}

void TestConfigFaults::malformedFileIsKeptAside_data()
{
    QTest::addColumn<QString>("store");
    QTest::addColumn<QByteArray>("text");
    const struct
    {
        const char *name;
        // A QByteArray and not a plain C string, because one row contains NUL bytes and needs an
        // explicit length to get past the first of them.
        QByteArray text;
    } corruptions[] = {
        {"binary garbage", QByteArray("\xde\xad=\xbe\xef\x01\x02\x03=\x04\n[Service]\nx=\x89PNG\x1a\n")},
        {"a cut line", QByteArray("[General]\nhomePage=https://kept.example/\ngeometry=@ByteArray(\\x1\\xd9\\xd0")},
        {"NUL bytes", QByteArray("[General]\nhomePage=https://kept.example/\0\0\0\0\0\0\nshowBookmark=false\n", 62)},
        {"invalid UTF-8", QByteArray("[General]\nhomePage=https://kept.example/\xc3\x28\xff\n")},
        {"bad escape", QByteArray("[General]\nhomePage=https:\\q//kept.example/\n")},
        {"half-written file", QByteArray("[General]\nhomePage=https://kept.example/\nshowBookm")},
        {"unclosed section", QByteArray("[General\nhomePage=https://kept.example/\n")},
    };
    // Every corruption is tried on both stores: 2 times 7 gives 14 rows.
    for (const char *store : {"main", "service"})
        for (const auto &c : corruptions)
            QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(store), QLatin1String(c.name))))
                << QString::fromLatin1(store) << c.text;
}

void TestConfigFaults::malformedFileIsKeptAside()
{
    QFETCH(QString, store);
    QFETCH(QByteArray, text);
    const bool main = store == QLatin1String("main");
    const QString path = main ? mainFile() : serviceFile();
    // The file is in place before the first Config call, so the store meets it when it opens.
    QVERIFY(fixture::writeAll(path, text));

    // A setter is needed to give the store something to write; the reset after it completes the
    // save.
    if (main)
        Config::setShowBookmark(false);
    else
        Config::setDevicesServiceUrl(QStringLiteral("http://127.0.0.1:1/d"));
    Config::resetForTesting();

    const QStringList aside = asideFiles(path);
    // Exactly one copy: opening and saving must not each set a file aside.
    QCOMPARE(aside.size(), 1);
    QCOMPARE(fixture::readAll(QFileInfo(path).absolutePath() + "/" + aside.first()), text);
    // The live file holds what the store wrote, and none of the malformed text.
    const QByteArray live = fixture::readAll(path);
    QVERIFY2(IniSettingsFormat::parse(live, true, nullptr), live.constData());
    // This text occurs in six of the seven corruptions. Finding it here would mean that part of
    // the malformed file had been carried over.
    QVERIFY(!live.contains("kept.example"));
    if (main) {
        QCOMPARE(Config::getShowBookmark(), false);
        // Even a home page that could have been read from the damaged file is not rescued.
        QCOMPARE(Config::getHomePage(), QString());
    } else {
        QCOMPARE(Config::getDevicesServiceUrl(), QStringLiteral("http://127.0.0.1:1/d"));
    }
}

// Here the store has already opened a good file, so a check made only at opening would miss the
// damage. It must look at the file again before the next save.
void TestConfigFaults::fileTurningMalformedWhileOpenIsKeptAside()
{
    Config::setUpgradeServiceUrl(QStringLiteral("http://127.0.0.1:1/u"));
    // Another program leaves the file malformed while this one runs.
    const QByteArray broken("[Service]\nupgrade_service_url=http://other/u\ncollect_service_url=http://other/\\q\n");
    QVERIFY(fixture::writeAll(serviceFile(), broken));
    // Sets a different key from the first setter, so its presence in the live file comes from this
    // save alone.
    Config::setDevicesServiceUrl(QStringLiteral("http://127.0.0.1:1/d"));

    const QStringList aside = asideFiles(serviceFile());
    QCOMPARE(aside.size(), 1);
    QCOMPARE(fixture::readAll(fixture::productConfigDir() + "/" + aside.first()), broken);
    const QByteArray live = fixture::readAll(serviceFile());
    QVERIFY(live.contains("devices_service_url=http://127.0.0.1:1/d"));
    QVERIFY(!live.contains("other"));
}

QTEST_GUILESS_MAIN(TestConfigFaults)
#include "tst_config_faults.moc"
