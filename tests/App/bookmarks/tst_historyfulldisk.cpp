// The history on a full disk: the data folder is a small tmpfs (mounted by the test, as root), filled
// up. Visits still made are kept, the user is told once, and they are written as soon as there is
// room again, without a further visit.
#include "HistoryInfo.h"
#include "HistoryManager.h"
#include "paths.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include <unistd.h>

class TestHistoryFullDisk : public QObject {
    Q_OBJECT

private:
    QString folder_;
    QString filler_;
    bool mounted_ = false;
    QStringList told_;

    static void visit(const QString& address)
    {
        HistoryManager::instance()->addHistory(
            new HistoryInfo(QDateTime::currentDateTimeUtc(), QIcon(), QStringLiteral("t"), address));
    }
    QStringList written() const
    {
        QFile file(folder_ + QStringLiteral("/history"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList list;
        for (const QJsonValue& v : QJsonDocument::fromJson(file.readAll()).object().value("data").toArray())
            list << v.toObject().value("address").toString();
        return list;
    }

private slots:
    void initTestCase()
    {
        if (geteuid() != 0)
            QSKIP("mounting a small tmpfs needs root");
        QCoreApplication::setApplicationName(QStringLiteral("kvhistoryfull"));
        folder_ = QString::fromStdString(GetAppDataPath());
        QVERIFY(QDir().mkpath(folder_));
        QCOMPARE(QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=256k,mode=0700", "tmpfs", folder_}), 0);
        mounted_ = true;
        // Full: a file takes every block there is.
        filler_ = folder_ + QStringLiteral("/filler");
        QFile fill(filler_);
        QVERIFY(fill.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (fill.write(block) == block.size() && fill.flush()) {
        }
        fill.close();
        HistoryManager::setRetryIntervalForTesting(200);
        HistoryManager::setSaveFailedNotifier([this](const QString& path) { told_ << path; });
    }

    void cleanupTestCase()
    {
        HistoryManager::release();
        if (mounted_)
            QProcess::execute("umount", {folder_});
    }

    void visitsWaitForRoomAndTheUserIsToldOnce()
    {
        for (int i = 0; i < 5; ++i)
            visit(QStringLiteral("https://ward.example/%1").arg(i));
        QTRY_COMPARE_WITH_TIMEOUT(told_.size(), 1, 10000);
        QCOMPARE(told_.first(), folder_ + QStringLiteral("/history"));
        visit(QStringLiteral("https://ward.example/later"));
        // Retries fail meanwhile; the user hears of it only the once.
        QTest::qWait(1000);
        QCOMPARE(told_.size(), 1);
        QVERIFY(written().isEmpty());
        QCOMPARE(HistoryManager::instance()->records().size(), 6);

        // Room again: the retry writes every visit, with no new visit needed.
        QVERIFY(QFile::remove(filler_));
        QTRY_COMPARE_WITH_TIMEOUT(written().size(), 6, 10000);
        QVERIFY(written().contains(QStringLiteral("https://ward.example/later")));
        QCOMPARE(told_.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestHistoryFullDisk)
#include "tst_historyfulldisk.moc"
