// The package window in Chinese and in English, from the compiled translations the browser builds
// in: every filter item reads like the cells it is meant to match, so the type and status filters
// find their rows in both languages, and the window's own texts are the translated ones.
#include "PackagesManagerWidget.h"

#include <QComboBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTranslator>
#include <QtTest>

namespace {
// Feeds a four-package list to the package window and checks what it shows under a Chinese and
// then an English translation. Each test function runs once per row of its data function: it loads
// that language into the shared translator_, installs it, and only then builds the window, so that
// the window's texts are looked up in the right language. The helpers supply the JSON list and
// read back which rows a filter left visible. cleanup() takes the translator out again before the
// next run.
QJsonObject package(const QString& rbcode, int type, const QJsonObject& flags = {})
{
    QJsonObject o{{QStringLiteral("rbcode"), rbcode}, {QStringLiteral("name"), QStringLiteral("pkg ") + rbcode},
                  {QStringLiteral("type"), type}};
    // Flags go in after the three base keys, and insert() replaces an existing key, so a flag
    // named "type" would win over the type argument.
    for (auto it = flags.begin(); it != flags.end(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

// Row a: device, not installed; b: config, newest; c: resource, needs an update; d: device, updating.
void load(PackagesManagerWidget& widget)
{
    const QJsonValue yes(true);
    // The flags alone decide the expected status: none gives "Absent" (a), isinstall gives
    // "Latest" (b), isinstall with isnewer false gives "Old" (c), and updatenow gives "Updating"
    // (d). Two packages carry isinstall, hence "Installed: 2" in windowTexts. Changing a package
    // here means changing the expected rows and counters below.
    widget.loadConfigInfoSuccess(QJsonObject{
        {QStringLiteral("supportnum"), 4},
        {QStringLiteral("files"),
         QJsonArray{package(QStringLiteral("a"), 1), package(QStringLiteral("b"), 2, {{QStringLiteral("isinstall"), yes}}),
                    package(QStringLiteral("c"), 3, {{QStringLiteral("isinstall"), yes}, {QStringLiteral("isnewer"), false}}),
                    package(QStringLiteral("d"), 1, {{QStringLiteral("updatenow"), yes}})}}});
}

// Joins the codes of the rows the filters left visible, in model order, so rows a and d give "ad"
// and no visible row gives an empty string. Filtering hides rows in the view and leaves the model
// whole, which is why the loop runs over the full row count.
QString visibleRows(PackagesManagerWidget& widget)
{
    QString codes;
    for (int row = 0; row < widget.packageModel()->rowCount(); ++row) {
        if (!widget.tableView()->isRowHidden(row))
            codes += widget.packageModel()->item(row, 7)->text();
    }
    return codes;
}
} // namespace

class TestPackagesTexts : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after each data row, even one that failed halfway. The window is local to
    // the test function and is already destroyed by then.
    void cleanup() { QCoreApplication::removeTranslator(&translator_); }

    void filtersMatchTheirCells_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("types");    // the type items after "All"
        // Listed in the order of rows a to d as well as of the filter items, because the test uses
        // one index for both.
        QTest::addColumn<QStringList>("statuses"); // the status items after "All"
        QTest::newRow("zh_CN") << "zh_CN"
                               << QStringList{QStringLiteral("外设资源包"), QStringLiteral("配置资源包"),
                                              QStringLiteral("通用资源包")}
                               << QStringList{QStringLiteral("未安装"), QStringLiteral("最新版本"),
                                              QStringLiteral("需要更新"), QStringLiteral("正在更新")};
        QTest::newRow("en") << "en"
                            << QStringList{QStringLiteral("Device"), QStringLiteral("Config"), QStringLiteral("Resource")}
                            << QStringList{QStringLiteral("Absent"), QStringLiteral("Latest"), QStringLiteral("Old"),
                                           QStringLiteral("Updating")};
    }
    void filtersMatchTheirCells()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, types);
        QFETCH(QStringList, statuses);
        QVERIFY(translator_.load(QStringLiteral(":/translations/korvanta_%1.qm").arg(language)));
        // Must come before the window is constructed: a text fetched through tr() is resolved at
        // the moment of the call.
        QCoreApplication::installTranslator(&translator_);
        PackagesManagerWidget widget;
        load(widget);
        widget.show();
        QStandardItemModel* model = widget.packageModel();

        // Each item is the wording of its cells; choosing it shows exactly those rows.
        const QString typeRows[] = {QStringLiteral("ad"), QStringLiteral("b"), QStringLiteral("c")};
        for (int i = 0; i < 3; ++i) {
            // Item 0 is "All", so the expected wording at index i belongs to item i + 1.
            QCOMPARE(widget.typeFilter()->itemText(i + 1), types.at(i));
            widget.typeFilter()->setCurrentIndex(i + 1);
            QCOMPARE(visibleRows(widget), typeRows[i]);
            // Hidden rows are skipped because their cells carry the wording of other types.
            for (int row = 0; row < model->rowCount(); ++row) {
                if (!widget.tableView()->isRowHidden(row))
                    QCOMPARE(model->item(row, 2)->text(), types.at(i));
            }
        }
        // Back to "All" first: with "Resource" still chosen, only row c could pass, and the status
        // "Absent" would show nothing instead of "a".
        widget.typeFilter()->setCurrentIndex(0);
        const QString statusRows[] = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(widget.statusFilter()->itemText(i + 1), statuses.at(i));
            // Row i is the package whose status is item i + 1: row 2 is c, its cell reads "Old",
            // and so does item 3.
            QCOMPARE(model->item(i, 3)->text(), statuses.at(i));
            widget.statusFilter()->setCurrentIndex(i + 1);
            QCOMPARE(visibleRows(widget), statusRows[i]);
        }
        // Both filters at once: a device package that is being updated.
        widget.typeFilter()->setCurrentIndex(1);
        // The status filter still stands at "Updating" from the last pass of the loop. The type
        // alone would show "ad", and the status narrows it to "d".
        QCOMPARE(visibleRows(widget), QStringLiteral("d"));
        widget.statusFilter()->setCurrentIndex(0);
        widget.typeFilter()->setCurrentIndex(0);
        QCOMPARE(visibleRows(widget), QStringLiteral("abcd"));
    }

    // The window's own texts: no placeholder of the form is left on screen in either language.
    void windowTexts_data()
    {
        QTest::addColumn<QString>("language");
        // One flat list of 18 texts, compared by position with the list windowTexts() collects, so
        // an entry added or moved here needs the same change there.
        QTest::addColumn<QStringList>("texts");
        // title, type label, status label, search, update, unload, "All", headers 1-6, then the
        // counters and the progress text after a load with one package to update now
        QTest::newRow("zh_CN") << "zh_CN"
                               << QStringList{QStringLiteral("资源管理"), QStringLiteral("类型"), QStringLiteral("状态"),
                                              QStringLiteral("搜索"), QStringLiteral("更新"), QStringLiteral("卸载"),
                                              QStringLiteral("所有"), QStringLiteral("名称"), QStringLiteral("类型"),
                                              QStringLiteral("状态"), QStringLiteral("版本"), QStringLiteral("创建时间"),
                                              QStringLiteral("更新时间"), QStringLiteral("已选中：0"),
                                              QStringLiteral("安装失败：0"), QStringLiteral("安装成功：2"),
                                              QStringLiteral("资源包总数：4"),
                                              QStringLiteral("1/1   正在下载   pkg d")};
        // The comparison is exact, spaces included: the English progress text has three spaces
        // before "downloading" and two after it, while the Chinese one has three on both sides.
        QTest::newRow("en") << "en"
                            << QStringList{QStringLiteral("Resource packages"), QStringLiteral("Type"),
                                           QStringLiteral("Status"), QStringLiteral("Search"), QStringLiteral("Update"),
                                           QStringLiteral("Unload"), QStringLiteral("All"), QStringLiteral("Name"),
                                           QStringLiteral("Type"), QStringLiteral("Status"), QStringLiteral("Version"),
                                           QStringLiteral("Created"), QStringLiteral("Updated"),
                                           QStringLiteral("Selected: 0"), QStringLiteral("Failed: 0"),
                                           QStringLiteral("Installed: 2"), QStringLiteral("Packages: 4"),
                                           QStringLiteral("1/1   downloading  pkg d")};
    }
    void windowTexts()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, texts);
        QVERIFY(translator_.load(QStringLiteral(":/translations/korvanta_%1.qm").arg(language)));
        QCoreApplication::installTranslator(&translator_);
        PackagesManagerWidget widget;
        // Has to precede the reading of the texts, since the counters and the progress line
        // describe the loaded packages.
        load(widget);
        // The two labels are found by object name, so these names must stay in step with the form.
        QStringList shown{widget.windowTitle(),
                          widget.findChild<QLabel*>(QStringLiteral("pm_package_type"))->text(),
                          widget.findChild<QLabel*>(QStringLiteral("pm_package_status"))->text(),
                          widget.searchButton()->text(),
                          widget.updateButton()->text(),
                          widget.unloadButton()->text(),
                          widget.typeFilter()->itemText(0)};
        // Starts at 1 and stops at 6: column 0 and the code column 7 are not among the expected
        // headers.
        for (int column = 1; column <= 6; ++column)
            shown << widget.packageModel()->headerData(column, Qt::Horizontal).toString();
        shown << widget.selectedLabel()->text() << widget.invalidLabel()->text() << widget.installedLabel()->text()
              << widget.allLabel()->text() << widget.resultLabel()->text();
        QCOMPARE(shown, texts);
        QCOMPARE(widget.statusFilter()->itemText(0), widget.typeFilter()->itemText(0));
        // The window's icon is the program's.
        const QImage icon = widget.windowIcon().pixmap(64, 64).toImage().convertToFormat(QImage::Format_ARGB32);
        // Read from the source tree at run time. Both images are brought to the same format so
        // that the comparison is about pixels and not about how each was stored.
        const QImage program = QImage(QStringLiteral(KORVANTA_SOURCE_DIR "/App/ui/resources/imgs/app_icons/icon_64x64.png"))
                                   .convertToFormat(QImage::Format_ARGB32);
        // Two null images compare equal, so without this check an unreadable file and a window
        // without an icon would pass together.
        QVERIFY(!program.isNull());
        QCOMPARE(icon, program);

        // KV_PACKAGES_GRAB_DIR keeps a picture of the window in the language to look at.
        const QByteArray dir = qgetenv("KV_PACKAGES_GRAB_DIR");
        // An unset variable and an empty one both skip the picture, leaving the window unshown in
        // this test.
        if (!dir.isEmpty()) {
            widget.show();
            QVERIFY(QTest::qWaitForWindowExposed(&widget));
            // The language is part of the file name, so the two data rows do not overwrite each
            // other's picture.
            widget.grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("packages-%1.png").arg(language)));
        }
    }

private:
    // A member because the application keeps only a pointer to it, and cleanup() has to reach the
    // same object. Each load() replaces the previous language's contents.
    QTranslator translator_;
};

// Supplies the main() that creates the application object before the tests run, which both widgets
// and installTranslator() need.
QTEST_MAIN(TestPackagesTexts)
#include "tst_packagestexts.moc"
