// The settings store used from several threads at once: creation yields one instance, and
// readers and writers of keys in different groups never see another group's value.

#include "ConfigFixture.h"

#include <QAtomicInt>
#include <QSettings>
#include <QThread>
#include <QtTest>

#include <functional>
#include <vector>

class TestConfigThreads : public QObject
{
    Q_OBJECT

private slots:
    void init() { fixture::freshStart(); }

    void firstCallsFromManyThreadsShareOneInstance();
    void concurrentReadersAndWriters();
};

namespace {

void runThreads(int count, const std::function<void(int)> &body)
{
    std::vector<QThread *> threads;
    for (int i = 0; i < count; ++i)
        threads.push_back(QThread::create([body, i] { body(i); }));
    for (QThread *t : threads)
        t->start();
    for (QThread *t : threads) {
        t->wait();
        delete t;
    }
}

} // namespace

void TestConfigThreads::firstCallsFromManyThreadsShareOneInstance()
{
    QVector<Config *> seen(16);
    runThreads(seen.size(), [&seen](int i) { seen[i] = Config::instance(); });
    for (Config *c : seen)
        QCOMPARE(c, Config::instance());
}

void TestConfigThreads::concurrentReadersAndWriters()
{
    Config::instance();
    QAtomicInt wrong;
    constexpr int rounds = 400;
    runThreads(8, [&wrong](int i) {
        for (int n = 0; n < rounds; ++n) {
            switch (i % 4) {
            case 0: // root group
                Config::setHomePage(QStringLiteral("https://t%1.example/%2").arg(i).arg(n));
                if (!Config::getHomePage().startsWith(QLatin1String("https://t")))
                    wrong.ref();
                break;
            case 1: // group devTools
                Config::setDevToolsArea(1 + n % 8);
                if (Config::getDevToolsArea() < 1 || Config::getDevToolsArea() > 8)
                    wrong.ref();
                break;
            case 2: // group Watermark; absent reads the bytes "true"
                if (Config::getWatermarkInfo() != QByteArray("true"))
                    wrong.ref();
                if (Config::getStartupMethod() != 1)
                    wrong.ref();
                break;
            default: // search engines, App-mode and service files
                if (n % 20 == 0)
                    Config::addSearchEngine({QStringLiteral("T"), QStringLiteral("t"), QStringLiteral("u"), false,
                                             QStringLiteral("t%1-%2").arg(i).arg(n)});
                if (Config::getAppModeHomePage() != QString() || Config::getUpgradeServiceUrl() != QString())
                    wrong.ref();
                Config::setDevicesServiceUrl(QStringLiteral("http://127.0.0.1:%1/").arg(n));
                break;
            }
        }
    });
    QCOMPARE(wrong.loadAcquire(), 0);

    // Nothing lost: every added engine is in the list, and a new store reads clean values back.
    QList<SearchEngineData::SearchEngineInfo> list;
    Config::getSearchEngines(list);
    QCOMPARE(list.size(), 4 + 2 * (rounds / 20));
    Config::resetForTesting();
    QVERIFY(Config::getHomePage().startsWith(QLatin1String("https://t")));
    QCOMPARE(Config::getDevToolsArea(), 1 + (rounds - 1) % 8);
    QSettings main(Config::instance()->mainSettingsPath(), QSettings::IniFormat);
    QCOMPARE(main.status(), QSettings::NoError);
    QCOMPARE(main.childGroups(), (QStringList{"SearchEngine", "devTools"}));
}

QTEST_GUILESS_MAIN(TestConfigThreads)
#include "tst_config_threads.moc"
