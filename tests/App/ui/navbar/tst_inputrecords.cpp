// The address bar's input history: its file as read back and as written.
#include "InputRecordManager.h"

#include <QDir>
#include <QFile>
#include <QtTest>

// Tests InputRecordManager against a real file. Each row puts its bytes at the manager's path,
// releases the singleton so that the next instance() call has to load again, and compares the list
// and any copy set aside. It then saves one more entry and reloads, so every kind of starting file
// is also tried for writing.
class TestInputRecords : public QObject {
    Q_OBJECT

private:
    QString path_;
    QStringList asides() const
    {
        const QFileInfo info(path_);
        return QDir(info.absolutePath()).entryList({info.fileName() + QStringLiteral(".unreadable-*")}, QDir::Files);
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("kvinput"));
        // The manager itself says where its file lies; the application name is set beforehand
        // because Qt's per-application folders are built from it.
        path_ = InputRecordManager::instance()->path;
        InputRecordManager::release();
        QDir().mkpath(QFileInfo(path_).absolutePath());
    }

    void loadsFileContents_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("keptAside");
        QTest::newRow("missing") << QByteArray() << QStringList() << false;
        QTest::newRow("strings in order") << QByteArray("[\"b.test\",\"a.test\",\"b.test\"]")
                                          << QStringList{"b.test", "a.test", "b.test"} << false;
        // Values that are not strings keep their place: 3 and true become their text, null and the
        // object become empty strings, so five values give five entries.
        QTest::newRow("a number among strings") << QByteArray("[\"a\",3,true,null,{}]")
                                                << QStringList{"a", "3", "true", "", ""} << false;
        QTest::newRow("wrong kind") << QByteArray("{\"a\":\"b\"}") << QStringList() << true;
        QTest::newRow("invalid JSON") << QByteArray("[\"a\",") << QStringList() << true;
    }
    void loadsFileContents()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QStringList, expected);
        QFETCH(bool, keptAside);
        // Copies left by an earlier row would upset the counts below.
        for (const QString& name : asides())
            QFile::remove(QFileInfo(path_).absolutePath() + QLatin1Char('/') + name);
        QFile::remove(path_);
        // Empty contents mean that no file exists at all, so none is created.
        if (!contents.isEmpty()) {
            QFile file(path_);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(contents);
        }
        InputRecordManager::release();
        QCOMPARE(InputRecordManager::instance()->inputRecords(), expected);
        QCOMPARE(asides().size(), keptAside ? 1 : 0);
        if (keptAside) {
            QFile aside(QFileInfo(path_).absolutePath() + QLatin1Char('/') + asides().first());
            QVERIFY(aside.open(QIODevice::ReadOnly));
            // The copy set aside holds the unreadable bytes unchanged.
            QCOMPARE(aside.readAll(), contents);
        }
        // Every change is written at once and read back whole.
        InputRecordManager::instance()->setInputRecords(expected + QStringList{"new \"one\""});
        InputRecordManager::release();
        QCOMPARE(InputRecordManager::instance()->inputRecords(), expected + QStringList{"new \"one\""});
        // The count has not grown, so the file just written was readable when loaded again.
        QCOMPARE(asides().size(), keptAside ? 1 : 0);
        // In Qt's flags 0x0077 covers read, write and execute for group and others; a result of 0
        // means that only the owner has access.
        QCOMPARE(QFile::permissions(path_) & 0x0077, QFileDevice::Permissions());
    }
};

QTEST_GUILESS_MAIN(TestInputRecords)
#include "tst_inputrecords.moc"
