// Process-wide constants and the device-link semaphores the program holds.
#include "statics.h"

#include "NamedSemaphore.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <cmath>

class TestStatics : public QObject
{
    Q_OBJECT

private slots:
    void productName() { QCOMPARE(kProductName, QString("Korvanta")); }

    void zoomTable()
    {
        QCOMPARE(int(kZoomFactorTable.size()), 26);
        std::vector<std::pair<double, std::string>> steps(kZoomFactorTable.begin(), kZoomFactorTable.end());
        QCOMPARE(steps[0].first, 0.3);
        QCOMPARE(steps[7].first, 1.0);
        QCOMPARE(steps[7].second, std::string("100%"));
        QCOMPARE(steps[10].first, 1.25);
        QCOMPARE(steps[25].first, 5.0);
        QCOMPARE(steps[25].second, std::string("500%"));
        // Every label is its factor in per cent, and an exact look-up by factor finds it.
        for (const auto& step : steps) {
            QCOMPARE(QString::fromStdString(step.second), QString::number(std::lround(step.first * 100)) + "%");
            QCOMPARE(kZoomFactorTable.count(step.first), size_t(1));
        }
        QCOMPARE(kZoomFactorTable.count(1.05), size_t(0));
    }

    void ieWhiteListDefaults()
    {
        QCOMPARE(kIeWhiteListDefaults.size(), 3);
        const QRegularExpression shape("^http://([^/:]+):8082$");
        const QRegularExpressionMatch match = shape.match(kIeWhiteListDefaults.at(0));
        QVERIFY(match.hasMatch());
        const QString host = match.captured(1);
        QCOMPARE(kIeWhiteListDefaults,
                 QStringList({"http://" + host + ":8082", "https://" + host + ":8082", host + ":8082"}));
    }

    void secondProgramFindsTheHeldCount()
    {
        // This process created the semaphores before main() (count 1 for "lockAsk_" unless an
        // earlier run left another count); move the count away from its initial value.
        QVERIFY(deviceLinkSemaphoresHeld());
        NamedSemaphore ask(QStringLiteral("lockAsk_"), 1);
        NamedSemaphore ans(QStringLiteral("lockAns_"), 0);
        NamedSemaphore resp(QStringLiteral("lockRespone_"), 0);
        QVERIFY(ask.isValid() && ans.isValid() && resp.isValid());
        const int before = ask.available();
        QVERIFY(before >= 0);
        const bool taken = before > 0;
        QVERIFY(taken ? ask.tryAcquire() : ask.release());
        const int now = taken ? before - 1 : before + 1;

        // A second program creating the same semaphores with their counts finds the current ones.
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child-count")});
        QVERIFY(child.waitForFinished(30000));
        const QString expected =
            QString("lockAsk_=%1 lockAns_=%2 lockRespone_=%3").arg(now).arg(ans.available()).arg(resp.available());
        QVERIFY(taken ? ask.release() : ask.tryAcquire());
        QCOMPARE(QString::fromLatin1(child.readAllStandardOutput().trimmed()), expected);
    }
};

int main(int argc, char** argv)
{
    if (argc == 2 && qstrcmp(argv[1], "--child-count") == 0) {
        // The child holds the semaphores as well; report the counts it found.
        if (!deviceLinkSemaphoresHeld())
            return 1;
        NamedSemaphore ask(QStringLiteral("lockAsk_"), 1);
        NamedSemaphore ans(QStringLiteral("lockAns_"), 0);
        NamedSemaphore resp(QStringLiteral("lockRespone_"), 0);
        std::printf("lockAsk_=%d lockAns_=%d lockRespone_=%d\n", ask.available(), ans.available(), resp.available());
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestStatics test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_statics.moc"
