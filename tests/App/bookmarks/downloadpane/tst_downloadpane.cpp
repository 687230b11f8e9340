// The download pane over the process's download store, fed as the engine reports downloads: what
// reaches the engine's handle on pause, go on and cancel, removing entries (the file stays),
// "remove all downloads", the case-sensitive search over path and address, the header's menu and
// a grab of the pane with one row in each state.
#include "Config.h"
#include "DownloadItemListDelegate.h"
#include "DownloadListModel.h"
#include "DownloadManager.h"
#include "Kv_Popup_General.h"
#include "Kv_Widget_Download.h"

#include <QApplication>
#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <QtTest>

#include <memory>

namespace {

// The engine's handle of one download, counting what the pane asks of it.
class CountingCallback : public CefDownloadItemCallback {
public:
    // The tests compare exact totals, so one call too many fails as surely as a missing one.
    int cancels = 0;
    int pauses = 0;
    int resumes = 0;
    void Cancel() override { ++cancels; }
    void Pause() override { ++pauses; }
    void Resume() override { ++resumes; }
    // Supplies the reference counting CefRefPtr relies on: the tests create handles with new and
    // never delete them by hand.
    IMPLEMENT_REFCOUNTING(CountingCallback);
};

// Stands in for the desktop's file handler, so opening a folder or file is recorded instead of
// starting another program. QDesktopServices calls the slot by its name, so "open" here and in
// initTestCase must match.
class OpenRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

} // namespace

// Plays both the window and the engine: announce() builds what OnBeforeDownload receives, report()
// what OnDownloadUpdating receives, and a CountingCallback shows what comes back. A test must
// announce a did before reporting it, since the temporary path is derived from the announced
// target. Clicks go to the real list viewport at positions computed by the delegate. The store and
// list model are shared by the process, so cleanup empties both.
class tst_DownloadPane : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void invalidAnnouncementIsNeverListedAndCanceledAtFirstReport();
    void pauseAndGoOnGoOutWithEveryReport();
    void cancelBeforeTheFirstReportAndAfter();
    void removingAnEntryKeepsItsFile();
    void removeAllKeepsTheRunningOnes();
    void searchIsCaseSensitiveOverPathAndAddress();
    void headerAndMenu();
    void moreMenuKeepsTheFloatingPaneOpen();
    void headerIconsDraw();
    void grabWithOneRowInEachState();

private:
    // What the window hands the pane when the engine announces a download.
    DownLoadItemInfo announce(uint did, const QString& name, const QString& url = QString());
    // One progress report of download |did| as the engine makes it: the path is the file it writes.
    DownLoadItemInfo report(uint did, qint64 rb, qint64 tb, bool complete = false);
    QString temporaryOf(uint did) const;
    // The member pointer names the wanted button of the layout, for instance
    // &DownloadItemLayout::cancel.
    void clickPart(int row, const QStyleOptionButton DownloadItemLayout::* button);
    QRect partRect(int row, const QStyleOptionButton DownloadItemLayout::* button) const;
    QJsonArray storedRecords() const;

    QTemporaryDir folder;
    OpenRecorder recorder;
    std::unique_ptr<Kv_Widget_Download> pane;
    // Final path of each announced download by did, kept here so that it can still be checked
    // after the record has been removed.
    QMap<uint, QString> targets;
};

void tst_DownloadPane::initTestCase()
{
    QVERIFY(folder.isValid());
    Config::setDownloadFolder(folder.path());
    QDesktopServices::setUrlHandler("file", &recorder, "open");
}

void tst_DownloadPane::init()
{
    pane = std::make_unique<Kv_Widget_Download>();
    pane->resize(350, 600);
    recorder.opened.clear();
}

void tst_DownloadPane::cleanup()
{
    DownloadManager* store = DownloadManager::instance();
    while (!store->items().isEmpty()) {
        // The id is copied because the record it comes from is gone after removeItemById. The row
        // is removed before the record, so the list never points at a freed one.
        const int id = store->items().first()->id;
        DownloadListModel::instance()->removeItem(id);
        store->removeItemById(id);
    }
    pane.reset();
    targets.clear();
}

DownLoadItemInfo tst_DownloadPane::announce(uint did, const QString& name, const QString& url)
{
    DownLoadItemInfo item;
    item.did = did;
    item.url = url.isEmpty() ? "http://files.test/get/" + name : url;
    // Files of earlier tests stay in the folder, so a name may already be taken. The target can
    // then differ from ofilepath, which keeps the path as first asked for.
    const QString target = DownloadManager::instance()->uniqueFilePath(folder.filePath(name));
    item.filepath = target;
    item.ofilepath = folder.filePath(name);
    item.fileName = name;
    item.time = QDateTime::currentDateTime();
    item.isValid = true;
    targets[did] = target;
    return item;
}

QString tst_DownloadPane::temporaryOf(uint did) const
{
    // For a did that was never announced, value() yields an empty target without adding an entry
    // to the map.
    return DownloadManager::tempFilePath(targets.value(did), did);
}

DownLoadItemInfo tst_DownloadPane::report(uint did, qint64 rb, qint64 tb, bool complete)
{
    DownLoadItemInfo item;
    item.did = did;
    // Deliberately not the announced address: the retry test would see this one if a report could
    // overwrite the record's url.
    item.url = "http://files.test/ignored";
    item.filepath = temporaryOf(did);
    item.isValid = true;
    item.isInProgress = !complete;
    item.isComplete = complete;
    item.rb = rb;
    item.tb = tb;
    // An unknown total gives -1 and avoids dividing by zero. The product is 64-bit: 96 MiB times
    // 100 is about 10 billion, too large for an int, and divided by 128 MiB it gives 75.
    item.percentComplete = tb > 0 ? int(rb * 100 / tb) : -1;
    // 307200 bytes a second, which the status text shows as 300KB/s.
    item.currentSpeed = complete ? 0 : 300 * 1024;
    return item;
}

// Rebuilds the style option for a row from the list's font, palette and geometry, then lets the
// delegate compute its layout as it stands for the record's present state. The result is in
// viewport coordinates, ready for a mouse click. An empty rectangle means the row has no such
// button at the moment.
QRect tst_DownloadPane::partRect(int row, const QStyleOptionButton DownloadItemLayout::* button) const
{
    QListView* list = pane->listView();
    const QModelIndex index = list->model()->index(row, 0);
    QStyleOptionViewItem option;
    option.initFrom(list->viewport());
    option.font = list->font();
    option.fontMetrics = list->fontMetrics();
    option.rect = list->visualRect(index);
    option.widget = list;
    DownloadItemLayout layout;
    DownloadItemListDelegate::computeLayout(layout, option,
                                            *index.data(DownloadListModel::DownloadItemRole).value<DownLoadItemInfo*>());
    return (layout.*button).rect;
}

void tst_DownloadPane::clickPart(int row, const QStyleOptionButton DownloadItemLayout::* button)
{
    const QRect rect = partRect(row, button);
    // QVERIFY2 returns from this helper alone: the click is skipped and the failure recorded, but
    // the calling test runs on.
    QVERIFY2(!rect.isEmpty(), "the row has no such button");
    QTest::mouseClick(pane->listView()->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
}

QJsonArray tst_DownloadPane::storedRecords() const
{
    // As the file stands once the store's background writes have landed.
    DownloadManager::instance()->waitForWrites();
    QFile file(DownloadManager::instance()->path());
    // A file that cannot be opened counts as no records, so an isEmpty() check passes for a
    // missing file as well as for an empty list.
    if (!file.open(QIODevice::ReadOnly))
        return QJsonArray();
    return QJsonDocument::fromJson(file.readAll()).object().value("data").toArray();
}

void tst_DownloadPane::invalidAnnouncementIsNeverListedAndCanceledAtFirstReport()
{
    DownLoadItemInfo refused = announce(11, "refused.pdf");
    refused.isValid = false;
    pane->OnBeforeDownload(refused, nullptr);
    QCOMPARE(pane->listView()->model()->rowCount(), 0);
    QVERIFY(!pane->existDownloadItemWithDid(11));

    CefRefPtr<CountingCallback> engine = new CountingCallback;
    // The result is false because no row was updated, yet the refused download still has to be
    // stopped. The first report is where the pane gets a handle to do that.
    QVERIFY(!pane->OnDownloadUpdating(report(11, 10, 100), engine));
    QCOMPARE(engine->cancels, 1);
    QCOMPARE(pane->listView()->model()->rowCount(), 0);
    QVERIFY(storedRecords().isEmpty());
    // Nor in the pane of a window opened afterwards, which lists the store afresh.
    Kv_Widget_Download later;
    QCOMPARE(later.listView()->model()->rowCount(), 0);
    // A download nobody announced is not the pane's: the engine is not called.
    CefRefPtr<CountingCallback> stranger = new CountingCallback;
    QVERIFY(!pane->OnDownloadUpdating(report(99, 10, 100), stranger));
    QCOMPARE(stranger->cancels + stranger->pauses + stranger->resumes, 0);
}

void tst_DownloadPane::pauseAndGoOnGoOutWithEveryReport()
{
    // The pane must be on screen so that the rows have a geometry to click on.
    pane->show();
    QVERIFY(QTest::qWaitForWindowExposed(pane.get()));
    pane->OnBeforeDownload(announce(21, "big.iso"), nullptr);
    CefRefPtr<CountingCallback> engine = new CountingCallback;
    // This report brings the engine's handle. A click on pause can reach the engine from here on.
    QVERIFY(pane->OnDownloadUpdating(report(21, 100, 1000), engine));
    QVERIFY(pane->existDownloadItemWithDid(21));
    // Counts listed downloads with this target path: one for the announced file, none for an
    // unlisted or empty path.
    QCOMPARE(pane->findFilterFilePath(targets[21]), 1);
    QCOMPARE(pane->findFilterFilePath(folder.filePath("other.iso")), 0);
    QCOMPARE(pane->findFilterFilePath(QString()), 0);

    clickPart(0, &DownloadItemLayout::pauseResume);
    QCOMPARE(engine->pauses, 1);
    for (int i = 0; i < 10; ++i)
        QVERIFY(pane->OnDownloadUpdating(report(21, 200, 1000), engine));
    // One call from the click and one for each of the ten reports. The pause is repeated because
    // reports keep coming for a paused download.
    QCOMPARE(engine->pauses, 11);
    QCOMPARE(engine->resumes, 0);
    DownLoadItemInfo* record = DownloadManager::instance()->findItemByDid(21);
    QVERIFY(record->isPaused);
    QVERIFY(DownloadItemListDelegate::statusText(*record).endsWith(" Paused"));

    // The button now reads "Go on".
    clickPart(0, &DownloadItemLayout::pauseResume);
    QCOMPARE(engine->resumes, 1);
    QSignalSpy bar(pane.get(), &Kv_Widget_Download::updateDownloadBarDate);
    QVERIFY(pane->OnDownloadUpdating(report(21, 300, 1000), engine));
    QVERIFY(pane->OnDownloadUpdating(report(21, 400, 1000), engine));
    // One call from the click plus one for each of the two reports. The pause count stays at 11,
    // so the two marks exclude each other.
    QCOMPARE(engine->resumes, 3);
    QCOMPARE(engine->pauses, 11);
    QCOMPARE(bar.count(), 2);
    // The signal carries the merged state: byte count from the report, id and resume mark from the
    // stored record.
    const DownLoadItemInfo last = bar.last().at(0).value<DownLoadItemInfo>();
    QCOMPARE(last.rb, 400);
    QVERIFY(last.isResumed && !last.isPaused);
    QCOMPARE(last.id, record->id);
    QCOMPARE(record->rb, 400);
}

void tst_DownloadPane::cancelBeforeTheFirstReportAndAfter()
{
    pane->show();
    QVERIFY(QTest::qWaitForWindowExposed(pane.get()));
    // Before: no handle yet, so the mark waits for the first report.
    DownLoadItemInfo early = announce(31, "early.zip");
    // announce() does not set this flag and no report has arrived yet, so it is set by hand to
    // make the row a running one when Cancel is clicked.
    early.isInProgress = true;
    pane->OnBeforeDownload(early, nullptr);
    clickPart(0, &DownloadItemLayout::cancel);
    DownLoadItemInfo* earlyRecord = DownloadManager::instance()->findItemByDid(31);
    QVERIFY(earlyRecord->isCanceled);
    CefRefPtr<CountingCallback> first = new CountingCallback;
    QVERIFY(pane->OnDownloadUpdating(report(31, 10, 100), first));
    QCOMPARE(first->cancels, 1);
    // The report itself said the download was in progress. The waiting cancel mark wins and the
    // record ends as stopped.
    QVERIFY(!earlyRecord->isInProgress);
    QCOMPARE(DownloadItemListDelegate::statusText(*earlyRecord), QString("Canceled"));

    // After: canceled at once, and once more with the next report.
    pane->OnBeforeDownload(announce(32, "late.zip"), nullptr);
    CefRefPtr<CountingCallback> second = new CountingCallback;
    QVERIFY(pane->OnDownloadUpdating(report(32, 10, 100), second));
    QSignalSpy bar(pane.get(), &Kv_Widget_Download::updateDownloadBarDate);
    // The newest download is at the top, so row 0 is now late.zip and early.zip has moved to row
    // 1.
    clickPart(0, &DownloadItemLayout::cancel);
    QCOMPARE(second->cancels, 1);
    // The click itself notifies the tool bar, without waiting for another report.
    QCOMPARE(bar.count(), 1);
    QVERIFY(bar.at(0).at(0).value<DownLoadItemInfo>().isCanceled);
    QVERIFY(pane->OnDownloadUpdating(report(32, 20, 100), second));
    QCOMPARE(second->cancels, 2);
    // Once canceled, the row offers Retry in place of Cancel.
    QVERIFY(!partRect(0, &DownloadItemLayout::retry).isEmpty());
    QVERIFY(partRect(0, &DownloadItemLayout::cancel).isEmpty());

    // "Retry" asks the window to download the address again.
    QSignalSpy retry(pane.get(), &Kv_Widget_Download::retryDownload);
    clickPart(0, &DownloadItemLayout::retry);
    QCOMPARE(retry.count(), 1);
    // The address is the announced one, although every report carried a different url.
    QCOMPARE(retry.at(0).at(0).toString(), QString("http://files.test/get/late.zip"));
}

void tst_DownloadPane::removingAnEntryKeepsItsFile()
{
    pane->show();
    QVERIFY(QTest::qWaitForWindowExposed(pane.get()));
    pane->OnBeforeDownload(announce(41, "kept.pdf"), nullptr);
    // The file has to exist under its temporary name, because the completing report is what gives
    // it its final name. The check on targets[41] below depends on that.
    QFile temporary(temporaryOf(41));
    QVERIFY(temporary.open(QIODevice::WriteOnly));
    temporary.write("%PDF-1.4 kept");
    temporary.close();
    CefRefPtr<CountingCallback> engine = new CountingCallback;
    QVERIFY(pane->OnDownloadUpdating(report(41, 13, 13, true), engine));
    QVERIFY(QFileInfo(targets[41]).isFile());
    QCOMPARE(storedRecords().size(), 1);
    // Read now, since the record can no longer be asked after the removal.
    const int id = DownloadManager::instance()->findItemByDid(41)->id;

    QSignalSpy bar(pane.get(), &Kv_Widget_Download::updateDownloadBarDate);
    // The row leaves the list while its record still exists.
    bool recordAliveWhenRowLeft = false;
    // Context object of the connection: when it is destroyed at the end of the test, the lambda is
    // disconnected and cannot touch the dead locals it captured by reference. It is declared after
    // the flag so that it goes first.
    QObject watch;
    connect(DownloadListModel::instance(), &QAbstractItemModel::rowsRemoved, &watch,
            [&]() { recordAliveWhenRowLeft = DownloadManager::instance()->findItemById(id) != nullptr; });
    clickPart(0, &DownloadItemLayout::remove);
    QVERIFY(recordAliveWhenRowLeft);
    QCOMPARE(pane->listView()->model()->rowCount(), 0);
    QVERIFY(!DownloadManager::instance()->findItemById(id));
    QVERIFY(storedRecords().isEmpty());
    QVERIFY(QFileInfo(targets[41]).isFile());
    QCOMPARE(bar.count(), 1);
    // The second argument marks the notice as a removal. The first still carries the id of the
    // entry that has gone.
    QCOMPARE(bar.at(0).at(1).toBool(), true);
    QCOMPARE(bar.at(0).at(0).value<DownLoadItemInfo>().id, id);
}

void tst_DownloadPane::removeAllKeepsTheRunningOnes()
{
    CefRefPtr<CountingCallback> engine = new CountingCallback;
    // The first letter sets the state: f finishes, r keeps running. The dids follow the order, so
    // r1.bin is 51 and r2.bin is 53.
    const QStringList names{"f1.txt", "r1.bin", "f2.txt", "r2.bin", "f3.txt"};
    for (int i = 0; i < names.size(); ++i) {
        const uint did = 50 + i;
        pane->OnBeforeDownload(announce(did, names[i]), nullptr);
        if (names[i].startsWith('r')) {
            QVERIFY(pane->OnDownloadUpdating(report(did, 1, 10), engine));
        } else {
            QFile temporary(temporaryOf(did));
            QVERIFY(temporary.open(QIODevice::WriteOnly));
            temporary.close();
            // Zero of zero bytes is a valid finished download: the complete flag decides, not the
            // percentage, which is -1 here.
            QVERIFY(pane->OnDownloadUpdating(report(did, 0, 0, true), engine));
        }
    }
    // A second pane (another window) shows the same list.
    Kv_Widget_Download other;
    QCOMPARE(other.listView()->model()->rowCount(), 5);

    QSignalSpy removed(pane.get(), &Kv_Widget_Download::removeAll);
    QList<int> storeSizeAtReset;
    QObject watch;
    connect(DownloadListModel::instance(), &QAbstractItemModel::modelReset, &watch,
            [&]() { storeSizeAtReset << DownloadManager::instance()->items().size(); });
    // Action 0 is "remove all downloads". Triggering it directly avoids opening the menu.
    pane->moreMenu()->actions().at(0)->trigger();
    // The finished rows left the list before the store freed their records.
    QVERIFY(!storeSizeAtReset.isEmpty());
    QCOMPARE(storeSizeAtReset.first(), 5);
    QCOMPARE(removed.count(), 1);
    QAbstractItemModel* rows = pane->listView()->model();
    QCOMPARE(rows->rowCount(), 2);
    // The survivors keep their newest-first order: 53 above 51.
    QCOMPARE(rows->index(0, 0).data(DownloadListModel::DownloadItemRole).value<DownLoadItemInfo*>()->did, 53u);
    QCOMPARE(rows->index(1, 0).data(DownloadListModel::DownloadItemRole).value<DownLoadItemInfo*>()->did, 51u);
    QCOMPARE(other.listView()->model()->rowCount(), 2);
    QCOMPARE(storedRecords().size(), 2);
    // Finished files remain on disk after their entries are gone. The running ones have no file at
    // the target because nothing was written for them.
    for (const QString& name : names)
        QVERIFY2(QFileInfo::exists(targets[50 + uint(names.indexOf(name))]) == name.startsWith('f'), qPrintable(name));
}

void tst_DownloadPane::searchIsCaseSensitiveOverPathAndAddress()
{
    struct Entry {
        const char* name;
        const char* url;
    };
    const Entry entries[] = {
        {"paper.pdf", "http://files.test/a"},        // path
        {"data.bin", "http://files.test/get.pdf"},   // address
        {"SCAN.PDF", "http://files.test/SCAN.PDF"},  // other case only
        {"notes.txt", "http://files.test/notes"},    // neither
    };
    uint did = 60;
    for (const Entry& entry : entries)
        pane->OnBeforeDownload(announce(did++, entry.name, entry.url), nullptr);
    QAbstractItemModel* rows = pane->listView()->model();
    QCOMPARE(rows->rowCount(), 4);
    // Reads the filtered model anew at each call, so the same lambda serves before and after every
    // change of the search text.
    auto shownNames = [rows]() {
        QStringList shown;
        for (int row = 0; row < rows->rowCount(); ++row)
            shown << rows->index(row, 0).data(DownloadListModel::DownloadItemRole).value<DownLoadItemInfo*>()->fileName;
        return shown;
    };

    auto* search = pane->findChild<QToolButton*>("buttonSearch");
    auto* back = pane->findChild<QToolButton*>("buttonSearchBack");
    auto* field = pane->findChild<QLineEdit*>("lineEditSearch");
    auto* stack = pane->findChild<QStackedWidget*>("stackedWidget");
    search->click();
    QCOMPARE(stack->currentWidget()->objectName(), QString("pageSearch"));
    field->setText("pdf");
    // Newest first: data.bin was announced after paper.pdf and matches through its address alone.
    // SCAN.PDF stays out because the case differs.
    QCOMPARE(shownNames(), QStringList({"data.bin", "paper.pdf"}));
    field->setText("PDF");
    QCOMPARE(shownNames(), QStringList({"SCAN.PDF"}));
    back->click();
    QCOMPARE(stack->currentWidget()->objectName(), QString("page"));
    // Leaving the search page lifts the filter but leaves the text in the field.
    QCOMPARE(rows->rowCount(), 4);
    QCOMPARE(field->text(), QString("PDF"));
    // Going back to the search filters with the text the field kept.
    search->click();
    QCOMPARE(shownNames(), QStringList({"SCAN.PDF"}));
}

void tst_DownloadPane::headerAndMenu()
{
    QSignalSpy settings(pane.get(), &Kv_Widget_Download::showSettings);
    QSignalSpy pin(pane.get(), &Kv_Widget_Download::pinOrCloseClicked);
    const QList<QAction*> actions = pane->moreMenu()->actions();
    QCOMPARE(actions.size(), 3);
    QCOMPARE(actions.at(0)->text(), QString("remove all downloads"));
    QCOMPARE(actions.at(1)->text(), QString("download settings"));
    QCOMPARE(actions.at(2)->text(), QString("show download button in tool bar"));

    actions.at(1)->trigger();
    QCOMPARE(settings.count(), 1);
    QCOMPARE(settings.at(0).at(0).value<KvE_Settings>(), KvE_Settings_Download);

    // The setting is stored outside the pane, so the test toggles it twice and ends with the value
    // it found.
    const bool shown = Config::getShowDownloadButton();
    QCOMPARE(actions.at(2)->isChecked(), shown);
    actions.at(2)->trigger();
    QCOMPARE(Config::getShowDownloadButton(), !shown);
    QCOMPARE(actions.at(2)->isChecked(), !shown);
    actions.at(2)->trigger();
    QCOMPARE(Config::getShowDownloadButton(), shown);

    auto* pinButton = pane->findChild<QToolButton*>("buttonPinOrClose");
    pinButton->click();
    QCOMPARE(pin.count(), 1);
    // 1 gives the button its closing role and 0 its pinning role, seen here through the tool tip.
    pane->setPinMode(1);
    QCOMPARE(pinButton->toolTip(), QString("close download panel"));
    pane->setPinMode(0);
    QCOMPARE(pinButton->toolTip(), QString("pin download"));

    // The menu opens at once on a press, its top-right corner at the button's bottom-right.
    pane->show();
    QVERIFY(QTest::qWaitForWindowExposed(pane.get()));
    auto* more = pane->findChild<QToolButton*>("buttonMore");
    QPoint menuCorner;
    // Must be queued before the press: opening the menu blocks in an event loop of its own, and
    // this timer fires inside that loop. It notes the position and closes the menu, which lets
    // mousePress return.
    QTimer::singleShot(0, this, [&]() {
        QTRY_VERIFY(pane->moreMenu()->isVisible());
        // QRect::topRight() is the last pixel inside, left + width - 1, so one is added to get the
        // real edge.
        menuCorner = pane->moreMenu()->geometry().topRight() + QPoint(1, 0);
        pane->moreMenu()->close();
    });
    QTest::mousePress(more, Qt::LeftButton);
    QCOMPARE(menuCorner, more->mapToGlobal(QPoint(more->width(), more->height())));

    pane->findChild<QToolButton*>("buttonOpenFolder")->click();
    QCOMPARE(recorder.opened, QList<QUrl>{QUrl::fromLocalFile(folder.path())});
}

// In the tab widget's floating pop-up the pane stays open while its menu has the focus.
void tst_DownloadPane::moreMenuKeepsTheFloatingPaneOpen()
{
    Kv_Popup_General host;
    // The host becomes the pane's parent while the unique_ptr still owns it. Unless it is detached
    // before the host is destroyed, the pane would be deleted twice.
    host.addPanel(pane.get());
    // The pane goes back to the test (cleanup frees it) however the test ends.
    const auto giveBack = qScopeGuard([this] { pane->setParent(nullptr); });
    host.resize(350, 600);
    host.show();
    host.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&host));
    pane->moreMenu()->popup(host.mapToGlobal(QPoint(40, 80)));
    // The menu is a window of its own, so its gaining the focus takes the focus from the host.
    // That is the moment when a pop-up could close itself.
    QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), pane->moreMenu()->windowHandle(), 5000);
    // Delivers events still queued from the focus change, so a late close of the host would be
    // seen by the next check.
    QCoreApplication::processEvents();
    QVERIFY(host.isVisible());
    pane->moreMenu()->hide();
}

// The header's icons, some shared with the other panes, come from the resources the pane registers.
void tst_DownloadPane::headerIconsDraw()
{
    // The count matters: if no name matched the pattern, the loop would check nothing and still
    // pass.
    int buttons = 0;
    for (QToolButton* button : pane->findChildren<QToolButton*>(QRegularExpression("^button"))) {
        QVERIFY2(!button->icon().pixmap(24, 24).isNull(), qPrintable(button->objectName()));
        ++buttons;
    }
    QCOMPARE(buttons, 5);
}

void tst_DownloadPane::grabWithOneRowInEachState()
{
    pane->show();
    QVERIFY(QTest::qWaitForWindowExposed(pane.get()));
    CefRefPtr<CountingCallback> engine = new CountingCallback;
    // Writes the temporary file and then reports it complete, with its size as both received and
    // total. A failed QVERIFY in here leaves the lambda, not the test.
    auto finish = [&](uint did, const QByteArray& body) {
        QFile temporary(temporaryOf(did));
        QVERIFY(temporary.open(QIODevice::WriteOnly));
        temporary.write(body);
        temporary.close();
        QVERIFY(pane->OnDownloadUpdating(report(did, body.size(), body.size(), true), engine));
    };

    // Oldest first: the list shows the newest at the top.
    pane->OnBeforeDownload(announce(71, "removed-later.pdf"), nullptr);
    finish(71, "gone");
    // Deleting the finished file behind the pane's back prepares the row that is to read
    // "Deleted".
    QVERIFY(QFile::remove(targets[71]));
    pane->OnBeforeDownload(announce(72, "installer.run", "http://files.test/installer.run?build=77"), nullptr);
    // Shifting by 20 turns MiB into bytes: 5 of 40 MiB received when the download is canceled.
    QVERIFY(pane->OnDownloadUpdating(report(72, 5 << 20, 40 << 20), engine));
    clickPart(0, &DownloadItemLayout::cancel);
    pane->OnBeforeDownload(announce(73, "report.pdf"), nullptr);
    finish(73, "%PDF-1.4 report");
    pane->OnBeforeDownload(announce(74, "dataset.zip"), nullptr);
    QVERIFY(pane->OnDownloadUpdating(report(74, 12 << 20, 30 << 20), engine));
    clickPart(0, &DownloadItemLayout::pauseResume);
    // A report after the pause still carries a speed, which is why the expected text has both
    // 300KB/s and Paused.
    QVERIFY(pane->OnDownloadUpdating(report(74, 12 << 20, 30 << 20), engine));
    pane->OnBeforeDownload(announce(75, "video.mp4"), nullptr);
    QVERIFY(pane->OnDownloadUpdating(report(75, 96 << 20, 128 << 20), engine));
    // The vanished file shows as deleted from the row's next paint on.
    const DownLoadItemInfo* vanished = DownloadManager::instance()->findItemByDid(71);
    pane->listView()->viewport()->update();
    // Painting happens later in the event loop, so the check repeats until the paint has noticed
    // the missing file and cleared the flag.
    QTRY_VERIFY(!vanished->isValid);

    // Top to bottom: 75 running, 74 paused, 73 finished with no status text, 72 canceled, 71
    // deleted.
    const QStringList expected{"300KB/s 96.0MB,Total 128.0MB  ", "300KB/s 12.0MB,Total 30.0MB   Paused", "",
                               "Canceled", "Deleted"};
    QAbstractItemModel* rows = pane->listView()->model();
    QCOMPARE(rows->rowCount(), 5);
    for (int row = 0; row < 5; ++row) {
        const auto* record = rows->index(row, 0).data(DownloadListModel::DownloadItemRole).value<DownLoadItemInfo*>();
        QCOMPARE(DownloadItemListDelegate::statusText(*record), expected[row]);
    }
    QVERIFY(QFileInfo(targets[73]).isFile());
    // The temporary file was moved to the target, not copied.
    QVERIFY(!QFileInfo::exists(temporaryOf(73)));

    const QString grabs = QDir::homePath() + "/grabs";
    QDir().mkpath(grabs);
    // Nothing compares the picture. The test requires that it can be written, which leaves it for
    // looking at.
    QVERIFY(pane->grab().save(grabs + "/downloadpane.png"));
}

QTEST_MAIN(tst_DownloadPane)
#include "tst_downloadpane.moc"
