// The shared download list: its roles, the operations by id (the upper of two same-id rows), a
// setData that only signals, and its end with the application.
#include "DownloadListModel.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QColor>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <vector>

// Drives the process-wide list model through its public calls and checks row order, role data and
// emitted signals after them. The instance outlives a single test, so init empties it first and
// cleanup empties it again before the records are freed. The model lists bare pointers: the
// records made by record() belong to records_ and must outlast their rows. Progress reports are
// separate stack objects, matched to a row by id, whose values updateItem copies into the listed
// record.
class tst_DownloadListModel : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void operationsKeepTheModelSound();
    void roles();
    void rowPastTheEndGivesNothing();
    void sameIdActsOnTheUpperRow();
    void updateCopiesOnlyProgress();
    void updateOfUnknownIdIsSilent();
    void setDataOnlySignals_data();
    void setDataOnlySignals();
    void aboutToQuitDropsTheModel();

private:
    DownLoadItemInfo* record(int id, const QString& path = QString(), const QString& url = QString());
    // Each record has its own heap block, so pointers already handed to the model stay valid when
    // the vector grows.
    std::vector<std::unique_ptr<DownLoadItemInfo>> records_;
    // Borrowed from DownloadListModel::instance(). It is fetched again whenever the instance has
    // been destroyed, as in aboutToQuitDropsTheModel.
    DownloadListModel* model = nullptr;
};

DownLoadItemInfo* tst_DownloadListModel::record(int id, const QString& path, const QString& url)
{
    records_.push_back(std::make_unique<DownLoadItemInfo>());
    DownLoadItemInfo* item = records_.back().get();
    item->id = id;
    item->filepath = path;
    item->url = url;
    return item;
}

void tst_DownloadListModel::init()
{
    model = DownloadListModel::instance();
    model->resetItems({});
}

void tst_DownloadListModel::cleanup()
{
    // Rows go first: clearing records_ while the model still listed them would leave it with
    // dangling pointers.
    model->resetItems({});
    records_.clear();
}

void tst_DownloadListModel::operationsKeepTheModelSound()
{
    // The tester listens to the model's signals and checks its consistency around every insert,
    // removal and reset, so the calls below can fail the test even where no comparison follows
    // them.
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model->prependItem(record(1, "/d/a.pdf", "http://h/a.pdf"));
    model->prependItem(record(2, "/d/b.zip", "http://h/b.zip"));
    model->prependItem(record(3));
    QCOMPARE(model->rowCount(), 3);
    // Each prepend takes row 0, so adding 1, 2, 3 gives the order 3, 2, 1.
    QCOMPARE(model->index(0, 0).data(DownloadListModel::DownloadItemRole).value<DownLoadItemInfo*>()->id, 3);
    model->refreshItem(2);
    model->removeItem(2);
    // No row has id 42, so this removal must change nothing: three rows less id 2 leaves two.
    model->removeItem(42);
    QCOMPARE(model->rowCount(), 2);
    model->resetItems({record(5), record(6), record(7)});
    DownLoadItemInfo progress;
    progress.id = 6;
    progress.rb = 10;
    model->updateItem(progress);
    // Takes the bottom row, then the top, then the last one left: 5 6 7 becomes 5 6, then 6, then
    // an empty list.
    model->removeItem(7);
    model->removeItem(5);
    model->removeItem(6);
    QCOMPARE(model->rowCount(), 0);
}

void tst_DownloadListModel::roles()
{
    DownLoadItemInfo* item = record(4, "/home/u/Downloads/report.pdf", "http://h/get?x=1");
    model->prependItem(item);
    const QModelIndex at = model->index(0, 0);
    QCOMPARE(at.data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignVCenter));
    QCOMPARE(at.data(Qt::ForegroundRole).value<QColor>(), QColor("#666666"));
    QCOMPARE(at.data(DownloadListModel::DownloadItemRole).value<DownLoadItemInfo*>(), item);
    // The search text is the path followed directly by the address, with no separator between
    // them.
    QCOMPARE(at.data(DownloadListModel::DownloadSearchRole).toString(),
             QString("/home/u/Downloads/report.pdfhttp://h/get?x=1"));
    QVERIFY(!at.data(Qt::DisplayRole).isValid());
    QVERIFY(!at.data(Qt::UserRole + 2).isValid());
}

void tst_DownloadListModel::rowPastTheEndGivesNothing()
{
    model->resetItems({record(1), record(2)});
    // An index made for a row the model does not have (as a stale view might hold).
    model->prependItem(record(3));
    // The rows are now 3, 1, 2, so this index points at id 2. A plain QModelIndex is not adjusted
    // on removal, so after the next line it names row 2 of a two-row list.
    const QModelIndex last = model->index(2, 0);
    model->removeItem(2);
    for (int role : {int(Qt::TextAlignmentRole), int(Qt::ForegroundRole), int(DownloadListModel::DownloadItemRole),
                     int(DownloadListModel::DownloadSearchRole)}) {
        QVERIFY(!model->data(last, role).isValid());
        QVERIFY(!model->data(QModelIndex(), role).isValid());
    }
}

void tst_DownloadListModel::sameIdActsOnTheUpperRow()
{
    DownLoadItemInfo* lower = record(9, "/d/lower");
    DownLoadItemInfo* upper = record(9, "/d/upper");
    DownLoadItemInfo* first = record(1);
    // An unrelated row sits on top, so a hit at row 1 proves the lookup goes by id and stops at
    // the first match from above.
    model->resetItems({first, upper, lower});
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);

    model->refreshItem(9);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 1);

    DownLoadItemInfo progress;
    progress.id = 9;
    progress.rb = 77;
    model->updateItem(progress);
    QCOMPARE(upper->rb, 77);
    QCOMPARE(lower->rb, 0);

    model->removeItem(9);
    QCOMPARE(model->items(), QList<DownLoadItemInfo*>({first, lower}));
}

void tst_DownloadListModel::updateCopiesOnlyProgress()
{
    DownLoadItemInfo* stored = record(3, "/d/target.pdf", "http://h/target.pdf");
    // The stored values below differ from those in the report, so a field copied by mistake shows
    // up in the final checks.
    stored->ofilepath = "/d/target.pdf";
    stored->isPaused = true;
    stored->time = QDateTime::fromSecsSinceEpoch(1000);
    model->prependItem(stored);

    DownLoadItemInfo report;
    report.id = 3;
    report.isValid = true;
    report.isInProgress = true;
    report.isComplete = true;
    report.isCanceled = true;
    report.currentSpeed = 4096;
    report.percentComplete = 55;
    // Both byte counts exceed 32 bits, so narrowing them anywhere on the way would change the
    // compared numbers.
    report.tb = 5000000000LL;
    report.rb = 3000000000LL;
    report.icon = "aWNvbg==";
    report.filepath = "/d/target.pdf.ssdl";
    report.url = "http://other";
    report.isPaused = false;
    report.isResumed = true;
    report.time = QDateTime::fromSecsSinceEpoch(2000);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    model->updateItem(report);

    // One signal covers the whole update, however many fields changed.
    QCOMPARE(changed.count(), 1);
    QVERIFY(stored->isValid && stored->isInProgress && stored->isComplete && stored->isCanceled);
    QCOMPARE(stored->currentSpeed, report.currentSpeed);
    QCOMPARE(stored->percentComplete, 55);
    QCOMPARE(stored->tb, 5000000000LL);
    QCOMPARE(stored->rb, 3000000000LL);
    QCOMPARE(stored->icon, QByteArray("aWNvbg=="));
    // The report names the temporary file being written, while the record must keep the final
    // target. Address, pause and resume marks and start time likewise stay as stored.
    QCOMPARE(stored->filepath, QString("/d/target.pdf"));
    QCOMPARE(stored->url, QString("http://h/target.pdf"));
    QVERIFY(stored->isPaused);
    QVERIFY(!stored->isResumed);
    QCOMPARE(stored->time, QDateTime::fromSecsSinceEpoch(1000));
}

void tst_DownloadListModel::updateOfUnknownIdIsSilent()
{
    DownLoadItemInfo* stored = record(1);
    model->prependItem(stored);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    DownLoadItemInfo report;
    report.id = 2;
    report.rb = 5;
    model->updateItem(report);
    model->refreshItem(2);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(stored->rb, 0);
}

void tst_DownloadListModel::setDataOnlySignals_data()
{
    QTest::addColumn<bool>("validIndex");
    QTest::addColumn<int>("role");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("item role") << true << int(DownloadListModel::DownloadItemRole) << true;
    QTest::newRow("search role") << true << int(DownloadListModel::DownloadSearchRole) << false;
    QTest::newRow("edit role") << true << int(Qt::EditRole) << false;
    QTest::newRow("invalid index") << false << int(DownloadListModel::DownloadItemRole) << false;
}

void tst_DownloadListModel::setDataOnlySignals()
{
    QFETCH(bool, validIndex);
    QFETCH(int, role);
    QFETCH(bool, accepted);
    DownLoadItemInfo* stored = record(1, "/d/a");
    model->prependItem(stored);
    // Differs from the stored record in both pointer and id. Had setData kept it, the last check
    // would find it in the row instead of the stored one.
    DownLoadItemInfo other;
    other.id = 99;
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    const QModelIndex at = validIndex ? model->index(0, 0) : QModelIndex();
    QCOMPARE(model->setData(at, QVariant::fromValue(&other), role), accepted);
    QCOMPARE(changed.count(), accepted ? 1 : 0);
    QCOMPARE(model->index(0, 0).data(DownloadListModel::DownloadItemRole).value<DownLoadItemInfo*>(), stored);
}

void tst_DownloadListModel::aboutToQuitDropsTheModel()
{
    model->prependItem(record(1));
    // QPointer turns null when its object is destroyed, which makes the deletion visible without
    // touching freed memory.
    QPointer<QObject> old(model);
    // Raises the signal by name without ending the application. The direct call runs the connected
    // slots before returning, so the result can be checked on the next line.
    QVERIFY(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));
    QVERIFY(old.isNull());
    // Asks for a fresh instance, which starts empty. Without this, cleanup would call into the
    // deleted model.
    model = DownloadListModel::instance();
    QCOMPARE(model->rowCount(), 0);
}

QTEST_MAIN(tst_DownloadListModel)
#include "tst_downloadlistmodel.moc"
