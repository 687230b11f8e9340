// Folder rules, the build number window, browser schemes and Base64.
#include "file_utils.h"
#include "paths.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// Turns the std::string results of the path functions into QString, so that QCOMPARE can set them
// against the expected QString values.
QString q(const std::string& s)
{
    return QString::fromStdString(s);
}
// Uses lstat() so that a link reports its own mode and not that of its target. The mask drops the
// file type and the special bits, so a folder with 040700 gives 0700. A missing path gives -1,
// which matches no mode.
int modeOf(const QString& path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return st.st_mode & 0777;
}
} // namespace

// Qt Test runs the private slots in order of declaration, and a slot ending in _data supplies the
// rows for the slot of the same name. The tests share the process environment, the application and
// organisation names and one temporary folder, so a test must set whichever of these it depends
// on.
class TestPaths : public QObject
{
    Q_OBJECT

private:
    // Holds the folders the tests work in and is deleted with them when the test object goes.
    QTemporaryDir m_dir;
    // The names found at the start, which cleanup() puts back.
    QString m_savedApp;
    QString m_savedOrg;

    QString root() const { return m_dir.path(); }
    // Points the per-user locations of this test at folders below the test's own folder.
    void useHomes(const QString& dataHome, const QString& cacheHome = QStringLiteral("cache"))
    {
        // cleanup() does not reset these two variables, so a test that depends on a per-user
        // folder has to call this first.
        qputenv("XDG_DATA_HOME", QFile::encodeName(root() + "/" + dataHome));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(root() + "/" + cacheHome));
    }

private slots:
    void initTestCase()
    {
        // Without a valid folder root() would be empty, and paths such as root() + "/tmp" would
        // point into the real file system.
        QVERIFY(m_dir.isValid());
        m_savedApp = QCoreApplication::applicationName();
        m_savedOrg = QCoreApplication::organizationName();
        // m_dir was created together with the test object, so changing TMPDIR here no longer
        // affects where it lies.
        qputenv("TMPDIR", QFile::encodeName(root() + "/tmp"));
        QDir().mkpath(root() + "/tmp");
    }
    void cleanup()
    {
        // Runs after each data row too, so an organisation such as "Brisvale" does not reach the
        // next test. componentFolderLiesBesideTheProgram() sets only the application name at first
        // and counts on this.
        QCoreApplication::setApplicationName(m_savedApp);
        QCoreApplication::setOrganizationName(m_savedOrg);
    }

    void dataFolderRule_data()
    {
        QTest::addColumn<QString>("org");
        QTest::addColumn<QString>("app");
        // This column and the two after it hold paths relative to root().
        QTest::addColumn<QString>("dataHome");
        QTest::addColumn<QString>("dataFolder");
        QTest::addColumn<QString>("productFolder");

        QTest::newRow("browser") << "" << "Korvanta" << "share" << "share/Korvanta" << "share/Korvanta";
        QTest::newRow("second program") << "" << "KorvantaHelperService" << "share" << "share/KorvantaHelperService"
                                        << "share/Korvanta";
        // This name does not begin with the product name, so the product's folder can't be found
        // by cutting a suffix off the program's name; the last folder has to be replaced as a
        // whole.
        QTest::newRow("restart tool") << "" << "respawner" << "share" << "share/respawner" << "share/Korvanta";
        // Organisation and application would normally give two levels, share/Korvanta/Korvanta.
        // When both are the product name, only one level is expected.
        QTest::newRow("organisation and application both the product")
            << "Korvanta" << "Korvanta" << "share" << "share/Korvanta" << "share/Korvanta";
        // A different organisation keeps its own level, and the product's folder then lies below
        // it too.
        QTest::newRow("other organisation") << "Brisvale" << "Korvanta" << "share" << "share/Brisvale/Korvanta"
                                            << "share/Brisvale/Korvanta";
        // The product name also occurs earlier in the path. Only the last folder may count, so the
        // home part must come back unchanged.
        QTest::newRow("home named after the product")
            << "" << "Korvanta" << "home/Korvanta/.local/share" << "home/Korvanta/.local/share/Korvanta"
            << "home/Korvanta/.local/share/Korvanta";
        // Replacing the program's name wherever it occurs would turn the home into Korvanta/share;
        // the expected product folder keeps KorvantaHelperService/share.
        QTest::newRow("home named after the second program")
            << "" << "KorvantaHelperService" << "KorvantaHelperService/share" << "KorvantaHelperService/share/KorvantaHelperService"
            << "KorvantaHelperService/share/Korvanta";
        // Korvanta2 only begins with the product name, so matching a bare prefix would go wrong
        // here.
        QTest::newRow("folder starting with the name")
            << "" << "Korvanta" << "Korvanta2/share" << "Korvanta2/share/Korvanta" << "Korvanta2/share/Korvanta";
    }
    void dataFolderRule()
    {
        QFETCH(QString, org);
        QFETCH(QString, app);
        QFETCH(QString, dataHome);
        QFETCH(QString, dataFolder);
        QFETCH(QString, productFolder);
        useHomes(dataHome);
        QCoreApplication::setOrganizationName(org);
        QCoreApplication::setApplicationName(app);

        const QString data = q(GetAppDataPath());
        QCOMPARE(data, root() + "/" + dataFolder);
        // Every program reaches the product's folder through ".." and the product name.
        QCOMPARE(QDir::cleanPath(data + "/../Korvanta"), root() + "/" + productFolder);
        // The lookup by name must agree with the route through "..". For the second program,
        // share/KorvantaHelperService/../Korvanta cleans to share/Korvanta, the same folder.
        // cleanPath() works on the text alone, so the folders need not exist.
        QCOMPARE(q(GetAppDataPathByName("Korvanta")), root() + "/" + productFolder);
    }

    void componentFolderLiesBesideTheProgram()
    {
        useHomes("share");
        QCoreApplication::setApplicationName("Korvanta");
        QCOMPARE(q(GetAppDataPathByName("Vendral")), root() + "/share/Vendral");
        // With the product as organisation too, the component still gets share/Vendral and not
        // share/Korvanta/Vendral.
        QCoreApplication::setOrganizationName("Korvanta");
        QCOMPARE(q(GetAppDataPathByName("Vendral")), root() + "/share/Vendral");
    }

    void cacheFolder_data()
    {
        QTest::addColumn<QString>("app");
        QTest::addColumn<QString>("cacheHome");
        QTest::addColumn<QString>("expected");
        QTest::newRow("browser") << "Korvanta" << "cache" << "cache/Korvanta";
        QTest::newRow("second program") << "KorvantaHelperService" << "cache" << "cache/KorvantaHelperService";
        // As with the data folder, a product name inside the home path must not shorten or change
        // the result.
        QTest::newRow("home named after the product") << "Korvanta" << "home/Korvanta/.cache" << "home/Korvanta/.cache/Korvanta";
    }
    void cacheFolder()
    {
        QFETCH(QString, app);
        QFETCH(QString, cacheHome);
        QFETCH(QString, expected);
        useHomes("share", cacheHome);
        QCoreApplication::setApplicationName(app);
        QCOMPARE(q(GetCachePath()), root() + "/" + expected);
    }

    void tempFoldersArePrivate()
    {
        QCoreApplication::setApplicationName("Korvanta");
        // The effective user id in the name gives each user a separate folder, for example
        // korvanta-1000 for user 1000.
        const QString privateRoot = root() + "/tmp/korvanta-" + QString::number(::geteuid());
        QCOMPARE(q(GetAppTempPath()), privateRoot + "/Korvanta");
        // modeOf() gives -1 for a missing path, so this also shows that the folder exists once
        // GetAppTempPath() has returned.
        QCOMPARE(modeOf(privateRoot), 0700);
        // Update packages are unpacked in a private folder beside the sites' folders, never in one.
        QCOMPARE(q(GetUnpackedPath()), privateRoot + "/upgrade/unpacked");
        QCOMPARE(modeOf(privateRoot + "/upgrade"), 0700);
        // Only the parent folder is created, with mode 0700. The unpacked folder itself is named
        // but does not exist yet.
        QVERIFY(!QFileInfo::exists(privateRoot + "/upgrade/unpacked"));
        QVERIFY(!QFileInfo::exists(privateRoot + "/Korvanta/unpacked"));

        const QString product = q(GetProductTempPath());
        // This path ends in a slash while GetAppTempPath() has none, which is why hostFilePath()
        // can append names to it directly.
        QCOMPARE(product, privateRoot + "/Korvanta/");
        QVERIFY(QFileInfo(product).isDir());

        // Another program's temporary folder sits beside, the product's stays the same.
        QCoreApplication::setApplicationName("KorvantaHelperService");
        QCOMPARE(q(GetAppTempPath()), privateRoot + "/KorvantaHelperService");
        QCOMPARE(q(GetProductTempPath()), privateRoot + "/Korvanta/");
    }

    void looseTempFolderIsClosed()
    {
        const QString tmp = root() + "/tmp-loose";
        QDir().mkpath(tmp);
        qputenv("TMPDIR", QFile::encodeName(tmp));
        const QString privateRoot = tmp + "/korvanta-" + QString::number(::geteuid());
        QVERIFY(QDir().mkpath(privateRoot));
        // The mode that mkpath() gives depends on the umask, so chmod() sets the wide open mode
        // explicitly.
        QVERIFY(::chmod(QFile::encodeName(privateRoot).constData(), 0777) == 0);
        // A folder that belongs to the user but is open to others stays in use and is tightened to
        // 0700, unlike the planted ones in the next test, which are given up.
        QVERIFY(q(GetProductTempPath()).startsWith(privateRoot + "/"));
        QCOMPARE(modeOf(privateRoot), 0700);
        qputenv("TMPDIR", QFile::encodeName(root() + "/tmp"));
    }

    void plantedTempFolderIsRefused_data()
    {
        QTest::addColumn<bool>("asLink");
        QTest::newRow("link to another folder") << true;
        QTest::newRow("folder of another user") << false;
    }
    void plantedTempFolderIsRefused()
    {
        QFETCH(bool, asLink);
        // Giving a folder to another user needs root, so that row is skipped for ordinary users;
        // the link row runs for everyone.
        if (!asLink && ::geteuid() != 0)
            QSKIP("needs root to plant a folder owned by another user");
        const QString tmp = root() + (asLink ? "/tmp-link" : "/tmp-foreign");
        const QString elsewhere = root() + "/elsewhere";
        QDir().mkpath(tmp);
        QDir().mkpath(elsewhere);
        const QString privateRoot = tmp + "/korvanta-" + QString::number(::geteuid());
        if (asLink) {
            // The target belongs to the current user, so an ownership check that followed the link
            // would find nothing wrong. The link itself has to be noticed.
            QVERIFY(QFile::link(elsewhere, privateRoot));
        } else {
            QVERIFY(QDir().mkpath(privateRoot));
            QVERIFY(::chown(QFile::encodeName(privateRoot).constData(), 65534, 65534) == 0);
        }
        qputenv("TMPDIR", QFile::encodeName(tmp));
        // Must be registered before the call. The test also fails if the warning does not appear.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("temporary folder is not private"));
        const QString product = q(GetProductTempPath());
        // Put back before the checks, because a failing QVERIFY2 leaves the function at once and
        // cleanup() does not touch TMPDIR.
        qputenv("TMPDIR", QFile::encodeName(root() + "/tmp"));
        QVERIFY2(!product.startsWith(privateRoot), qPrintable(product));
        QVERIFY2(!product.startsWith(elsewhere), qPrintable(product));
        // A refusal still has to yield a usable folder, in some other place than the planted one.
        QVERIFY(QFileInfo(product).isDir());
        // Nothing may have been created through the link.
        QVERIFY(QDir(elsewhere).isEmpty());
    }

    void hostFilePath_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("expected"); // below the product's temporary folder; "-" means refused

        QTest::newRow("host folder") << "http://example.com/page?a=1" << "a.txt" << "example.com/a.txt";
        // The folder name is the host in lower case, without the port.
        QTest::newRow("host with port, upper case") << "https://Example.COM:8443/x" << "a.txt" << "example.com/a.txt";
        QTest::newRow("no url") << "" << "a.txt" << "a.txt";
        // A file URL has no host, so the file goes straight into the product's temporary folder,
        // as with no URL at all.
        QTest::newRow("url without host") << "file:///home/u/x.html" << "a.txt" << "a.txt";
        QTest::newRow("no file name") << "http://example.com/" << "" << "example.com/";
        QTest::newRow("sub-folder") << "http://example.com/" << "sub/b.txt" << "example.com/sub/b.txt";
        // ".." alone is no ground for refusal: sub/../ok.txt resolves to ok.txt, still inside the
        // host's folder.
        QTest::newRow("dots that stay inside") << "http://example.com/" << "sub/../ok.txt" << "example.com/ok.txt";
        QTest::newRow("parent") << "http://example.com/" << "../escape.txt" << "-";
        // One level down and two up ends just above the host's folder, so a check of the first
        // path part alone would miss it.
        QTest::newRow("parent of parent") << "http://example.com/" << "sub/../../escape.txt" << "-";
        QTest::newRow("parent without host") << "" << "../escape.txt" << "-";
        QTest::newRow("absolute") << "http://example.com/" << "/etc/passwd" << "-";
        // On Linux a backslash is an ordinary character in a file name, yet this name is refused
        // as well.
        QTest::newRow("backslash") << "http://example.com/" << "..\\escape.txt" << "-";
        QTest::newRow("only dots") << "http://example.com/" << ".." << "-";
        // As text this path stays inside the host's folder; only resolving the link shows that it
        // leads to elsewhere.
        QTest::newRow("link leading out") << "http://links.test/" << "out/x.txt" << "-";
        QTest::newRow("link staying inside") << "http://links.test/" << "in/x.txt" << "links.test/in/x.txt";
    }
    void hostFilePath()
    {
        QFETCH(QString, url);
        QFETCH(QString, fileName);
        QFETCH(QString, expected);
        QCoreApplication::setApplicationName("Korvanta");
        const QString product = q(GetProductTempPath());
        // Links inside a host folder: one to a folder outside, one to a folder inside.
        QDir().mkpath(product + "links.test/real");
        // This slot runs once per row, so from the second row on the links already exist and
        // link() just fails; its result is left unchecked. The target may be created after the
        // link, since a symbolic link can point to a missing path.
        QFile::link(root() + "/elsewhere", product + "links.test/out");
        QDir().mkpath(root() + "/elsewhere");
        QFile::link(product + "links.test/real", product + "links.test/in");

        if (expected == "-")
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("GetHostFilePath: file name refused"));
        const QString result = q(GetHostFilePath(url, fileName));
        if (expected == "-") {
            QCOMPARE(result, QString());
        } else {
            // The folder check below takes the expected path up to its first slash:
            // example.com/sub/b.txt gives example.com/. Without a slash indexOf() is -1, left(0)
            // is empty, and the product's folder itself is checked.
            QCOMPARE(result, product + expected);
            // The host's folder is there to put the file in.
            QVERIFY(QFileInfo(product + expected.left(expected.indexOf('/') + 1)).isDir());
        }
    }

    void logFolder()
    {
        useHomes("share");
        QCoreApplication::setApplicationName("Korvanta");
        // An empty name means the program's own log folder. The call creates the folder and
        // returns it with a trailing separator.
        const QString own = GetLogPath(QString());
        QCOMPARE(own, QDir::toNativeSeparators(root() + "/share/Korvanta/logs/"));
        QVERIFY(QFileInfo(own).isDir());
        const QString component = GetLogPath("Vendral");
        // A component's logs lie in the component's data folder, with a level below logs named
        // after the running program.
        QCOMPARE(component, QDir::toNativeSeparators(root() + "/share/Vendral/logs/Korvanta/"));
        QVERIFY(QFileInfo(component).isDir());
    }

    void incrementalVersion_data()
    {
        QTest::addColumn<int>("kind"); // 0 no file, 1 a number, 2 two bytes only, 3 a folder
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("expected");
        // The program's own build number is 4000.
        QTest::newRow("no file") << 0 << 0 << 4000;
        QTest::newRow("same") << 1 << 4000 << 4000;
        // The stored number counts from 4000 up to 4009. Outside that window, as with 4010 or
        // 3999, the program's own number is returned.
        QTest::newRow("plus nine") << 1 << 4009 << 4009;
        QTest::newRow("plus ten") << 1 << 4010 << 4000;
        QTest::newRow("minus one") << 1 << 3999 << 4000;
        QTest::newRow("negative") << 1 << -5 << 4000;
        // Two bytes cannot fill the four of a qint32, so the read falls short and the own number
        // applies.
        QTest::newRow("short file") << 2 << 0 << 4000;
        QTest::newRow("folder") << 3 << 0 << 4000;
    }
    void incrementalVersion()
    {
        QFETCH(int, kind);
        QFETCH(int, stored);
        QFETCH(int, expected);
        QTemporaryDir appDir;
        // Makes GetIncrementalVersion() look in this row's fresh folder, so no file from an
        // earlier row is found.
        file_utils::setAppDirForTesting(appDir.path());
        const QString path = appDir.path() + "/IncrementalVersion";
        if (kind == 1) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QDataStream out(&file);
            out.setVersion(QDataStream::Qt_5_0);
            // QDataStream writes big-endian by default, so 4000 becomes the bytes 00 00 0F A0. The
            // file is closed at the end of this block, before the version is read.
            out << qint32(stored);
        } else if (kind == 2) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The length is given because the text starts with a zero byte and would otherwise
            // count as empty.
            file.write("\x00\x0f", 2);
        } else if (kind == 3) {
            QVERIFY(QDir().mkpath(path));
        }
        const int version = GetIncrementalVersion();
        // Reset ahead of the comparison, which returns from the function when it fails.
        file_utils::setAppDirForTesting(QString());
        QCOMPARE(version, expected);
    }

    void browserScheme_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("expected");
        QTest::newRow("http") << "http://example.com" << true;
        QTest::newRow("HTTP in capitals") << "HTTP://EXAMPLE.COM" << true;
        QTest::newRow("https") << "https://example.com" << true;
        QTest::newRow("own scheme") << "korvanta://home" << true;
        QTest::newRow("file") << "file:///tmp/a.html" << true;
        QTest::newRow("devtools") << "devtools://devtools/inspector.html" << true;
        // Accepted without slashes, whereas http needs them, as the row "http without slashes"
        // shows.
        QTest::newRow("about") << "about:blank" << true;
        QTest::newRow("ftp") << "ftp://example.com" << false;
        QTest::newRow("mailto") << "mailto:a@example.com" << false;
        // The address is not trimmed before its scheme is examined.
        QTest::newRow("leading blank") << " http://example.com" << false;
        QTest::newRow("http without slashes") << "http:example.com" << false;
        QTest::newRow("empty") << "" << false;
    }
    void browserScheme()
    {
        QFETCH(QString, url);
        QFETCH(bool, expected);
        QCOMPARE(IsBrowserScheme(url.toStdString()), expected);
    }

    void base64_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("nothing") << QByteArray() << QByteArray("");
        QTest::newRow("one byte") << QByteArray("M") << QByteArray("TQ==");
        QTest::newRow("two bytes") << QByteArray("Ma") << QByteArray("TWE=");
        QTest::newRow("three bytes") << QByteArray("Man") << QByteArray("TWFu");
        // The explicit length keeps the bytes from the zero onwards. FF FE FD gives "//79", and
        // the remaining 00 80 gives "AIA=" with one padding sign.
        QTest::newRow("high bytes") << QByteArray("\xff\xfe\xfd\x00\x80", 5) << QByteArray("//79AIA=");
        QByteArray all;
        for (int i = 0; i < 256; ++i)
            all.append(char(i));
        // The three lengths cover each kind of ending: 256 is 85 * 3 + 1 and ends in "==", 255
        // divides evenly and has no padding, 254 leaves two bytes and ends in "=". Qt's own
        // encoder supplies the expected text.
        QTest::newRow("every byte value") << all << all.toBase64();
        QTest::newRow("every byte value, one short") << all.left(255) << all.left(255).toBase64();
        QTest::newRow("every byte value, two short") << all.left(254) << all.left(254).toBase64();
    }
    void base64()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        // Each started group of three bytes takes four characters, then comes the terminating zero
        // and eight spare '#' that reveal an overrun. Two input bytes give 4 + 1 + 8 = 13.
        QByteArray dest(4 * ((input.size() + 2) / 3) + 1 + 8, '#');
        const int written = Base64Encode(dest.data(), input.constData(), unsigned(input.size()));
        // The returned length does not include the terminating zero, so dest.at(written) is that
        // zero.
        QCOMPARE(written, expected.size());
        QCOMPARE(dest.left(written), expected);
        QCOMPARE(dest.at(written), '\0');
        QCOMPARE(dest.at(written + 1), '#'); // nothing written past the terminating zero
    }

    // /proc/cpuinfo has no size: the name must still be read from it.
    void cpuName()
    {
        QFile info(QStringLiteral("/proc/cpuinfo"));
        if (!info.open(QIODevice::ReadOnly | QIODevice::Text))
            QSKIP("no /proc/cpuinfo");
        QString expected;
        for (const QString& line : QString::fromUtf8(info.readAll()).split(QLatin1Char('\n'))) {
            // The first match is enough, as the file usually repeats the line for each processor.
            if (line.startsWith(QLatin1String("model name"))) {
                expected = line.mid(line.indexOf(QLatin1Char(':')) + 1).trimmed();
                break;
            }
        }
        if (expected.isEmpty())
            QSKIP("this machine's cpuinfo names no model");
        QCOMPARE(GetCpuName(), expected);
    }
};

// Creates a QCoreApplication without a GUI, which the application name calls and path lookups use,
// so the test needs no display.
QTEST_GUILESS_MAIN(TestPaths)
#include "tst_paths.moc"
