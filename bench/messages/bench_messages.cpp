// Publish -> page record latency through MqttClientManager against a bare libmosquitto subscriber
// on the same broker (both QoS 1, each the first to subscribe for half the messages), and the
// message centre's opening time and memory on 1 000 against 100 000 stored messages.
#include "AllMsgFrm.h"
#include "BenchResult.h"
#include "Config.h"
#include "MqttClientManager.h"
#include "NotifiMessageSerialize.h"
#include "TestMqttBroker.h"
#include "ZNSqlData.h"
#include "file_utils.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>
#include <QEventLoop>
#include <QtTest/QTest>

#include <mosquitto.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {

// Split evenly by main between the two subscription orders, 200 messages each.
const int kMessages = 400;

// Publisher and subscribers share this process, so a steady-clock stamp put into a message can be
// compared directly on arrival, whatever happens to the wall clock.
qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Takes the sample at the nearest rank of a sorted copy and gives -1 for no samples. For 400
// samples, p = 0.99 gives 0.99 * 399 + 0.5 = 395.51, so index 395; for five samples, p = 0.5 gives
// index 2, the middle one.
double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// A plain libmosquitto client with its own loop thread: the publisher, and the baseline subscriber.
struct RawClient {
    mosquitto *mosq = nullptr;
    // Guards the two flags and latenciesUs, which the mosquitto loop thread writes and the main
    // thread reads. latency() takes it directly as well.
    std::mutex mutex;
    std::condition_variable cv;
    bool connected = false;
    bool subscribed = false;
    std::vector<double> latenciesUs;

    // The callbacks are set before connecting, so none can be missed, and they get this object as
    // their user data, so it must stay at its address until the destructor has run. The wait for
    // the connection gives up after 10 s and carries on.
    explicit RawClient(int port, const char *id)
    {
        // The clean session matters because latency() runs twice with the same client ids: no
        // subscription or queued message of the first run may reach the second.
        mosq = mosquitto_new(id, true, this);
        mosquitto_connect_callback_set(mosq, [](mosquitto *, void *self, int) {
            auto *c = static_cast<RawClient *>(self);
            std::lock_guard<std::mutex> lock(c->mutex);
            c->connected = true;
            c->cv.notify_all();
        });
        mosquitto_subscribe_callback_set(mosq, [](mosquitto *, void *self, int, int, const int *) {
            auto *c = static_cast<RawClient *>(self);
            std::lock_guard<std::mutex> lock(c->mutex);
            c->subscribed = true;
            c->cv.notify_all();
        });
        mosquitto_message_callback_set(mosq, [](mosquitto *, void *self, const mosquitto_message *m) {
            auto *c = static_cast<RawClient *>(self);
            qint64 sent = 0;
            if (m->payloadlen >= int(sizeof(sent)))
                memcpy(&sent, m->payload, sizeof(sent));
            std::lock_guard<std::mutex> lock(c->mutex);
            c->latenciesUs.push_back(double(nowNs() - sent) / 1000.0);
            c->cv.notify_all();
        });
        mosquitto_connect(mosq, "127.0.0.1", port, 60);
        mosquitto_loop_start(mosq);
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait_for(lock, std::chrono::seconds(10), [this] { return connected; });
    }
    ~RawClient()
    {
        // The disconnect has to come first: it lets the loop thread finish by itself, which the
        // unforced stop then waits for. Only after that may the client be destroyed, as no
        // callback can still be using it.
        mosquitto_disconnect(mosq);
        mosquitto_loop_stop(mosq, false);
        mosquitto_destroy(mosq);
    }
    // Returns once the broker has confirmed, or after 10 s. Waiting here is what fixes this
    // client's place in the broker's delivery order relative to the manager.
    void subscribe(const char *topic)
    {
        mosquitto_subscribe(mosq, nullptr, topic, 1);
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait_for(lock, std::chrono::seconds(10), [this] { return subscribed; });
    }
    // The send time fills the first 8 of the 64 payload bytes, in memory order. Both subscribers
    // copy it back out to work out the latency, so the layout must match in all three places.
    void publishNow(const char *topic)
    {
        QByteArray payload(64, 'x');
        const qint64 t = nowNs();
        memcpy(payload.data(), &t, sizeof(t));
        mosquitto_publish(mosq, nullptr, topic, payload.size(), payload.constData(), 1, false);
    }
    size_t received()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return latenciesUs.size();
    }
};

// Must run before a manager is created. The address and port written here are the ones latency()
// later uses to look up the manager's client. The file is closed before Config is reset, so the
// next read finds it complete. The directory is made under the current one.
void writeAppMode(int port)
{
    const QString program = QDir::currentPath() + QStringLiteral("/program");
    file_utils::setAppDirForTesting(program);
    QDir().mkpath(program + QStringLiteral("/Config"));
    QFile file(program + QStringLiteral("/Config/AppMode.ini"));
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(QStringLiteral("MsgServiceIp=127.0.0.1\nMsgServicePort=%1\nMsgUserMode=0\n").arg(port).toUtf8());
    file.close();
    Config::resetForTesting();
}

// Every message goes to both subscribers at once, so load on the machine hits both alike. The
// broker sends a message to its subscribers one after the other, in the order they subscribed:
// half the messages are measured with the bare subscriber first, half with the manager first, so
// neither side always gets the first copy.
void latency(kvtest::TestMqttBroker &broker, bool managerFirst, int messages, std::vector<double> *ours,
             std::vector<double> *base)
{
    RawClient publisher(broker.port(), "bench-pub");
    RawClient subscriber(broker.port(), "bench-sub");
    if (!managerFirst)
        subscriber.subscribe("bench/page");

    MqttClientManager manager;
    // The samples of both runs collect in one vector, so this run's share is counted from here:
    // the second call normally starts at 200. The bare subscriber is new in each call and counts
    // from zero.
    const size_t before = ours->size();
    QEventLoop loop;
    MqttClientManager::FrameSubInfo record;
    record.browserId = 1;
    record.frameId = 1;
    record.callback = QStringLiteral("cb");
    // Stores the sample before quitting the loop, so the count is up to date when the publishing
    // loop goes on. It refers to locals of this function.
    record.handler = [ours, &loop](const MqttClient::RevData &rev, const MqttClientManager::FrameSubInfo &) {
        qint64 sent = 0;
        if (rev.payload.size() >= sizeof(sent))
            memcpy(&sent, rev.payload.data(), sizeof(sent));
        ours->push_back(double(nowNs() - sent) / 1000.0);
        loop.quit();
    };
    manager.subTopic({"bench/page"}, record);
    MqttClient *client = manager.clientForTesting("127.0.0.1", broker.port());
    // The subscription has to be confirmed before the bare subscriber may follow, or the order in
    // the managerFirst case would be left to chance. A time-out is only reported; the run goes on.
    if (!QTest::qWaitFor([&] { return client && client->isSubscribed("bench/page"); }, 10000))
        std::fprintf(stderr, "the manager's subscription was not confirmed\n");
    if (managerFirst)
        subscriber.subscribe("bench/page");
    // Bounds the wait for each message to 5 s, so a lost one costs a sample and does not hang the
    // bench.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    for (int i = 0; i < messages; ++i) {
        publisher.publishNow("bench/page");
        guard.start(5000);
        // Enters the loop only while this message's sample is missing. With 200 earlier samples
        // and i = 0, a size of 200 gives 0 <= 0 and waits; a size of 201 skips the loop, which
        // nothing but the guard might end.
        if (ours->size() - before <= size_t(i))
            loop.exec();
        // The next message goes out only after the bare subscriber has this one too, or 5 s have
        // passed, so messages do not queue up and inflate each other's latency.
        std::unique_lock<std::mutex> lock(subscriber.mutex);
        subscriber.cv.wait_for(lock, std::chrono::seconds(5), [&] { return subscriber.latenciesUs.size() > size_t(i); });
    }
    // The subscriber's loop thread is still running, so its samples are copied under the lock.
    std::lock_guard<std::mutex> lock(subscriber.mutex);
    base->insert(base->end(), subscriber.latenciesUs.begin(), subscriber.latenciesUs.end());
}

// The second field of statm is the resident size in pages, converted here at 4 KiB a page: 25000
// pages give 100000 KiB. Returns -1 if it cannot be read.
long residentKb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> parts = statm.readAll().split(' ');
    return parts.size() > 1 ? parts.at(1).toLong() * 4 : -1;
}

// Empties the table first, so the centre lists exactly this many messages, all for the user
// openCentre() logs in. One transaction around the inserts spares a commit for each of up to
// 100000 rows.
void fill(int rows)
{
    QSqlDatabase db = NotifiMessageSerialize::instance()->database();
    QSqlQuery wipe(db);
    wipe.exec(QStringLiteral("delete from message"));
    db.transaction();
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("insert into message (title, description, has_read, create_time, update_time, user_id, "
                                  "extend_info) values (?, ?, 0, 1700000000, 1700000000, 'Korvanta', '')"));
    for (int i = 0; i < rows; ++i) {
        insert.addBindValue(QStringLiteral("message %1").arg(i));
        insert.addBindValue(QStringLiteral("<p>description of message %1</p>").arg(i));
        insert.exec();
    }
    db.commit();
}

// Opening time (ms, median of five) and memory growth (KiB) of a message centre listing rows
// messages.
void openCentre(int rows, double *ms, double *kb)
{
    // Filling comes before the timer and the first memory reading, so neither includes the
    // inserts.
    fill(rows);
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) {
        // Read before the window exists, so the difference covers building and showing it. Each
        // pass overwrites the result, so the memory figure is that of the fifth opening, while the
        // time is the median of all five.
        const long before = residentKb();
        QElapsedTimer timer;
        timer.start();
        auto *centre = new AllMsgFrm();
        centre->userLoginUpdateMsg(QStringLiteral("Korvanta"));
        centre->show();
        if (!QTest::qWaitForWindowExposed(centre))
            std::fprintf(stderr, "the message centre was not shown\n");
        // Handles the events still pending after the window is exposed, so their work counts
        // towards the opening time.
        QCoreApplication::processEvents();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        *kb = double(residentKb() - before);
        delete centre;
    }
    *ms = percentile(times, 0.5);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    kvtest::TestMqttBroker broker;
    if (!broker.start()) {
        std::fprintf(stderr, "mosquitto did not start\n");
        return 1;
    }
    // The broker picks the port, so the settings can be written only after it has started, and
    // must be before latency() creates a manager.
    writeAppMode(broker.port());
    std::vector<double> ours, base;
    latency(broker, false, kMessages / 2, &ours, &base);
    latency(broker, true, kMessages / 2, &ours, &base);
    PrintResult("messages_publish_to_page_median", percentile(ours, 0.5), percentile(base, 0.5), "us", "<=", 1.5);
    PrintResult("messages_publish_to_page_p99", percentile(ours, 0.99), percentile(base, 0.99), "us", "<=", 1.5);

    double ms1k = 0, kb1k = 0, ms100k = 0, kb100k = 0;
    openCentre(1000, &ms1k, &kb1k);
    openCentre(1000, &ms1k, &kb1k);  // the first opening also pays for loading fonts and styles
    openCentre(100000, &ms100k, &kb100k);
    PrintResult("messages_centre_open_100k_vs_1k", ms100k, ms1k, "ms", "<=", 1.2);
    // Growth can be zero or negative when a window reuses memory freed by an earlier one. The
    // floor of 1 KiB keeps the ratio meaningful: -20 against 300 becomes 1 against 300.
    PrintResult("messages_centre_memory_100k_vs_1k", std::max(1.0, kb100k), std::max(1.0, kb1k), "KiB", "<=", 1.5);
    return 0;
}
