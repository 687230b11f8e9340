// The program's version table, auto-start entries and URL-scheme handlers.
#include "Application.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Creates the parent folders first, since opening a file for writing does not. An existing file is
// replaced, and a short write counts as failure.
bool writeText(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}
// Resolved anew on each call from XDG_CONFIG_HOME, which initTestCase points into the temporary
// folder. Called before that, it would name the real user's folder, and cleanup deletes what it
// names.
QString autostartFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/autostart";
}
// Sorted by name, so results can be compared with a fixed list. A folder that does not exist gives
// an empty list.
QStringList autostartFiles()
{
    return QDir(autostartFolder()).entryList(QDir::Files, QDir::Name);
}
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

// Tests Application against a private set of desktop folders. initTestCase redirects the XDG
// variables before any other function runs, the auto-start tests then work on real files below
// m_dir, and cleanup empties the auto-start folder between them. The application name set in
// versionAccessors is process-wide and stays set for the functions after it.
class TestApplication : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Only the test's own desktop files and associations count.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path() + "/config"));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(m_dir.path() + "/etc-xdg"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.path() + "/data"));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(m_dir.path() + "/usr-share"));
        // A desktop may have its own list of default programs, found by way of this variable.
        // Without it the results do not depend on the desktop the tests are started from.
        qunsetenv("XDG_CURRENT_DESKTOP");
    }
    // Qt Test calls this after every test function and data row, also after a failed one, so each
    // starts without auto-start entries.
    void cleanup() { QDir(autostartFolder()).removeRecursively(); }

    void versionTable_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ProductName") << "ProductName" << "Korvanta Version Test";
        QTest::newRow("ProductCHName") << "ProductCHName" << QString::fromUtf8("测试浏览器");
        QTest::newRow("FileDescription") << "FileDescription" << "Version table \"test\" program";
        QTest::newRow("LegalCopyright") << "LegalCopyright" << "Copyright (C) Brisvale";
        QTest::newRow("ProductVersion") << "ProductVersion" << "2718";
        QTest::newRow("FileVersion") << "FileVersion" << "1.2.3.2718";
        QTest::newRow("unknown key") << "Comments" << "";
        QTest::newRow("no key") << "" << "";
    }
    // An empty path stands for the running program. The last check uses a file without a version
    // table and expects an empty text even for the known keys.
    void versionTable()
    {
        QFETCH(QString, key);
        QFETCH(QString, expected);
        QCOMPARE(Application::GetVersionInfoString(QString(), key), expected);
        // The program's own file, named explicitly, carries the same table; other files carry none.
        QCOMPARE(Application::GetVersionInfoString(QCoreApplication::applicationFilePath(), key), expected);
        QCOMPARE(Application::GetVersionInfoString("/bin/sh", key), QString());
    }

    void versionAccessors()
    {
        // The product version comes back as a number, and the same 2718 is the last part of the
        // file version text.
        QCOMPARE(Application::GetProductVersion(), 2718);
        QCOMPARE(Application::GetFileVersion(), QString("1.2.3.2718"));
        QCOMPARE(Application::GetFileDescription(), QString("Version table \"test\" program"));
        QCOMPARE(Application::GetLegalCopyright(), QString("Copyright (C) Brisvale"));
        // The application name, once set, stands for both names.
        QCoreApplication::setApplicationName("Korvanta");
        QCOMPARE(Application::GetProductName(), QString("Korvanta"));
        QCOMPARE(Application::GetProductCHName(), QString("Korvanta"));
    }

    void autoRunInReg()
    {
        // The space in the name makes the quotes in the Exec line necessary. No file is created at
        // this path, so this function accepts a program that does not exist, unlike
        // SetAppAutoRunInLnk.
        const QString app = m_dir.path() + "/opt/Korvanta Helper";
        Application::SetAppAutoRunInReg(app, true);
        QCOMPARE(autostartFiles(), QStringList({"Korvanta Helper.desktop"}));
        const QString entry = autostartFolder() + "/Korvanta Helper.desktop";
        const QByteArray text = contentOf(entry);
        QVERIFY2(text.contains("Exec=\"" + QFile::encodeName(app) + "\"\n"), text.constData());
        QVERIFY(text.contains("Type=Application\n"));

        // Enabling again with the same path leaves the entry alone; a new path rewrites it.
        const QDateTime written = QFileInfo(entry).lastModified();
        {
            // The entry is dated back by 100 seconds. A rewrite right after the first call might
            // get the same time stamp as before and go unnoticed; now it would show clearly.
            // setFileTime needs an open file, and ReadWrite leaves the content as it is.
            QFile touch(entry);
            QVERIFY(touch.open(QIODevice::ReadWrite));
            QVERIFY(touch.setFileTime(written.addSecs(-100), QFileDevice::FileModificationTime));
        }
        Application::SetAppAutoRunInReg(app, true);
        QCOMPARE(QFileInfo(entry).lastModified(), written.addSecs(-100));
        // The entry is named after the file without its suffix. "Korvanta Helper.bin" in another
        // folder therefore leads to the same entry, whose content has to change.
        const QString moved = m_dir.path() + "/opt2/Korvanta Helper.bin";
        Application::SetAppAutoRunInReg(moved, true);
        QVERIFY(contentOf(entry).contains(QFile::encodeName(moved)));

        Application::SetAppAutoRunInReg(moved, false);
        QCOMPARE(autostartFiles(), QStringList());
        // Disabling what is not there changes nothing.
        QVERIFY(writeText(autostartFolder() + "/other.desktop", "[Desktop Entry]\nExec=/usr/bin/other\n"));
        // The entry of another program lies in the folder now and has to survive the call.
        Application::SetAppAutoRunInReg(moved, false);
        QCOMPARE(autostartFiles(), QStringList({"other.desktop"}));
    }

    void autoRunInLnk()
    {
        // In an Exec line a percent sign starts a field code such as %u, so a literal one must be
        // written twice. The name ends in a percent sign to check that.
        const QString app = m_dir.path() + "/opt/Korvanta 100%";
        QVERIFY(writeText(app, "#!/bin/sh\n"));
        // A program that does not exist gets no shortcut.
        Application::SetAppAutoRunInLnk(m_dir.path() + "/opt/missing", "Missing", true);
        QCOMPARE(autostartFiles(), QStringList());

        Application::SetAppAutoRunInLnk(app, "Korvanta", true);
        QCOMPARE(autostartFiles(), QStringList({"Korvanta.desktop"}));
        QVERIFY(contentOf(autostartFolder() + "/Korvanta.desktop").contains("Exec=\"" + QFile::encodeName(app).replace("%", "%%") + "\""));
        // An existing shortcut is not replaced.
        const QString other = m_dir.path() + "/opt/other";
        QVERIFY(writeText(other, "#!/bin/sh\n"));
        // The name is already taken by the first program. The call leaves that shortcut alone and
        // adds none under a different name.
        Application::SetAppAutoRunInLnk(other, "Korvanta", true);
        QVERIFY(!contentOf(autostartFolder() + "/Korvanta.desktop").contains("opt/other"));

        // Disabling removes every shortcut to the program, whatever its name; others stay.
        Application::SetAppAutoRunInLnk(app, "Renamed", true);
        Application::SetAppAutoRunInLnk(other, "Other", true);
        QCOMPARE(autostartFiles(), QStringList({"Korvanta.desktop", "Other.desktop", "Renamed.desktop"}));
        // The name passed here matches no shortcut. Two entries start this program, "Korvanta" and
        // "Renamed", and both go, so the match is made by the program path.
        Application::SetAppAutoRunInLnk(app, "Whatever", false);
        QCOMPARE(autostartFiles(), QStringList({"Other.desktop"}));
    }

    // When no usable name is found, the scheme itself serves as the name, in lower case. A text
    // without a scheme gives an empty name.
    void schemes_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("registered");
        QTest::addColumn<QString>("appName");
        QTest::newRow("default handler") << "zoommtg://join?x=1" << true << "Meeting App";
        QTest::newRow("scheme in capitals") << "ZOOMMTG://join" << true << "Meeting App";
        // The list names missing.desktop first, for which no file exists, so the search has to go
        // on to his-client.desktop.
        QTest::newRow("default missing, next one used") << "his://open" << true << "HIS Client";
        QTest::newRow("declared by an installed program") << "pacs://study/1" << true << "PACS Viewer";
        QTest::newRow("handler without a name") << "noname://x" << true << "noname";
        // The program is installed and declares the scheme, but the removed associations list it,
        // which outweighs its own declaration.
        QTest::newRow("removed association") << "gone://x" << false << "gone";
        QTest::newRow("unknown scheme") << "unknown://x" << false << "unknown";
        QTest::newRow("no scheme") << "just text" << false << "";
    }
    // Writes the same set of desktop files for each row, so a row can also be run by itself. The
    // programs are spread over the user's data folder and the system one, and both have to be
    // searched.
    void schemes()
    {
        QFETCH(QString, url);
        QFETCH(bool, registered);
        QFETCH(QString, appName);
        const QString apps = m_dir.path() + "/data/applications";
        QVERIFY(writeText(apps + "/meeting.desktop", "[Desktop Entry]\nName=Meeting App\nExec=meeting %u\n"));
        QVERIFY(writeText(apps + "/his-client.desktop", "[Desktop Entry]\nName=HIS Client\nExec=his %u\n"));
        // No default is set for this scheme. It is found only through the MimeType line, where it
        // is the second entry.
        QVERIFY(writeText(m_dir.path() + "/usr-share/applications/pacs.desktop",
                          "[Desktop Entry]\nName=PACS Viewer\nMimeType=image/dicom;x-scheme-handler/pacs;\n"));
        QVERIFY(writeText(apps + "/nameless.desktop", "[Desktop Entry]\nExec=nameless\n"));
        QVERIFY(writeText(apps + "/gone.desktop", "[Desktop Entry]\nName=Gone\nMimeType=x-scheme-handler/gone;\n"));
        QVERIFY(writeText(m_dir.path() + "/config/mimeapps.list",
                          "[Default Applications]\n"
                          "x-scheme-handler/zoommtg=meeting.desktop\n"
                          "x-scheme-handler/his=missing.desktop;his-client.desktop;\n"
                          "x-scheme-handler/noname=nameless.desktop\n"
                          "[Removed Associations]\n"
                          "x-scheme-handler/gone=gone.desktop;\n"));
        QCOMPARE(Application::IsSchemeRegistered(url.toStdString()), registered);
        QCOMPARE(QString::fromStdString(Application::GetSchemeAppName(url.toStdString())), appName);
    }

    void openExternalUrlRefusesNothing()
    {
        // An empty address is refused with false, without starting a program.
        QVERIFY(!Application::OpenExternalUrl(std::string()));
    }
};

QTEST_GUILESS_MAIN(TestApplication)
#include "tst_application.moc"
