// The ini-backed registry stores and the autostart entry files.
#include "AutoStart.h"
#include "Registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

// Exercises the ini-backed registry and the autostart entry code through real files in one
// temporary directory. The store paths belong to the process, not to an object, so initTestCase
// sets them once and every Registry made later works on those files. Writes are read back through
// newly made objects, which shows that the values reached the disk. Qt Test runs the slots in
// declaration order: roundTrip leaves the machine store alone, so keysAndValues can compare exact
// key lists there.
class TestRegistry : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Neither the user nor the machine folder exists yet, so the first write also needs the
        // store to create its folder.
        kv::Registry::setStorePath(kv::Registry::User, m_dir.path() + "/user/registry.ini");
        kv::Registry::setStorePath(kv::Registry::Machine, m_dir.path() + "/machine/registry.ini");
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("text") << "SOFTWARE\\Clients\\StartMenuInternet\\Korvanta" << "LocalizedString" << QVariant("Korvanta");
        // An empty name stands for the key's default value. The quotes and the %1 in the text have
        // to come back unchanged.
        QTest::newRow("default value") << "SOFTWARE\\Classes\\KorvantaHTML\\shell\\open\\command" << ""
                                       << QVariant("\"/opt/korvanta/Korvanta\" \"%1\"");
        QTest::newRow("number") << "SOFTWARE\\Korvanta" << "Build" << QVariant(2718);
        // The name holds both a plain slash and text that looks like an escaped one. A store that
        // escaped only the slash would read it back as a/b/c.
        QTest::newRow("name with slash and percent") << "SOFTWARE\\Korvanta" << "a/b%2Fc" << QVariant("x");
        QTest::newRow("non-ASCII text") << "SOFTWARE\\Korvanta" << QString::fromUtf8("名称") << QVariant(QString::fromUtf8("浏览器"));
        // An empty value still has to count as present, so contains must be true although value
        // gives an empty string.
        QTest::newRow("URL Protocol marker") << "korvanta" << "URL Protocol" << QVariant("");
    }
    void roundTrip()
    {
        QFETCH(QString, key);
        QFETCH(QString, name);
        QFETCH(QVariant, value);
        {
            // The inner block ends the writer's life before the reader is made.
            kv::Registry user(kv::Registry::User);
            QVERIFY(user.isWritable());
            QVERIFY(user.setValue(key, name, value));
        }
        // A fresh object (another process would do the same) reads it back from disk.
        kv::Registry again(kv::Registry::User);
        QVERIFY(again.contains(key, name));
        // Compared as text because an ini file need not keep the type: the number 2718 may come
        // back as "2718".
        QCOMPARE(again.value(key, name).toString(), value.toString());
        QVERIFY(again.valueNames(key).contains(name));
        // The machine store is another store.
        kv::Registry machine(kv::Registry::Machine);
        QVERIFY(!machine.contains(key, name));
        QCOMPARE(machine.value(key, name, "fallback").toString(), QString("fallback"));

        QVERIFY(again.removeValue(key, name));
        QVERIFY(!kv::Registry(kv::Registry::User).contains(key, name));
    }

    void keysAndValues()
    {
        kv::Registry machine(kv::Registry::Machine);
        const QString run = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
        QVERIFY(machine.setValue("SOFTWARE\\RegisteredApplications", "Korvanta", "Software\\Clients\\StartMenuInternet\\Korvanta\\Capabilities"));
        QVERIFY(machine.setValue(run, "Korvanta", "/opt/korvanta/Korvanta"));
        QVERIFY(machine.setValue(run, "Other", "/usr/bin/other"));
        // Only direct children are listed, so Microsoft appears once for the deep Run path
        // although it holds no value itself.
        QCOMPARE(machine.subKeys("SOFTWARE"), QStringList({"Microsoft", "RegisteredApplications"}));
        QStringList names = machine.valueNames(run);
        names.sort();
        QCOMPARE(names, QStringList({"Korvanta", "Other"}));
        // Removing a key takes its whole subtree along, here Run with both of its values.
        QVERIFY(machine.removeKey("SOFTWARE\\Microsoft"));
        QCOMPARE(kv::Registry(kv::Registry::Machine).subKeys("SOFTWARE"), QStringList({"RegisteredApplications"}));
        QVERIFY(QFileInfo(m_dir.path() + "/machine/registry.ini").isFile());
    }

    void storeThatCannotBeWritten()
    {
        // A plain file stands where the store's folder would have to be, so creating it fails even
        // for root, whom permission bits would not stop.
        QFile blocker(m_dir.path() + "/blocker");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        kv::Registry::setStorePath(kv::Registry::Machine, m_dir.path() + "/blocker/registry.ini");
        kv::Registry machine(kv::Registry::Machine);
        QVERIFY(!machine.isWritable());
        QVERIFY(!machine.setValue("SOFTWARE\\Korvanta", "x", 1));
        QVERIFY(!machine.contains("SOFTWARE\\Korvanta", "x"));
        // The path outlives this test, so the working one is put back.
        kv::Registry::setStorePath(kv::Registry::Machine, m_dir.path() + "/machine/registry.ini");
    }

    void execQuoting_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("exec"); // as written in the file
        QTest::newRow("plain") << "/opt/korvanta/Korvanta" << "/opt/korvanta/Korvanta";
        QTest::newRow("blank") << "/opt/korvanta/Korvanta Helper" << "\"/opt/korvanta/Korvanta Helper\"";
        QTest::newRow("percent") << "/opt/100%/app" << "/opt/100%%/app";
        // Two layers of escaping add up: quoting puts one backslash before the quote and the
        // dollar, and the entry file's string escaping doubles it. A backslash in the path, as in
        // the next row, therefore becomes four.
        QTest::newRow("quote and dollar") << "/opt/a\"b$c" << "\"/opt/a\\\\\"b\\\\$c\"";
        QTest::newRow("backslash") << "/opt/a\\b" << "\"/opt/a\\\\\\\\b\"";
    }
    void execQuoting()
    {
        QFETCH(QString, program);
        QFETCH(QString, exec);
        QCOMPARE(kv::AutoStart::quoteExec(program), exec);
        QCOMPARE(kv::AutoStart::programOfExec(exec), program);
        // Only the first argument is the program; what follows the closing quote or the first
        // unquoted blank is dropped.
        QCOMPARE(kv::AutoStart::programOfExec(exec + " --minimized %u"), program);
    }

    void entryRoundTrip()
    {
        const QString path = m_dir.path() + "/autostart/Korvanta.desktop";
        // The leading blank and the tab would be lost or misread if written raw, so the name
        // checks the escaping. The autostart folder is also new here.
        QVERIFY(kv::AutoStart::write(path, " Korvanta\tBrowser", "/opt/korvanta/Korvanta Helper", "run"));
        kv::AutoStart::Entry entry;
        QVERIFY(kv::AutoStart::read(path, &entry));
        QCOMPARE(entry.filePath, path);
        QCOMPARE(entry.name, QString(" Korvanta\tBrowser"));
        QCOMPARE(entry.program, QString("/opt/korvanta/Korvanta Helper"));
        QCOMPARE(entry.kind, QString("run"));
        QVERIFY(!kv::AutoStart::read(m_dir.path() + "/autostart/missing.desktop", &entry));
    }
};

QTEST_GUILESS_MAIN(TestRegistry)
#include "tst_registry.moc"
