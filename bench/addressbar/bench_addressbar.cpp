// One keystroke in the address bar over a large input history (completion rebuilt, drop-down
// shown) against an indexed prefix query in SQLite feeding a plain item model; and loading a large
// history file against a bare parse and walk of the same JSON.
#include "AddressBarCompleter.h"
#include "BenchResult.h"
#include "FaviconManager.h"
#include "HistoryManager.h"
#include "HistoryManagerThread.h"
#include "StoreFile.h"
#include "InputRecordManager.h"
#include "Kv_Control_AddressBar.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {
// Keep this at 1000000 or less: record() pads to six digits, and a seventh would break the match
// between numeric and text order within one host.
constexpr int kRecords = 100000;
constexpr int kHosts = 8;

// The remainder picks the host and the number is zero-padded: 12345 % 8 is 1, so record(12345)
// lies on host1 under /p/012345.
QString record(int i) { return QStringLiteral("http://host%1.test/p/%2").arg(i % kHosts).arg(i, 6, 10, QLatin1Char('0')); }

// Times each run of the step and returns the middle of the sorted times in milliseconds, so one
// slow run does not move the figure; with nine runs that is times[4]. runs must be at least 1, or
// the index reads from an empty vector.
double medianMs(int runs, const std::function<void()>& step)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        step();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Owns the connection and one prepared query for its whole life, so a keystroke pays for binding,
// stepping and filling the model but not for parsing SQL.
struct SqliteFloor {
    sqlite3* db = nullptr;
    sqlite3_stmt* query = nullptr;
    QStandardItemModel model;

    explicit SqliteFloor(const QStringList& texts)
    {
        sqlite3_open(":memory:", &db);
        sqlite3_exec(db, "CREATE TABLE input(id INTEGER PRIMARY KEY, text TEXT); CREATE INDEX input_text ON input(text);",
                     nullptr, nullptr, nullptr);
        // One transaction around all the inserts spares a commit for every row.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO input(text) VALUES(?1)", -1, &insert, nullptr);
        for (const QString& text : texts) {
            const QByteArray utf8 = text.toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes: a binding survives sqlite3_reset,
            // while utf8 is gone at the end of the iteration.
            sqlite3_bind_text(insert, 1, utf8.constData(), utf8.size(), SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        // The half-open range on text can be answered from the index, which yields text order;
        // sorting by id restores the order in which the texts were inserted.
        sqlite3_prepare_v2(db, "SELECT text FROM (SELECT id, text FROM input WHERE text >= ?1 AND text < ?2) ORDER BY id",
                           -1, &query, nullptr);
    }
    ~SqliteFloor()
    {
        // The statement must go first, because sqlite3_close refuses a connection that still has
        // one.
        sqlite3_finalize(query);
        sqlite3_close(db);
    }
    // Finds the texts with this prefix as a range, from the prefix up to the same bytes with the
    // last one raised by one: for a prefix ending in '/' the upper bound ends in '0'. The prefix
    // must not be empty, since its last byte is indexed.
    void keystroke(const QString& prefix)
    {
        QByteArray low = prefix.toUtf8();
        QByteArray high = low;
        high[high.size() - 1] = char(high.at(high.size() - 1) + 1);
        sqlite3_bind_text(query, 1, low.constData(), low.size(), SQLITE_TRANSIENT);
        sqlite3_bind_text(query, 2, high.constData(), high.size(), SQLITE_TRANSIENT);
        // Deletes the items of the previous keystroke, so their removal counts in the measured
        // time too.
        model.clear();
        QList<QStandardItem*> rows;
        while (sqlite3_step(query) == SQLITE_ROW) {
            const char* text = reinterpret_cast<const char*>(sqlite3_column_text(query, 0));
            rows.append(new QStandardItem(QString::fromUtf8(text, sqlite3_column_bytes(query, 0))));
        }
        sqlite3_reset(query);
        // Appending all rows in one call gives the model a single insertion to announce instead of
        // one for each match, and passes ownership of the items to it.
        if (!rows.isEmpty())
            model.invisibleRootItem()->appendRows(rows);
    }
};
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kvbenchaddressbar"));
    QTemporaryDir icons;
    QDir().mkpath(QFileInfo(InputRecordManager::instance()->path).absolutePath());

    QStringList texts;
    texts.reserve(kRecords);
    for (int i = 0; i < kRecords; ++i)
        texts << record(i);
    // Hue steps of 40 reach 280 for the last host, inside the valid range, so each host has an
    // icon of its own colour.
    for (int h = 0; h < kHosts; ++h) {
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(QColor::fromHsv(h * 40, 200, 200));
        const QString file = icons.filePath(QStringLiteral("host%1.png").arg(h));
        image.save(file);
        FaviconManager::instance()->setFavicon(QStringLiteral("http://host%1.test/").arg(h), file);
    }
    InputRecordManager::instance()->setInputRecords(texts);
    InputRecordManager::release();
    const QStringList loaded = InputRecordManager::instance()->inputRecords();

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* bar = new Kv_Control_AddressBar(false, loaded, &window);
    layout->addWidget(bar);
    window.resize(800, 100);
    window.show();
    // Lets the first show and paint happen before anything is timed.
    QCoreApplication::processEvents();
    // Built from the same list as the bar, so both sides match against identical texts.
    SqliteFloor floor(loaded);

    struct Case {
        const char* name;
        QString prefix;
    };
    // Over the records above these prefixes match 1 text, 1250 texts (numbers below 10000 with
    // remainder 1 by 8) and all 100000.
    const Case cases[] = {{"addressbar_keystroke_1", record(12345)},
                          {"addressbar_keystroke_1000", QStringLiteral("http://host1.test/p/00")},
                          {"addressbar_keystroke_all", QStringLiteral("http://")}};
    for (const Case& c : cases) {
        int ourRows = 0;
        // Processing events inside the step puts the painting caused by the edit into the measured
        // time.
        const double ours = medianMs(9, [&] {
            bar->OnTextEdited(c.prefix);
            QCoreApplication::processEvents();
            ourRows = bar->completerRowCount();
        });
        // The floor's model has no view attached, so processing events here paints none of its
        // rows.
        const double base = medianMs(9, [&] {
            floor.keystroke(c.prefix);
            QCoreApplication::processEvents();
        });
        const double edit = medianMs(9, [&] { bar->OnTextEdited(c.prefix); });
        // The first round may also handle events left over from the edits just timed without an
        // event loop; the median keeps that one round out of the figure.
        const double paint = medianMs(9, [&] {
            bar->completer()->update();
            QCoreApplication::processEvents();
        });
        std::printf("%s: %d rows (floor %d); a repaint of the shown drop-down alone %.2f ms\n", c.name, ourRows,
                    floor.model.rowCount(), paint);
        // Where the floor fills a model with every match, a keystroke must cost a frame, not a
        // stall: a tenth of it.
        const double target = c.prefix == QLatin1String("http://") ? 0.1 : 1.5;
        PrintResult(c.name, ours, base, "ms", "<=", target);
        // The same keystroke without painting: the matching and the rows, as the floor has them.
        PrintResult((std::string(c.name) + "_rows").c_str(), edit, base, "ms", "<=", target);
    }

    // History of 100 000 visits, written as the store writes it.
    QVector<HistoryManagerThread::Entry> visits;
    visits.reserve(kRecords);
    for (int i = 0; i < kRecords; ++i)
        visits.append({record(i), record(i) + QStringLiteral("/favicon.ico"), 1700000000 + i, QStringLiteral("Page %1").arg(i)});
    // The path has to be fetched while there is an instance to ask; the file is then written after
    // the release, ready for the loads below.
    const QString historyPath = HistoryManager::instance()->filePath();
    HistoryManager::release();
    StoreFile::write(historyPath, HistoryManagerThread::serialize(QStringLiteral("1.0"), visits));
    std::vector<double> loads;
    for (int i = 0; i < 5; ++i) {
        // Released before the clock starts, so the time covers obtaining the new instance and not
        // dropping the old one.
        HistoryManager::release();
        QElapsedTimer timer;
        timer.start();
        HistoryManager::instance();
        loads.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(loads.begin(), loads.end());
    const double ours = loads[loads.size() / 2];
    // Summing what is read keeps the walk from being dead work. It adds up over all five runs, so
    // the printed figure is five times that of one walk.
    qint64 walked = 0;
    const double base = medianMs(5, [&] {
        QFile file(historyPath);
        file.open(QIODevice::ReadOnly);
        // A file that cannot be read or parsed gives an empty array here, which shows up as a
        // walked total of 0.
        const QJsonArray data = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("data")).toArray();
        for (const QJsonValue& value : data) {
            const QJsonObject item = value.toObject();
            walked += item.value(QStringLiteral("address")).toString().size() + item.value(QStringLiteral("title")).toString().size()
                      + item.value(QStringLiteral("iconName")).toString().size() + qint64(item.value(QStringLiteral("time")).toDouble());
        }
    });
    std::printf("history: %d records loaded (walked %lld)\n", HistoryManager::instance()->records().size(), walked);
    PrintResult("history_load_100000", ours, base, "ms", "<=", 2.0);
    HistoryManager::release();
    return 0;
}
