// The download records: the file "download" as read and written back, ids, what "remove all" and
// closing leave, the names a new download gets and moving a finished file into place.
#include "DownloadManager.h"
#include "LogCapture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// An engine handle that counts what it is asked.
class CountingCallback : public CefDownloadItemCallback {
public:
    // The calls are only counted and nothing is stopped, so a test can tell one cancel from two.
    void Cancel() override { ++cancels; }
    void Pause() override { ++pauses; }
    void Resume() override { ++resumes; }
    int cancels = 0, pauses = 0, resumes = 0;
    // Supplies the reference counting that CefRefPtr needs; the object deletes itself with its
    // last reference.
    IMPLEMENT_REFCOUNTING(CountingCallback);
};

// Replaces an existing file and is true only if all bytes were accepted. The folder has to exist.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A missing file and an empty one both give an empty array.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// JSON text written with ' for " (easier to read in the tables).
QByteArray j(const QByteArray &text)
{
    // Each ' is turned, so the texts passed in cannot contain an apostrophe of their own.
    QByteArray out = text;
    return out.replace('\'', '"');
}
} // namespace

// Each test builds a DownloadManager on the file "download" in a temporary folder, feeds it
// records from started() and checks both the list in memory and the JSON on disk. The constructor
// reads the file, so a test that needs contents writes them first. Saves made through
// addOrUpdateItemAndSave() land in the background; savedData() waits for them before it reads. The
// engine is replaced by plain record copies that act as its reports and by CountingCallback.
class TestDownloadManager : public QObject {
    Q_OBJECT

private:
    // One folder for the whole run, shared by the tests and emptied by init() before each of them.
    QTemporaryDir dir_;
    QString file() const { return dir_.filePath("download"); }
    // The store's paths are compared as strings, so both sides need the same separators.
    QString in(const QString &name) const { return QDir::toNativeSeparators(dir_.filePath(name)); }
    // A record as the pane makes it when a download starts.
    DownLoadItemInfo *started(const QString &target, const QString &proposed, uint did = 0)
    {
        auto *item = new DownLoadItemInfo;
        item->url = QStringLiteral("http://127.0.0.1/") + QFileInfo(proposed).fileName();
        item->filepath = target;
        item->ofilepath = proposed;
        item->did = did;
        item->isValid = item->isInProgress = true;
        item->time = QDateTime::currentDateTime();
        return item;
    }
    // The file as the store leaves it once its background writes have landed.
    QJsonArray savedData(const DownloadManager &store) const
    {
        // Without the wait the file could still hold an older state. A missing or unreadable file
        // gives an empty array here, like an empty list.
        store.waitForWrites();
        return QJsonDocument::fromJson(readFile(file())).object().value("data").toArray();
    }

private slots:
    void init()
    {
        // Runs before every data row too, so no row finds a file or folder that an earlier one
        // left.
        for (const QString &name : QDir(dir_.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot))
            QFileInfo(dir_.filePath(name)).isDir() ? QDir(dir_.filePath(name)).removeRecursively()
                                                   : QFile::remove(dir_.filePath(name));
    }

    void loadedFile_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<int>("nextId");
        const QByteArray full = "{'crb':0,'filepath':'/d/a.pdf','icon':'','id':4,'ofilepath':'/d/a.pdf','rb':1,'tb':1,'time':0,'url':'http://h/a'}";
        // The first entry lacks the url, the second the filepath, and the third has an empty
        // ofilepath. Their ids 9, 10 and 11 do not count: the highest kept id is 4, so the next is
        // 5.
        QTest::newRow("entries without url, filepath or ofilepath are dropped")
            << QByteArray("{'data':[{'filepath':'/d/x','ofilepath':'/d/x','id':9},"
                          "{'url':'http://h/y','ofilepath':'/d/y','id':10},{'url':'http://h/z','filepath':'/d/z','ofilepath':'','id':11},")
                   + full + "],'version':'1'}"
            << QStringList{"http://h/a"} << 5;
        // The next id follows the highest one, not the last one read or the number of entries.
        QTest::newRow("ids 7 and 3: the next is 8")
            << QByteArray("{'data':[{'url':'http://h/7','filepath':'/d/7','ofilepath':'/d/7','id':7},"
                          "{'url':'http://h/3','filepath':'/d/3','ofilepath':'/d/3','id':3}]}")
            << QStringList{"http://h/7", "http://h/3"} << 8;
        // With no id to go by the count starts at 2, so 1 is not given to a record.
        QTest::newRow("an empty file: the first is 2") << QByteArray() << QStringList() << 2;
        QTest::newRow("no data member") << QByteArray("{'version':'2'}") << QStringList() << 2;
        // Valid JSON of the wrong shape is read as an empty list.
        QTest::newRow("data that is not an array") << QByteArray("{'data':{'url':'x'}}") << QStringList() << 2;
        // The entry itself is kept; only its id 6.5 is ignored, so the new record gets 2 and not
        // 7.
        QTest::newRow("an id that is not a whole number counts as none")
            << QByteArray("{'data':[{'url':'http://h/f','filepath':'/d/f','ofilepath':'/d/f','id':6.5}]}")
            << QStringList{"http://h/f"} << 2;
    }

    void loadedFile()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QStringList, urls);
        QFETCH(int, nextId);
        QVERIFY(writeFile(file(), j(contents)));
        DownloadManager store(file());
        QStringList loaded;
        for (const DownLoadItemInfo *item : store.items())
            loaded << item->url;
        QCOMPARE(loaded, urls);
        // The new record shows which id the store gives out next, and its save rewrites the file
        // from what was loaded.
        DownLoadItemInfo *added = store.addOrUpdateItemAndSave(started(in("n.bin"), in("n.bin")));
        QCOMPARE(added->id, nextId);
        QCOMPARE(store.items().first(), added);
        // What was dropped on load is gone from the file too; the newest comes first.
        QStringList saved;
        for (const QJsonValue &v : savedData(store))
            saved << v.toObject().value("url").toString();
        QCOMPARE(saved, QStringList{added->url} + urls);
    }

    void targetDecidesValidity()
    {
        QVERIFY(writeFile(in("kept.pdf"), "pdf"));
        // One target that is a file, one that does not exist and one that exists but is a folder.
        const QJsonArray data{
            QJsonObject{{"url", "http://h/kept"}, {"filepath", in("kept.pdf")}, {"ofilepath", in("kept.pdf")}, {"id", 2}},
            QJsonObject{{"url", "http://h/gone"}, {"filepath", in("gone.pdf")}, {"ofilepath", in("gone.pdf")}, {"id", 3}},
            QJsonObject{{"url", "http://h/dir"}, {"filepath", dir_.path()}, {"ofilepath", dir_.path()}, {"id", 4}}};
        QVERIFY(writeFile(file(), QJsonDocument(QJsonObject{{"data", data}}).toJson()));
        DownloadManager store(file());
        QCOMPARE(store.items().size(), 3);
        QVERIFY(store.items()[0]->isValid && store.items()[0]->isComplete);
        QCOMPARE(store.items()[0]->fileName, QStringLiteral("kept.pdf"));
        // The folder at index 2 is treated like the missing file at index 1: existing is not
        // enough, it has to be a file.
        for (int i : {1, 2}) {
            QVERIFY(!store.items()[i]->isValid);
            QVERIFY(!store.items()[i]->isComplete);
        }
        // Nothing read from the file counts as running, and did stays 0 because no engine download
        // belongs to it yet.
        for (const DownLoadItemInfo *item : store.items())
            QVERIFY(!item->isInProgress && !item->isCanceled && !item->isPaused && item->did == 0);
    }

    void times_data()
    {
        QTest::addColumn<QJsonValue>("time");
        QTest::addColumn<QDateTime>("expected");
        // The text form carries no time zone and is read as local time, so the expected value is
        // built as local time as well.
        const QDateTime local(QDate(2024, 3, 5), QTime(14, 7, 9));
        QTest::newRow("text") << QJsonValue("2024-03-05 14:07:09") << local;
        QTest::newRow("the same instant as seconds") << QJsonValue(double(local.toSecsSinceEpoch())) << local;
        // 4102444800 is above 2147483647, the largest signed 32-bit number, so seconds kept in an
        // int would not survive.
        const QDateTime late = QDateTime::fromSecsSinceEpoch(4102444800LL); // 2100-01-01 UTC
        QTest::newRow("seconds past 2038") << QJsonValue(4102444800.0) << late;
        // A fraction is not rounded to 12; the time falls back to second 0.
        QTest::newRow("not a whole number") << QJsonValue(12.5) << QDateTime::fromSecsSinceEpoch(0);
    }

    void times()
    {
        QFETCH(QJsonValue, time);
        QFETCH(QDateTime, expected);
        const QJsonObject entry{{"url", "http://h/t"}, {"filepath", "/d/t"}, {"ofilepath", "/d/t"}, {"id", 2}, {"time", time}};
        QVERIFY(writeFile(file(), QJsonDocument(QJsonObject{{"data", QJsonArray{entry}}}).toJson()));
        DownloadManager store(file());
        QCOMPARE(store.items().size(), 1);
        QCOMPARE(store.items()[0]->time, expected);
        // Written back as a number of seconds, whatever it was read from.
        QVERIFY(store.saveDownloads());
        const QJsonValue saved = savedData(store).at(0).toObject().value("time");
        QVERIFY(saved.isDouble());
        // Goes through double and qint64 because toInt() would give 0 for the year 2100, which
        // does not fit an int.
        QCOMPARE(qint64(saved.toDouble()), expected.toSecsSinceEpoch());
    }

    void savedFileForm()
    {
        // The version has to come back unchanged in the written file; the store does not put one
        // of its own in its place.
        QVERIFY(writeFile(file(), j("{'data':[],'version':'3.1'}")));
        DownloadManager store(file());
        DownLoadItemInfo *item = started(in("big.iso"), in("big.iso"), 77);
        // 5368709120 bytes. The LL makes the multiplication 64-bit; in int it would overflow.
        item->tb = item->rb = 5LL * 1024 * 1024 * 1024; // over 4 GiB
        item->crb = 12;
        item->icon = "iVBORw0KGgo=";
        item->time = QDateTime::fromSecsSinceEpoch(1700000000);
        store.addOrUpdateItemAndSave(item);
        // Not written: a record without a proposed target.
        DownLoadItemInfo *partial = started(in("p.bin"), QString());
        store.addOrUpdateItemAndSave(partial);
        // The record without a proposed target stays in memory all the same: two items in the
        // list, one in the file.
        QCOMPARE(store.items().size(), 2);
        store.waitForWrites();
        // Compared byte for byte: compact JSON with the members in alphabetical order. Neither did
        // nor the state flags are written, and the first record of an empty store has id 2.
        const QByteArray expected = QByteArray("{'data':[{'crb':12,'filepath':'") + in("big.iso").toUtf8()
                                    + "','icon':'iVBORw0KGgo=','id':2,'ofilepath':'" + in("big.iso").toUtf8()
                                    + "','rb':5368709120,'tb':5368709120,'time':1700000000,'url':'http://127.0.0.1/big.iso'}],'version':'3.1'}";
        QCOMPARE(readFile(file()), j(expected));
        DownloadManager again(file());
        QCOMPARE(again.version(), QStringLiteral("3.1"));
        QCOMPARE(again.items().size(), 1);
        QCOMPARE(again.items()[0]->tb, 5LL * 1024 * 1024 * 1024);
        QCOMPARE(again.items()[0]->icon, QByteArray("iVBORw0KGgo="));
        // The 77 given above belonged to the engine's download and is not restored.
        QCOMPARE(again.items()[0]->did, 0u);
    }

    void unreadableFileIsKeptAside_data()
    {
        QTest::addColumn<QByteArray>("contents");
        // Cut off in the middle of an entry, so the parser fails.
        QTest::newRow("not JSON") << j("{'data':[{'url':");
        // This one parses, but its top level is not an object and cannot hold the data member.
        QTest::newRow("an array") << QByteArray("[1,2]");
    }

    void unreadableFileIsKeptAside()
    {
        QFETCH(QByteArray, contents);
        QVERIFY(writeFile(file(), contents));
        DownloadManager store(file());
        QVERIFY(store.items().isEmpty());
        // The contents are kept under the store's file name with ".unreadable-" and a further part
        // added, so the name is found by pattern.
        const QStringList asides = QDir(dir_.path()).entryList({"download.unreadable-*"}, QDir::Files);
        QCOMPARE(asides.size(), 1);
        QCOMPARE(readFile(dir_.filePath(asides[0])), contents);
        // The next save makes a new "download" with just this record and must leave the kept copy
        // as it is.
        store.addOrUpdateItemAndSave(started(in("a.bin"), in("a.bin")));
        QCOMPARE(savedData(store).size(), 1);
        QCOMPARE(readFile(dir_.filePath(asides[0])), contents);
    }

    void failedWriteIsLogged()
    {
        // The data folder's place is taken by a file: nothing can be written under it.
        QVERIFY(writeFile(in("blocker"), "x"));
        // The parent of the store's file is itself a file, so neither the folder nor the file can
        // be created.
        DownloadManager store(dir_.filePath("blocker/download"));
        kvtest::LogCapture log;
        // A failed save does not undo the addition: the record is returned and stays in the list.
        DownLoadItemInfo *item = store.addOrUpdateItemAndSave(started(in("a.bin"), in("a.bin")));
        QVERIFY(item);
        QCOMPARE(store.items().size(), 1);
        // The direct save reports the failure to its caller, which the background one cannot do
        // through its return value.
        QVERIFY(!store.saveDownloads());
        QVERIFY(log.contains("DownloadManager::saveDownloads"));
    }

    void updateKeepsWhatTheEngineSays()
    {
        DownloadManager store(file());
        DownLoadItemInfo *stored = store.addOrUpdateItem(started(in("a.bin"), in("a.bin"), 5));
        QVERIFY(stored && stored->isInProgress);
        // A separate copy with the same did 5, as a report about a stored download. The store has
        // to find the record by that number and change it in place.
        DownLoadItemInfo report = *stored;
        report.isInProgress = false;
        report.isPaused = true;
        report.rb = 40;
        report.icon = "not copied";
        QCOMPARE(store.addOrUpdateItem(&report), stored);
        // The report said false, yet isInProgress stays true: a plain update does not end a
        // download. isPaused and rb are taken over.
        QVERIFY(stored->isInProgress);
        QVERIFY(stored->isPaused);
        QCOMPARE(stored->rb, qint64(40));
        // The icon is left out by addOrUpdateItem() and taken over only by the saving variant
        // below.
        QVERIFY(stored->icon.isEmpty());
        report.icon = "copied";
        QCOMPARE(store.addOrUpdateItemAndSave(&report), stored);
        QCOMPARE(stored->icon, QByteArray("copied"));
        QCOMPARE(store.items().size(), 1);
        // Nothing without an address.
        DownLoadItemInfo noUrl;
        QVERIFY(!store.addOrUpdateItem(&noUrl));
        QVERIFY(!store.addOrUpdateItem(nullptr));
        QCOMPARE(store.items().size(), 1);
        QCOMPARE(store.findItemByDid(5), stored);
        // 0 stands for no engine download and no record, so it finds nothing.
        QVERIFY(!store.findItemByDid(0));
        QVERIFY(!store.findItemById(0));
        store.removeItemById(stored->id);
        QVERIFY(store.items().isEmpty());
        // removeItemById() saves by itself; no further call is needed for the file to follow.
        QCOMPARE(savedData(store).size(), 0);
    }

    void removeFinishedKeepsTheRunningOnes()
    {
        DownloadManager store(file());
        QList<int> running;
        // The seven records get the ids 2 to 8. Those at i = 1 and i = 4 keep running, with ids 3
        // and 6; prepending gives 6, 3, the newest first as in the store.
        for (int i = 0; i < 7; ++i) {
            DownLoadItemInfo *item = store.addOrUpdateItem(started(in(QString("f%1.bin").arg(i)), in(QString("f%1.bin").arg(i)), 100 + i));
            item->isInProgress = i == 1 || i == 4;
            item->isComplete = !item->isInProgress;
            if (item->isInProgress)
                running.prepend(item->id);
        }
        store.removeFinished();
        QList<int> kept;
        for (const DownLoadItemInfo *item : store.items())
            kept << item->id;
        // The running records keep their ids and their order; nothing is renumbered.
        QCOMPARE(kept, running);
        QList<int> saved;
        for (const QJsonValue &v : savedData(store))
            saved << v.toObject().value("id").toInt();
        QCOMPARE(saved, running);
        // With nothing running: an empty list, written as such.
        for (DownLoadItemInfo *item : store.items())
            item->isInProgress = false;
        store.removeFinished();
        QVERIFY(store.items().isEmpty());
        store.waitForWrites();
        // The version is empty because there was no file to read one from.
        QCOMPARE(readFile(file()), j("{'data':[],'version':''}"));
    }

    // Changes written in the background end as the newest state, also when the store goes right
    // after them, and a direct save that follows is not overwritten by an older background write.
    void backgroundWritesEndWithTheNewest()
    {
        QStringList urls;
        {
            // The inner scope destroys the store right after its last change. Nothing waits for
            // the writes explicitly, so the destructor has to see them finished.
            DownloadManager store(file());
            for (int i = 0; i < 40; ++i) {
                store.addOrUpdateItemAndSave(started(in(QString("f%1.bin").arg(i)), in(QString("f%1.bin").arg(i))));
                urls.prepend(store.items().first()->url);
            }
            // The last item is the oldest, f0.bin, which leaves 39 addresses.
            store.removeItemById(store.items().last()->id);
            urls.removeLast();
        }
        // Reads the file directly and without waiting, so it shows what is on disk at that very
        // moment.
        auto savedUrls = [this] {
            QStringList saved;
            for (const QJsonValue &v : QJsonDocument::fromJson(readFile(file())).object().value("data").toArray())
                saved << v.toObject().value("url").toString();
            return saved;
        };
        QCOMPARE(savedUrls(), urls);

        DownloadManager store(file());
        QCOMPARE(store.items().size(), urls.size());
        // Takes the 20 newest of 39 and queues background writes with longer lists. The direct
        // save has to end with the remaining 19, which are urls.mid(20).
        for (int i = 0; i < 20; ++i)
            store.removeItemById(store.items().first()->id);
        QVERIFY(store.saveDownloads());
        QCOMPARE(savedUrls(), urls.mid(20));
    }

    void downloadingCount_data()
    {
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<bool>("canceled");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<int>("count");
        QTest::newRow("running") << true << false << false << false << 1;
        // A paused download can still go on, so it counts as downloading.
        QTest::newRow("paused") << true << false << false << true << 1;
        QTest::newRow("complete") << true << true << false << false << 0;
        QTest::newRow("canceled") << true << false << true << false << 0;
        QTest::newRow("not valid") << false << false << false << false << 0;
    }

    void downloadingCount()
    {
        QFETCH(bool, valid);
        QFETCH(bool, complete);
        QFETCH(bool, canceled);
        QFETCH(bool, paused);
        QFETCH(int, count);
        DownloadManager store(file());
        DownLoadItemInfo *item = store.addOrUpdateItem(started(in("a.bin"), in("a.bin"), 1));
        // The flags are set on the stored record itself. isInProgress stays true from started() in
        // every row, so it alone does not decide the count.
        item->isValid = valid;
        item->isComplete = complete;
        item->isCanceled = canceled;
        item->isPaused = paused;
        QCOMPARE(store.downloadingCount(), count);
    }

    void cancelAllCancelsTheEngineDownloads()
    {
        DownloadManager store(file());
        // The references held here keep both counters readable after the store has let go of its
        // own.
        CefRefPtr<CountingCallback> first = new CountingCallback, second = new CountingCallback;
        DownLoadItemInfo *a = store.addOrUpdateItem(started(in("a.bin"), in("a.bin"), 1));
        DownLoadItemInfo *b = store.addOrUpdateItem(started(in("b.bin"), in("b.bin"), 2));
        // Callbacks are filed under the record's id, not under the engine's did.
        store.setCallback(a->id, first.get());
        store.setCallback(b->id, second.get());
        QCOMPARE(store.getCallback(a->id).get(), static_cast<CefDownloadItemCallback *>(first.get()));
        QCOMPARE(store.downloadingCount(), 2);
        store.cancelAll();
        QCOMPARE(first->cancels, 1);
        QCOMPARE(second->cancels, 1);
        QCOMPARE(store.downloadingCount(), 0);
        QVERIFY(a->isCanceled && !a->isInProgress && b->isCanceled && !b->isInProgress);
        // The callback is dropped once used, so the second cancelAll() has nothing to call and the
        // count stays at 1.
        QVERIFY(!store.getCallback(a->id));
        store.cancelAll();
        QCOMPARE(first->cancels, 1);
    }

    void uniqueNames()
    {
        DownloadManager store(file());
        const QString report = in("report.pdf");
        QCOMPARE(store.uniqueFilePath(report), report);
        DownLoadItemInfo *first = store.addOrUpdateItem(started(report, report, 1));
        // No file exists yet; the record alone holds the name.
        QCOMPARE(store.uniqueFilePath(report), in("report(1).pdf"));
        store.addOrUpdateItem(started(in("report(1).pdf"), report, 2));
        QCOMPARE(store.uniqueFilePath(report), in("report(2).pdf"));
        // The first finished and was removed from the list: its file stays, and is not replaced.
        QVERIFY(writeFile(report, "first"));
        first->isInProgress = false;
        store.removeItemById(first->id);
        // Two different things block the names now: report.pdf is taken by the file on disk,
        // report(1).pdf by the record of the running download.
        QCOMPARE(store.uniqueFilePath(report), in("report(2).pdf"));
        // report(1).pdf runs and has no file yet; its name is not handed out again either.
        QVERIFY(!QFileInfo::exists(in("report(1).pdf")));
        // The number is added to the whole base name "report(1)"; the one already in it is not
        // read or raised.
        QCOMPARE(store.uniqueFilePath(in("report(1).pdf")), in("report(1)(1).pdf"));
    }

    // report.zip downloaded twice, the second replacing the first: the next is report(1).zip.
    void replacedNameLeavesNoGap()
    {
        DownloadManager store(file());
        const QString report = in("report.zip");
        // Different engine ids make two records with one and the same target.
        for (uint id : {1u, 2u}) {
            DownLoadItemInfo *item = store.addOrUpdateItem(started(report, report, id));
            item->isInProgress = false;
            item->isComplete = true;
        }
        QVERIFY(writeFile(report, "second"));
        // Numbering by the count of records would give report(2).zip. Only the one name is taken,
        // so the first free number is 1.
        QCOMPARE(store.uniqueFilePath(report), in("report(1).zip"));
    }

    void uniqueNamesOverFilesOnDisk_data()
    {
        QTest::addColumn<QStringList>("onDisk");
        QTest::addColumn<QString>("proposed");
        QTest::addColumn<QString>("expected");
        QTest::newRow("free") << QStringList() << "notes.txt" << "notes.txt";
        QTest::newRow("a file without record") << QStringList{"notes.txt"} << "notes.txt" << "notes(1).txt";
        // 1 and 2 are tried and found taken, so 3 is the first free number.
        QTest::newRow("raised until free") << QStringList{"notes.txt", "notes(1).txt", "notes(2).txt"} << "notes.txt"
                                           << "notes(3).txt";
        // The trailing slash tells the test to make a folder; a folder blocks a name just as a
        // file does.
        QTest::newRow("a folder of that name") << QStringList{"sub/"} << "sub" << "sub(1)";
        QTest::newRow("no suffix") << QStringList{"README"} << "README" << "README(1)";
        // The number goes before the last dot only, so "a.tar" counts as the base name and "gz" as
        // the suffix.
        QTest::newRow("two dots") << QStringList{"a.tar.gz"} << "a.tar.gz" << "a.tar(1).gz";
    }

    void uniqueNamesOverFilesOnDisk()
    {
        QFETCH(QStringList, onDisk);
        QFETCH(QString, proposed);
        QFETCH(QString, expected);
        // chopped(1) takes the slash off again, so "sub/" becomes the folder "sub".
        for (const QString &name : onDisk)
            QVERIFY(name.endsWith('/') ? QDir(dir_.path()).mkdir(name.chopped(1)) : writeFile(in(name), "x"));
        DownloadManager store(file());
        QCOMPARE(store.uniqueFilePath(in(proposed)), in(expected));
    }

    void temporaryNames()
    {
        const QString target = in("report.pdf");
        // Two downloads in the same second: two files.
        const QString a = DownloadManager::tempFilePath(target, 11);
        const QString b = DownloadManager::tempFilePath(target, 12);
        QVERIFY(a != b);
        // The temporary file lies in the target's own folder, so finishing needs no move to
        // another folder.
        for (const QString &t : {a, b}) {
            QVERIFY(t.endsWith(".ssdl"));
            QCOMPARE(QFileInfo(t).absolutePath(), QFileInfo(target).absolutePath());
        }
        // Digits, a dash and the download's number: with equal digits, 11 and 12 still give
        // different names.
        QVERIFY(QRegularExpression("^\\d+-11\\.ssdl$").match(QFileInfo(a).fileName()).hasMatch());
    }

    void completion_data()
    {
        QTest::addColumn<QString>("targetState"); // "none", "file", "folder"
        QTest::addColumn<int>("result");
        QTest::newRow("into a free name") << "none" << int(DownloadManager::Completion::Done);
        QTest::newRow("over a confirmed file") << "file" << int(DownloadManager::Completion::Done);
        // A folder cannot be replaced by the finished file, so this is the failing case.
        QTest::newRow("a folder in the way") << "folder" << int(DownloadManager::Completion::Failed);
    }

    void completion()
    {
        QFETCH(QString, targetState);
        QFETCH(int, result);
        DownloadManager store(file());
        const QString target = in("report.pdf");
        if (targetState == "file")
            QVERIFY(writeFile(target, "older"));
        if (targetState == "folder")
            QVERIFY(QDir(dir_.path()).mkdir("report.pdf"));
        DownLoadItemInfo *record = store.addOrUpdateItem(started(target, target, 3));
        // The record keeps the final target while the report names the temporary file;
        // completeDownload() moves the one to the other.
        DownLoadItemInfo report = *record;
        report.filepath = DownloadManager::tempFilePath(target, 3);
        report.isComplete = true;
        report.isInProgress = false;
        // The temporary file has to exist before the call, as it does when a download has ended.
        QVERIFY(writeFile(report.filepath, "downloaded"));
        kvtest::LogCapture log;
        QCOMPARE(int(store.completeDownload(record, &report)), result);
        if (result == int(DownloadManager::Completion::Done)) {
            // An older file at the target is replaced, and the temporary one is gone afterwards,
            // so it was moved and not copied.
            QCOMPARE(readFile(target), QByteArray("downloaded"));
            QVERIFY(!QFileInfo::exists(report.filepath));
            QVERIFY(record->isComplete);
            QCOMPARE(store.downloadingCount(), 0);
            // A second "complete" leaves the finished file alone.
            QVERIFY(writeFile(report.filepath, "again"));
            // The record is already complete, so the new temporary file is neither moved nor
            // deleted.
            QCOMPARE(store.completeDownload(record, &report), DownloadManager::Completion::AlreadyDone);
            QCOMPARE(readFile(target), QByteArray("downloaded"));
            QCOMPARE(readFile(report.filepath), QByteArray("again"));
        } else {
            // After a failure the downloaded data is still there under its temporary name, and the
            // folder is untouched.
            QCOMPARE(readFile(report.filepath), QByteArray("downloaded"));
            QVERIFY(QFileInfo(target).isDir());
            // Both the stored record and the caller's report are marked, although the report came
            // in as complete. Neither may pass for a finished download, and the record no longer
            // counts as downloading.
            QVERIFY(!record->isComplete && !record->isValid && !report.isComplete && !report.isValid);
            QCOMPARE(store.downloadingCount(), 0);
            QVERIFY(log.contains("DownloadManager::completeDownload"));
        }
    }
};

// Runs with a QCoreApplication only, so these tests need no display.
QTEST_GUILESS_MAIN(TestDownloadManager)
#include "tst_downloadmanager.moc"
