// The package window with the real helper service: the stand-in keeper in the service's plugins
// folder answers from a manifest; without it the service has no plugin for the name. Loads, batches,
// and what the window paints mid-batch.
#include "PackagesManagerWidget.h"
#include "ProcessManager.h"
#include "TableViewHeader.h"
#include "TestHttpServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QImage>
#include <QTableView>
#include <QFrame>
#include <QProgressBar>

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using kvtest::HttpResponse;
using kvtest::TestHttpServer;

namespace {
// Upper bound for waits on the service and its downloads. The QTRY macros poll and go on as soon
// as the condition holds, so a high bound costs time only when a test fails.
constexpr int kWaitMs = 20000;
// Role on the status cell (column 3) that holds the numeric status, 1 to 4 in the rows tested
// here. It is apart from Qt::UserRole, which holds the check state in column 0.
constexpr int kStatusRole = Qt::UserRole + 2;

// Returns false if either the copy or the permission change fails. The new permissions are added
// to those the copy already has, so nothing the source allowed is lost.
bool copyExecutable(const QString& from, const QString& to)
{
    // QFile::copy refuses to overwrite, so an old target has to go first. The result is not
    // checked: a missing target is the normal case, and one that could not be removed makes the
    // copy below fail.
    QFile::remove(to);
    return QFile::copy(from, to)
        && QFile::setPermissions(to, QFile::permissions(to) | QFileDevice::ExeOwner | QFileDevice::ReadOwner);
}

// The caller's flags go in after the defaults, and QJsonObject::insert replaces an existing key,
// so a flag can also override a default such as the version.
QJsonObject package(const QString& rbcode, int type, const QJsonObject& flags)
{
    // The creation time has a fraction on purpose: 86400.7 must show the same minute as 86400 in
    // the table. Both times are seconds since the epoch.
    QJsonObject o{{QStringLiteral("rbcode"), rbcode}, {QStringLiteral("name"), QStringLiteral("pkg ") + rbcode},
                  {QStringLiteral("type"), type}, {QStringLiteral("version"), QStringLiteral("1.2")},
                  {QStringLiteral("createtime"), 86400.7}, {QStringLiteral("updatetime"), 172800}};
    for (auto it = flags.begin(); it != flags.end(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

// Gives the form in which notifications reach the window: one JSON object as text, which the tests
// pass as the single element of the response list.
QString message(const QJsonObject& o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Counts the pixels of rect that satisfy the predicate. The rectangle is clipped to the image
// first, as pixelColor must not be asked for a point outside it; with no overlap the loops do not
// run and the result is 0.
int countPixels(const QImage& image, const QRect& rect, const std::function<bool(const QColor&)>& wanted)
{
    int n = 0;
    const QRect inside = rect & image.rect();
    // QRect's bottom() and right() are the last row and column inside the rectangle, hence the <=
    // in both loops.
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            n += wanted(image.pixelColor(x, y)) ? 1 : 0;
    }
    return n;
}

// The colour tests use ranges rather than exact values, because antialiasing and image scaling
// blend edge pixels with the background.
bool isBlue(const QColor& c) { return c.blue() > 200 && c.red() < 80 && c.green() > 100 && c.green() < 200; }
// Equal channels between 150 and 215 leave out both the white background (255) and black text (0),
// so what remains in a check cell is the grey of an unchecked box.
bool isGrey(const QColor& c) { return c.red() == c.green() && c.green() == c.blue() && c.red() >= 150 && c.red() <= 215; }
// The updating colour (255, 0, 0) passes, and so does the unload colour (224, 58, 60). The
// needs-update colour (185, 119, 33) does not, as its green is not below 100.
bool isRed(const QColor& c) { return c.red() > 170 && c.green() < 100 && c.blue() < 100; }
// The newest colour (130, 192, 47) passes: its green is above 150 and exceeds red by 62, more than
// the 40 asked for. That margin keeps greys and yellows out.
bool isGreen(const QColor& c) { return c.green() > 150 && c.red() < 170 && c.blue() < 110 && c.green() - c.red() > 40; }

// The window as painted; KV_PACKAGES_GRAB_DIR keeps a copy to look at.
QImage grab(QWidget& widget, const QString& name)
{
    // A fixed opaque format makes the pixel comparisons independent of the format the platform's
    // pixmaps use.
    const QImage image = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // With the variable unset or empty no picture is written. Saving is an aid for looking at the
    // window, so its result does not affect the test.
    const QByteArray dir = qgetenv("KV_PACKAGES_GRAB_DIR");
    if (!dir.isEmpty())
        image.save(QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("packages-%1.png").arg(name)));
    return image;
}

// visualRect answers in the coordinates of the table's viewport, while a grab has its origin at
// the window's corner. Moving the top left corner is enough, since the size is the same in both.
QRect cellRect(PackagesManagerWidget& widget, int row, int column)
{
    QTableView* view = widget.tableView();
    const QRect cell = view->visualRect(widget.packageModel()->index(row, column));
    return QRect(view->viewport()->mapTo(&widget, cell.topLeft()), cell.size());
}

// The same translation for the select-all box, whose rectangle is relative to the header's
// viewport.
QRect headerBox(PackagesManagerWidget& widget)
{
    TableViewHeader* header = widget.header();
    return QRect(header->viewport()->mapTo(&widget, header->checkBoxRect().topLeft()), header->checkBoxRect().size());
}
} // namespace

// The folder, the HTTP server and the store live for the whole run, while the service process is
// replaced between tests. Files stored by one test are still there for the next, so the packages
// offered for download have codes of their own in each test. A test that needs the keeper sets the
// manifest first, then calls useService, then starts the request; the others call noService and
// hand messages to the window directly.
class TestPackagesLoad : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the tests. The two environment variables have to be set here, before the
    // first useService, because a child process inherits the environment as it is when it starts.
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        // One service folder with the keeper, one without.
        for (const QString& sub : {QStringLiteral("with"), QStringLiteral("without")}) {
            QVERIFY(QDir(dir_.path()).mkpath(sub + QStringLiteral("/plugins")));
            QVERIFY(copyExecutable(QStringLiteral(KV_SERVICE_PROGRAM),
                                   dir_.filePath(sub + QStringLiteral("/KorvantaHelperService"))));
        }
        // This copy is the one difference between the two folders: in "without" the plugins folder
        // stays empty, which is what the "no keeper" row relies on.
        QVERIFY(copyExecutable(QStringLiteral(KV_PACKWELL), dir_.filePath(QStringLiteral("with/plugins/libPackwell.so"))));
        QVERIFY(server_.start());
        store_ = dir_.filePath(QStringLiteral("store"));
        qputenv("KV_PACKWELL_MANIFEST", server_.url(QStringLiteral("/manifest")).toLocal8Bit());
        qputenv("KV_PACKWELL_STORE", store_.toLocal8Bit());
    }
    // Qt Test runs this after every test function and every data row, failed ones too. The service
    // and the two settings are static, so a short interval or a running process would otherwise
    // reach into the next test.
    void cleanup()
    {
        ProcessManager::release();
        PackagesManagerWidget::setRequestIntervalsForTest(4000, 6000);
        PackagesManagerWidget::setBatchSilenceForTest(-1);
    }

    // Rows, status texts and colours, and the counters from a real load.
    void loadsRowsFromKeeper()
    {
        // supportnum is 7 although there are four files, so the total label can be told apart from
        // a count of the rows. Package d is both installed and updating, which shows that updating
        // wins.
        writeManifest(QJsonObject{
            {QStringLiteral("supportnum"), 7},
            {QStringLiteral("files"),
             QJsonArray{package(QStringLiteral("a"), 1, {}),
                        package(QStringLiteral("b"), 2, {{QStringLiteral("isinstall"), true}}),
                        package(QStringLiteral("c"), 3, {{QStringLiteral("isinstall"), true},
                                                         {QStringLiteral("isnewer"), false}}),
                        package(QStringLiteral("d"), 4, {{QStringLiteral("isinstall"), true},
                                                         {QStringLiteral("updatenow"), true}})}}});
        useService(QStringLiteral("with"));
        PackagesManagerWidget widget;
        widget.show();
        widget.startRequestPackageInfo();
        // Compared without a wait: the loading text and the disabled button must be there when
        // startRequestPackageInfo returns, before any answer is handled.
        QCOMPARE(widget.resultLabel()->text(), QStringLiteral("loading data..."));
        QVERIFY(!widget.updateButton()->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(widget.packageModel()->rowCount(), 4, kWaitMs);
        QVERIFY(!widget.isLoading());

        struct Expected { const char* type; const char* status; int code; QColor color; };
        // In the order of the manifest's files, as the loop uses the row number as index. Type 4
        // is unknown to the window and gives an empty type text, but the row itself is kept.
        const Expected expected[] = {
            {"device package", "status_unload", 1, QColor(224, 58, 60)},
            {"config package", "status_newest", 2, QColor(130, 192, 47)},
            {"resource package", "status_needupdate", 3, QColor(185, 119, 33)},
            {"", "status_updating", 4, QColor(255, 0, 0)},
        };
        QStandardItemModel* model = widget.packageModel();
        for (int row = 0; row < 4; ++row) {
            QCOMPARE(model->item(row, 2)->text(), QString::fromLatin1(expected[row].type));
            QCOMPARE(model->item(row, 3)->text(), QString::fromLatin1(expected[row].status));
            // The number is checked as well as the text, so the role and the displayed status
            // cannot drift apart.
            QCOMPARE(model->item(row, 3)->data(kStatusRole).toInt(), expected[row].code);
            QCOMPARE(model->item(row, 3)->foreground().color(), expected[row].color);
            QCOMPARE(model->item(row, 0)->data(Qt::UserRole).toBool(), false);
        }
        // The expected text is made in local time like the cell's, so the test does not depend on
        // the machine's time zone.
        QCOMPARE(model->item(0, 5)->text(),
                 QDateTime::fromSecsSinceEpoch(86400).toString(QStringLiteral("yyyy-MM-dd hh:mm")));
        QCOMPARE(model->item(3, 7)->text(), QStringLiteral("d"));
        // The 7 comes from supportnum, and the 3 below counts b, c and d, the rows with isinstall.
        QCOMPARE(widget.allLabel()->text(), QStringLiteral("sum of packages:7"));
        QCOMPARE(widget.installedLabel()->text(), QStringLiteral("package installed:3"));
        // The package being updated now starts a batch display: buttons stay disabled.
        QCOMPARE(widget.resultLabel()->text(), QStringLiteral("1/1   downloading  pkg d"));
        QVERIFY(!widget.updateButton()->isEnabled());

        // A later configuration refreshes the existing row in place and keeps its update time.
        const QString updateTime = model->item(0, 6)->text();
        // Code 3 brings a configuration for packages already listed. The row is found by its
        // rbcode, so renaming "a" must not add a fifth row. The new update time is sent to prove
        // it is not taken over. The first argument is an arbitrary name, and the message is
        // handled all the same.
        widget.ReceiveMessageFromPackageManger(
            QStringLiteral("any"),
            {message({{QStringLiteral("code"), 3},
                      {QStringLiteral("data"),
                       QJsonObject{{QStringLiteral("files"),
                                    QJsonArray{QJsonObject{{QStringLiteral("rbcode"), QStringLiteral("a")},
                                                           {QStringLiteral("name"), QStringLiteral("renamed")},
                                                           {QStringLiteral("isinstall"), true},
                                                           {QStringLiteral("updatetime"), 999999}}}}}}})});
        QCOMPARE(model->rowCount(), 4);
        QCOMPARE(widget.packages().size(), 4);
        QCOMPARE(model->item(0, 1)->text(), QStringLiteral("renamed"));
        // The message sets isinstall without isnewer false, so "a" goes from unload to newest and
        // the installed count below rises from 3 to 4.
        QCOMPARE(model->item(0, 3)->text(), QStringLiteral("status_newest"));
        QCOMPARE(model->item(0, 6)->text(), updateTime);
        QCOMPARE(widget.installedLabel()->text(), QStringLiteral("package installed:4"));
    }

    // The first load's outcomes over time, with short intervals.
    void firstLoadOutcome_data()
    {
        // Each row gives the service folder, what the manifest request is answered with, and the
        // final text and colour. A status of 0 is no HTTP status: it makes the server drop the
        // connection, and the manifest bytes are then unused.
        QTest::addColumn<QString>("service");
        QTest::addColumn<QByteArray>("manifest");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("red");
        QTest::newRow("no keeper") << "without" << QByteArray("{}") << 200 << "load packwell fail!" << true;
        QTest::newRow("no answer") << "with" << QByteArray(R"({"silent":true})") << 200
                                   << "apphelper server can't serceive data from app client!" << true;
        // The answer is held back 400 ms, longer than either interval of 250 and 300 ms set in the
        // test, and must still end as a normal success.
        QTest::newRow("late answer") << "with" << QByteArray(R"({"lateMs":400,"files":[]})") << 200
                                     << "load data success!" << false;
        // The keeper's failures outlast the time-out.
        QTest::newRow("not json") << "with" << QByteArray("not json") << 200 << "load data failed!" << true;
        QTest::newRow("http error") << "with" << QByteArray("gone") << 404 << "load data failed!" << true;
        QTest::newRow("no connection") << "with" << QByteArray() << 0 << "load config fail by network error!" << true;
    }
    void firstLoadOutcome()
    {
        QFETCH(QString, service);
        QFETCH(QByteArray, manifest);
        QFETCH(int, status);
        QFETCH(QString, text);
        QFETCH(bool, red);
        if (status == 0)
            server_.route("/manifest", HttpResponse::drop());
        else
            server_.route("/manifest", HttpResponse::json(manifest, status));
        // Set before the window exists, so that its first request already runs with the short
        // intervals.
        PackagesManagerWidget::setRequestIntervalsForTest(250, 300);
        useService(service);
        int configCalls = 0;
        // Counts the requests for the configuration as they leave the client, whatever becomes of
        // them; other calls add 0. The full name with plugin and method is compared.
        ProcessManager::SetOutgoingHookForTest([&configCalls](const QString& name, const QVariantList&) {
            configCalls += name == QLatin1String("plugin.Packwell.getPackagesConfigInfo");
        });
        PackagesManagerWidget widget;
        widget.show();
        widget.startRequestPackageInfo();
        // Loading must be over and the buttons back before the text is looked at.
        QTRY_VERIFY_WITH_TIMEOUT(!widget.isLoading() && widget.updateButton()->isEnabled(), kWaitMs);
        // Polled instead of compared once: a failure reported by the keeper can come after the
        // time-out has already ended the loading and set its own text, which this one then
        // replaces.
        QTRY_COMPARE_WITH_TIMEOUT(widget.resultLabel()->text(), text, kWaitMs);
        QCOMPARE(widget.resultLabel()->styleSheet().contains(QLatin1String("red")), red);
        QVERIFY(widget.unloadButton()->isEnabled());
        ProcessManager::SetOutgoingHookForTest(nullptr);
        // The retry timer gave up within its bound: at most the first request and two re-sends.
        QVERIFY2(configCalls >= 1 && configCalls <= 3, qPrintable(QString::number(configCalls)));
    }

    // Notifications that carry nothing usable leave the window as it was.
    void ignoresMalformed_data()
    {
        // Each row is one complete response list, from an empty one to text that is valid JSON but
        // lacks something the window needs.
        QTest::addColumn<QVariantList>("response");
        QTest::newRow("empty") << QVariantList();
        QTest::newRow("file paths") << QVariantList{QStringLiteral("/x/libtestecho.so")};
        QTest::newRow("array") << QVariantList{QStringLiteral("[1,2]")};
        QTest::newRow("no code") << QVariantList{QStringLiteral(R"({"data":{}})")};
        QTest::newRow("unknown code") << QVariantList{QStringLiteral(R"({"code":99,"data":{}})")};
        QTest::newRow("load without data") << QVariantList{QStringLiteral(R"({"code":1})")};
        // The explicit length of 21 is needed, as a plain C string would end at the zero: 10 bytes
        // for the first object, 1 for the zero and 10 for the second.
        QTest::newRow("bytes after zero") << QVariantList{QByteArray("{\"code\":1}\0{\"code\":2}", 21)};
    }
    void ignoresMalformed()
    {
        QFETCH(QVariantList, response);
        // With no service to be reached, the message below is the one input that could change the
        // window.
        noService();
        PackagesManagerWidget widget;
        // A text the window does not produce itself, so that any reaction to the message would
        // show.
        widget.setResultInfo(QStringLiteral("unchanged"));
        widget.ReceiveMessageFromPackageManger(QStringLiteral("packwell-notify"), response);
        QCOMPARE(widget.resultLabel()->text(), QStringLiteral("unchanged"));
        QCOMPARE(widget.packageModel()->rowCount(), 0);
        QVERIFY(!widget.updateButton()->isEnabled());
    }

    // A network error keeps its text on screen and enables the buttons; a later load still lands.
    void netErrorStaysVisible()
    {
        noService();
        PackagesManagerWidget widget;
        widget.show();
        // Code 9 is the network error and needs no data member.
        widget.ReceiveMessageFromPackageManger(QString(), {message({{QStringLiteral("code"), 9}})});
        QCOMPARE(widget.resultLabel()->text(), QStringLiteral("load config fail by network error!"));
        QVERIFY(widget.resultLabel()->isVisible());
        QVERIFY(widget.updateButton()->isEnabled());
        // The data is present but is a number, not an object. That counts as a load with no
        // packages, unlike code 1 without data, which ignoresMalformed expects to be ignored.
        widget.ReceiveMessageFromPackageManger(
            QString(), {message({{QStringLiteral("code"), 1}, {QStringLiteral("data"), QJsonValue(5)}})});
        QCOMPARE(widget.resultLabel()->text(), QStringLiteral("load data success!"));
        QCOMPARE(widget.installedLabel()->text(), QStringLiteral("package installed:0"));
    }

    // Two packages, one whose download does not match its digest; then the good one is unloaded.
    void installsAndUnloads()
    {
        // The good package comes first, so the batch goes on to the second and ends with the
        // failure.
        writeManifest(QJsonObject{{QStringLiteral("files"),
                                   QJsonArray{offered(QStringLiteral("good"), "good bytes", true),
                                              offered(QStringLiteral("bad"), "bad bytes", false)}}});
        useService(QStringLiteral("with"));
        PackagesManagerWidget widget;
        widget.show();
        widget.startRequestPackageInfo();
        // The buttons are disabled while loading, so an enabled button means the list has arrived.
        QTRY_VERIFY_WITH_TIMEOUT(widget.updateButton()->isEnabled(), kWaitMs);
        QCOMPARE(widget.packageModel()->rowCount(), 2);
        check(widget, 0);
        check(widget, 1);
        QCOMPARE(widget.selectedLabel()->text(), QStringLiteral("selected packages:2"));

        widget.updateButton()->click();
        // The first text of a batch and the updating status are set within the click. The
        // comparison is exact, spaces included: this text has four after the counter, the later
        // progress texts three.
        QCOMPARE(widget.resultLabel()->text(), QStringLiteral("1/2    downloading  pkg good"));
        QCOMPARE(widget.packageModel()->item(0, 3)->text(), QStringLiteral("status_updating"));
        QVERIFY(!widget.updateButton()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(widget.updateButton()->isEnabled(), kWaitMs);
        // The failure ends the batch and keeps its red text; the good package is in the store.
        QCOMPARE(widget.resultLabel()->text(), QStringLiteral("2/2  pkg bad  is invalid,install failed!"));
        QVERIFY(widget.resultLabel()->styleSheet().contains(QLatin1String("red")));
        QCOMPARE(widget.invalidLabel()->text(), QStringLiteral("package invalid:1"));
        QVERIFY(!widget.progressBar()->isVisible());
        // The row is polled separately, because its final status may arrive after the batch has
        // ended and enabled the buttons.
        QTRY_COMPARE_WITH_TIMEOUT(widget.packageModel()->item(0, 3)->text(), QStringLiteral("status_newest"), kWaitMs);
        QCOMPARE(widget.packageModel()->item(1, 3)->text(), QStringLiteral("status_unload"));
        QCOMPARE(widget.installedLabel()->text(), QStringLiteral("package installed:1"));
        // Reads the file itself, so that the window's report is not the only evidence that the
        // download reached the store.
        QFile good(stored(QStringLiteral("good")));
        QVERIFY(good.open(QIODevice::ReadOnly));
        QCOMPARE(good.readAll(), QByteArray("good bytes"));
        QVERIFY(!QFile::exists(stored(QStringLiteral("bad"))));

        // Both are still checked: only the installed one is unloaded.
        widget.unloadButton()->click();
        // The bad package was not installed and drops out of the unload batch, so the counter runs
        // to 1 although two rows are checked.
        QCOMPARE(widget.resultLabel()->text(), QStringLiteral("1/1    unloading...  pkg good"));
        QTRY_VERIFY_WITH_TIMEOUT(widget.unloadButton()->isEnabled(), kWaitMs);
        QCOMPARE(widget.resultLabel()->text(), QStringLiteral("1/1   unload success  pkg good"));
        QVERIFY(!widget.statusFrame()->isVisible());
        QCOMPARE(widget.packageModel()->item(0, 3)->text(), QStringLiteral("status_unload"));
        // The file is deleted outside this process, so its absence is waited for.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(stored(QStringLiteral("good"))), kWaitMs);
        QCOMPARE(widget.installedLabel()->text(), QStringLiteral("package installed:0"));
    }

    // The keeper starts a forced update by itself right after the list.
    void forcedBatch()
    {
        // The force flag in the manifest is the only trigger; the test neither checks a row nor
        // clicks a button.
        writeManifest(QJsonObject{{QStringLiteral("files"),
                                   QJsonArray{offered(QStringLiteral("forced"), "forced bytes", true,
                                                      {{QStringLiteral("force"), true}})}}});
        useService(QStringLiteral("with"));
        PackagesManagerWidget widget;
        widget.show();
        widget.startRequestPackageInfo();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(stored(QStringLiteral("forced"))), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(widget.resultLabel()->text(), QStringLiteral("1/1   download success  pkg forced"),
                                  kWaitMs);
        QVERIFY(widget.updateButton()->isEnabled());
        QVERIFY(!widget.statusFrame()->isVisible());
        QCOMPARE(widget.packageModel()->item(0, 3)->text(), QStringLiteral("status_newest"));
    }

    // Two warnings during a batch give one box at its end, with the text of the warning.
    void warnsOncePerBatch()
    {
        const QJsonObject warn{{QStringLiteral("warn"), true}};
        writeManifest(QJsonObject{{QStringLiteral("files"),
                                   QJsonArray{offered(QStringLiteral("w1"), "one", true, warn),
                                              offered(QStringLiteral("w2"), "two", true, warn)}}});
        useService(QStringLiteral("with"));
        PackagesManagerWidget widget;
        widget.show();
        widget.startRequestPackageInfo();
        QTRY_VERIFY_WITH_TIMEOUT(widget.updateButton()->isEnabled(), kWaitMs);
        check(widget, 0);
        check(widget, 1);
        QStringList boxes;
        QTimer closer;
        // A message box shown modally runs its own event loop and would hold up the test. The
        // timer still fires in that loop, notes the text and accepts the box, so one box gives one
        // entry in the list.
        connect(&closer, &QTimer::timeout, [&boxes] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                boxes << box->text();
                box->accept();
            }
        });
        // Has to run before the click, as the box may open at any time after it.
        closer.start(10);
        widget.updateButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!boxes.isEmpty(), kWaitMs);
        QCOMPARE(widget.resultLabel()->text(), QStringLiteral("2/2   download success  pkg w2"));
        QTRY_COMPARE_WITH_TIMEOUT(widget.packageModel()->item(1, 3)->text(), QStringLiteral("status_newest"), kWaitMs);
        // Comparing the whole list checks the number as well as the text: one box for each warned
        // package would give two entries.
        QCOMPARE(boxes, QStringList{QStringLiteral(
                            "package files will be install into the bin directory,that is dangerous! are you sure?")});
    }

    // A result for a package outside the running batch updates that package's row; the batch's
    // text, bar, failure count and buttons stay, and the batch still ends with its own package.
    void outsideBatchKeepsBatch_data()
    {
        QTest::addColumn<bool>("unload");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("status"); // of the outside package's row afterwards
        // Both packages start as needing an update. A failed or occupied operation therefore
        // leaves status_needupdate, while a finished one must change the row.
        const QString newest = QStringLiteral("status_newest");
        const QString needUpdate = QStringLiteral("status_needupdate");
        const QString notInstalled = QStringLiteral("status_unload");
        QTest::newRow("installed") << false << 4 << newest;
        QTest::newRow("invalid") << false << 5 << notInstalled;
        QTest::newRow("download failed") << false << 10 << needUpdate;
        QTest::newRow("occupied installing") << false << 11 << needUpdate;
        QTest::newRow("up to date") << false << 14 << newest;
        QTest::newRow("unloaded") << true << 7 << notInstalled;
        QTest::newRow("unload failed") << true << 8 << needUpdate;
        QTest::newRow("occupied unloading") << true << 12 << needUpdate;
    }
    void outsideBatchKeepsBatch()
    {
        QFETCH(bool, unload);
        QFETCH(int, code);
        QFETCH(QString, status);
        noService();
        PackagesManagerWidget widget;
        widget.show();
        const QJsonObject needsUpdate{{QStringLiteral("isinstall"), true}, {QStringLiteral("isnewer"), false}};
        widget.loadConfigInfoSuccess(QJsonObject{
            {QStringLiteral("files"), QJsonArray{package(QStringLiteral("a"), 1, needsUpdate),
                                                 package(QStringLiteral("b"), 1, needsUpdate)}}});
        // Two ways into a running batch for package "a": the unload button, or code 13, with which
        // the keeper announces an update it has started itself.
        if (unload) {
            check(widget, 0);
            widget.unloadButton()->click();
        } else {
            widget.ReceiveMessageFromPackageManger(QString(),
                                                   {message({{QStringLiteral("code"), 13}, {QStringLiteral("data"), QStringLiteral("a")}})});
        }
        // Without a service the unload call is answered -1 at once; its batch list stays.
        const QString started = widget.resultLabel()->text();
        QCOMPARE(started, unload ? QStringLiteral("load packwell fail!") : QStringLiteral("1/1    downloading  pkg a"));
        const bool buttons = widget.updateButton()->isEnabled();
        // After the failed unload call the buttons are enabled again; in the update batch they are
        // disabled. The message for "b" must leave either state alone, so the value is kept for
        // comparison.
        QCOMPARE(buttons, unload);

        // Code 4 carries an object with the rbcode, the other codes the bare rbcode as a string.
        const QJsonValue outside = code == 4 ? QJsonValue(QJsonObject{{QStringLiteral("rbcode"), QStringLiteral("b")}})
                                             : QJsonValue(QStringLiteral("b"));
        widget.ReceiveMessageFromPackageManger(QString(), {message({{QStringLiteral("code"), code}, {QStringLiteral("data"), outside}})});
        QCOMPARE(widget.packageModel()->item(1, 3)->text(), status);
        QCOMPARE(widget.resultLabel()->text(), started);
        // None of the batch's own packages is done yet, so a bar that moved would mean that "b"
        // was counted.
        QCOMPARE(widget.progressBar()->value(), 0);
        QVERIFY(widget.progressBar()->isVisible());
        QCOMPARE(widget.updateButton()->isEnabled(), buttons);
        QCOMPARE(widget.invalidLabel()->text(), QStringLiteral("package invalid:0"));
        QCOMPARE(widget.failedCount(), 0);
        if (!unload)
            QCOMPARE(widget.batch(), QStringList{QStringLiteral("a")});

        // The batch's own package still ends it.
        const QJsonValue own = unload ? QJsonValue(QStringLiteral("a"))
                                      : QJsonValue(QJsonObject{{QStringLiteral("rbcode"), QStringLiteral("a")}});
        // The matching success code, 7 for unloading or 4 for installing, now names "a". As the
        // batch has one package, the bar goes from 0 straight to 100.
        widget.ReceiveMessageFromPackageManger(QString(),
                                               {message({{QStringLiteral("code"), unload ? 7 : 4}, {QStringLiteral("data"), own}})});
        QCOMPARE(widget.resultLabel()->text(),
                 unload ? QStringLiteral("1/1   unload success  pkg a") : QStringLiteral("1/1   download success  pkg a"));
        QCOMPARE(widget.progressBar()->value(), 100);
        QVERIFY(widget.updateButton()->isEnabled());
    }

    // A keeper that stops reporting mid-batch: after the silence bound the batch ends red and both
    // buttons work again; a result that does come restarts the bound.
    void silentBatchEnds()
    {
        writeManifest(QJsonObject{{QStringLiteral("files"),
                                   QJsonArray{offered(QStringLiteral("s1"), "one", true),
                                              offered(QStringLiteral("s2"), "two", true)}}});
        // The first download takes a while, the second never comes. The first result must come well
        // inside the silence bound even on a loaded machine.
        HttpResponse slow = HttpResponse::text("one", 200, "application/octet-stream");
        slow.delayMs = 600;
        // Both routes are set after writeManifest, because offered() has already given these paths
        // an immediate answer that they must replace.
        server_.route("/files/s1.bin", slow);
        server_.route("/files/s2.bin", HttpResponse::stall());
        useService(QStringLiteral("with"));
        // Long enough for the 600 ms download to finish within it, short enough to wait out in a
        // test.
        PackagesManagerWidget::setBatchSilenceForTest(2000);
        PackagesManagerWidget widget;
        widget.show();
        widget.startRequestPackageInfo();
        QTRY_VERIFY_WITH_TIMEOUT(widget.updateButton()->isEnabled(), kWaitMs);
        check(widget, 0);
        check(widget, 1);
        QElapsedTimer clock;
        clock.start();
        widget.updateButton()->click();
        QVERIFY(!widget.updateButton()->isEnabled());
        // The counter moves to 2/2 when the result for s1 has been handled, which is the moment
        // the silence bound starts again.
        QTRY_COMPARE_WITH_TIMEOUT(widget.resultLabel()->text(), QStringLiteral("2/2   downloading  pkg s2"), kWaitMs);
        const qint64 firstResult = clock.elapsed();
        QVERIFY(!widget.updateButton()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(widget.updateButton()->isEnabled(), kWaitMs);
        // Counted from the first package's result, not from the start of the batch (that would end it
        // 600 ms sooner); the result is seen up to a poll late.
        QVERIFY2(clock.elapsed() >= firstResult + 1700, qPrintable(QString::number(clock.elapsed() - firstResult)));
        QVERIFY(widget.unloadButton()->isEnabled());
        QCOMPARE(widget.resultLabel()->text(), QStringLiteral("apphelper server can't serceive data from app client!"));
        QVERIFY(widget.resultLabel()->styleSheet().contains(QLatin1String("red")));
        // Ending the batch on silence must not undo the package that was already installed.
        QCOMPARE(widget.packageModel()->item(0, 3)->text(), QStringLiteral("status_newest"));
    }

    // A batch of three whose second download hangs, read back from grabs: check images unchecked
    // and checked (rows and header), the first package done in green, the two others installing in
    // red (a selected row too, on white), the progress text and a bar a third full.
    void grabMidBatch()
    {
        // g4 is installed and newest from the start, so it can be checked but has nothing to
        // update.
        writeManifest(QJsonObject{{QStringLiteral("files"),
                                   QJsonArray{offered(QStringLiteral("g1"), "one", true),
                                              offered(QStringLiteral("g2"), "two", true),
                                              offered(QStringLiteral("g3"), "three", true),
                                              offered(QStringLiteral("g4"), "four", true,
                                                      {{QStringLiteral("isinstall"), true}})}}});
        // Comes after writeManifest, since offered() sets a working route for the same path. The
        // hanging download holds the batch at its second package, so the grab shows a steady
        // state.
        server_.route("/files/g2.bin", HttpResponse::stall());
        useService(QStringLiteral("with"));
        PackagesManagerWidget widget;
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        widget.startRequestPackageInfo();
        QTRY_VERIFY_WITH_TIMEOUT(widget.updateButton()->isEnabled(), kWaitMs);
        QCOMPARE(widget.packageModel()->rowCount(), 4);
        TableViewHeader* header = widget.header();
        // Clicks and pixel counts need a real rectangle, and the header may not have one right
        // after the window appears.
        QTRY_VERIFY_WITH_TIMEOUT(!header->checkBoxRect().isEmpty(), 5000);

        QImage shot = grab(widget, QStringLiteral("loaded"));
        // Before anything is checked each row must show grey and no blue at all, so that blue in
        // the second grab can be put down to the check state.
        for (int row = 0; row < 4; ++row) {
            QVERIFY2(countPixels(shot, cellRect(widget, row, 0), isGrey) > 20, qPrintable(QString::number(row)));
            QCOMPARE(countPixels(shot, cellRect(widget, row, 0), isBlue), 0);
        }
        QVERIFY(countPixels(shot, headerBox(widget), isGrey) > 20);

        // The header box checks every row; the installed, newest package stays out of the batch.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, header->checkBoxRect().center());
        QVERIFY(header->isChecked());
        widget.updateButton()->click();
        // The batch keeps the order of the rows, which is why g1 is the finished package and g2
        // the hanging one.
        QCOMPARE(widget.batch(), (QStringList{QStringLiteral("g1"), QStringLiteral("g2"), QStringLiteral("g3")}));
        QTRY_COMPARE_WITH_TIMEOUT(widget.resultLabel()->text(), QStringLiteral("2/3   downloading  pkg g2"), kWaitMs);
        // One package of three is done: 100 / 3 without its fraction.
        QCOMPARE(widget.progressBar()->value(), 33);
        QVERIFY(widget.progressBar()->isVisible() && widget.statusFrame()->isVisible());
        QVERIFY(!widget.updateButton()->isEnabled() && !widget.unloadButton()->isEnabled());
        // Selects a row that is being updated, so that the grab shows whether the selection would
        // paint over its background or its status colour.
        widget.tableView()->selectRow(1);

        shot = grab(widget, QStringLiteral("mid-batch"));
        // All four rows, g4 included: the header checks what is shown, and leaving the batch does
        // not untick a row.
        for (int row = 0; row < 4; ++row)
            QVERIFY2(countPixels(shot, cellRect(widget, row, 0), isBlue) > 100, qPrintable(QString::number(row)));
        QVERIFY(countPixels(shot, headerBox(widget), isBlue) > 100);
        QVERIFY(countPixels(shot, cellRect(widget, 0, 3), isGreen) > 5);
        QCOMPARE(countPixels(shot, cellRect(widget, 0, 3), isRed), 0);
        // Rows 1 and 2 are g2, which hangs, and g3, which waits; both count as updating. Row 3 is
        // g4 and stays out of this check.
        for (int row : {1, 2})
            QVERIFY2(countPixels(shot, cellRect(widget, row, 3), isRed) > 5, qPrintable(QString::number(row)));
        // Three pixels in from the corner is cell background, clear of the text. White there means
        // the selected row has no highlight.
        QCOMPARE(shot.pixelColor(cellRect(widget, 1, 3).topLeft() + QPoint(3, 3)), QColor(Qt::white));
        // The left end of the bar is drawn as done, its right end is not.
        const QRect bar(widget.progressBar()->mapTo(&widget, QPoint(0, 0)), widget.progressBar()->size());
        const int y = bar.center().y();
        // With the bar a third full, 1/6 of the width lies in the done part and 5/6 in the rest.
        // In a bar 300 pixels wide that is 50 and about 250, with the border near 99.
        QVERIFY(shot.pixelColor(bar.left() + bar.width() / 6, y) != shot.pixelColor(bar.right() - bar.width() / 6, y));
        // 1/6 and 1/4 both lie below a third, so the two points must have the same fill; a
        // difference would mean that one of them hit something else.
        QCOMPARE(shot.pixelColor(bar.left() + bar.width() / 6, y), shot.pixelColor(bar.left() + bar.width() / 4, y));
        // The progress text is on screen in black.
        const QRect label(widget.resultLabel()->mapTo(&widget, QPoint(0, 0)), widget.resultLabel()->size());
        // value() is the largest of the three channels, so below 60 all of them are dark; red text
        // would not pass.
        QVERIFY(countPixels(shot, label, [](const QColor& c) { return c.value() < 60; }) > 30);
    }

private:
    void noService()
    {
        // Any running service is released before the path changes, so that the next use cannot go
        // on with the old process.
        ProcessManager::release();
        ProcessManager::SetServiceProgramForTest(dir_.filePath(QStringLiteral("no-such-service")));
    }
    void useService(const QString& sub)
    {
        ProcessManager::release();
        ProcessManager::SetServiceProgramForTest(dir_.filePath(sub + QStringLiteral("/KorvantaHelperService")));
        // Asks for the process at once, so a service that is not available shows up here and not
        // as a time-out later.
        QVERIFY(ProcessManager::instance()->process());
    }
    // Replaces the manifest answer of the previous test; it must be called before the window sends
    // its request.
    void writeManifest(const QJsonObject& o) { server_.route("/manifest", HttpResponse::json(QJsonDocument(o).toJson())); }
    // A package whose file the server offers; a wrong digest stands for a damaged download.
    QJsonObject offered(const QString& rbcode, const QByteArray& body, bool goodDigest, const QJsonObject& flags = {})
    {
        const QByteArray path = "/files/" + rbcode.toLatin1() + ".bin";
        server_.route(path, HttpResponse::text(body, 200, "application/octet-stream"));
        // The wrong digest is a genuine SHA-256 of other bytes (the body with an "x" added), so it
        // is well-formed and can fail only in the comparison with the download.
        const QByteArray digest =
            QCryptographicHash::hash(goodDigest ? body : body + "x", QCryptographicHash::Sha256).toHex();
        // The type is fixed at 3, which is enough here, as the download tests do not look at the
        // type.
        QJsonObject o = package(rbcode, 3, flags);
        o.insert(QStringLiteral("url"), server_.url(QString::fromLatin1(path)));
        o.insert(QStringLiteral("sha256"), QString::fromLatin1(digest));
        // The name the file gets in the store; stored() builds its path from the same pattern, so
        // the two must change together.
        o.insert(QStringLiteral("file"), rbcode + QStringLiteral(".bin"));
        return o;
    }
    QString stored(const QString& rbcode) const { return store_ + QLatin1Char('/') + rbcode + QStringLiteral(".bin"); }
    // Checks a row without the mouse. Setting the flag changes the box's state in the model, and
    // onSelectPackage tells the window about it, which the tests then see in the selected count.
    static void check(PackagesManagerWidget& widget, int row)
    {
        widget.packageModel()->item(row, 0)->setData(true, Qt::UserRole);
        widget.onSelectPackage(row, true);
    }

    // Removed with everything in it when the test object is destroyed. Members are destroyed in
    // reverse order, so the server goes before the folder.
    QTemporaryDir dir_;
    TestHttpServer server_;
    // Set in initTestCase and passed to the keeper through the environment, so both sides mean the
    // same folder.
    QString store_;
};

// With the widgets module in use this creates a QApplication, which the windows need. The moc
// include after it is required because the class with Q_OBJECT is defined in a source file.
QTEST_MAIN(TestPackagesLoad)
#include "tst_packagesload.moc"
