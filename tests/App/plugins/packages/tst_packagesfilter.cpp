// The package window's type, status and name filters, the select-all state they report, the keypad
// Enter key and the name tool tip, on rows loaded the way the keeper's code 1 delivers them.
#include "PackagesManagerWidget.h"

#include <QComboBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QToolTip>
#include <QtTest>

namespace {
QJsonObject package(const QString& rbcode, const QString& name, int type, const QJsonObject& flags = {})
{
    QJsonObject o{{QStringLiteral("rbcode"), rbcode}, {QStringLiteral("name"), name},
                  {QStringLiteral("type"), type}, {QStringLiteral("version"), QStringLiteral("1.0")}};
    for (auto it = flags.begin(); it != flags.end(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

// a: device, unload; b: config, newest; c: resource, needs an update; d: unknown type, updating.
void load(PackagesManagerWidget& widget)
{
    const QJsonValue yes(true);
    widget.loadConfigInfoSuccess(QJsonObject{
        {QStringLiteral("supportnum"), 4},
        {QStringLiteral("files"),
         QJsonArray{package(QStringLiteral("a"), QStringLiteral("alpha pump"), 1),
                    package(QStringLiteral("b"), QStringLiteral("beta Pump"), 2, {{QStringLiteral("isinstall"), yes}}),
                    package(QStringLiteral("c"), QStringLiteral("gamma"), 3,
                            {{QStringLiteral("isinstall"), yes}, {QStringLiteral("isnewer"), false}}),
                    package(QStringLiteral("d"), QStringLiteral("alpha x"), 4, {{QStringLiteral("updatenow"), yes}})}}});
}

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

class TestPackagesFilter : public QObject {
    Q_OBJECT

private slots:
    // Each input is changed the way a user changes it; the last change filters on all three.
    void filters_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("find");
        QTest::addColumn<QString>("visible");
        QTest::newRow("nothing chosen") << 0 << 0 << QString() << "abcd";
        QTest::newRow("device") << 1 << 0 << QString() << "a";
        QTest::newRow("config") << 2 << 0 << QString() << "b";
        QTest::newRow("resource, unknown type left out") << 3 << 0 << QString() << "c";
        QTest::newRow("unload") << 0 << 1 << QString() << "a";
        QTest::newRow("newest") << 0 << 2 << QString() << "b";
        QTest::newRow("needs update") << 0 << 3 << QString() << "c";
        QTest::newRow("updating") << 0 << 4 << QString() << "d";
        QTest::newRow("name") << 0 << 0 << QStringLiteral("alpha") << "ad";
        QTest::newRow("name is case-sensitive") << 0 << 0 << QStringLiteral("pump") << "a";
        QTest::newRow("name and type") << 1 << 0 << QStringLiteral("alpha") << "a";
        QTest::newRow("type and status disagree") << 1 << 2 << QString() << "";
        QTest::newRow("name nowhere") << 0 << 0 << QStringLiteral("zeta") << "";
    }
    void filters()
    {
        QFETCH(int, type);
        QFETCH(int, status);
        QFETCH(QString, find);
        QFETCH(QString, visible);
        PackagesManagerWidget widget;
        load(widget);
        widget.show();
        QTest::keyClicks(widget.findEdit(), find);
        widget.typeFilter()->setCurrentIndex(type);
        widget.statusFilter()->setCurrentIndex(status);
        QCOMPARE(visibleRows(widget), visible);

        // Back to "All" through the boxes and the search button shows every row again.
        widget.findEdit()->clear();
        widget.typeFilter()->setCurrentIndex(0);
        widget.statusFilter()->setCurrentIndex(0);
        QTest::mouseClick(widget.searchButton(), Qt::LeftButton);
        QCOMPARE(visibleRows(widget), QStringLiteral("abcd"));
    }

    // Every filter change reports whether all visible rows are checked; no visible row is "not all".
    void reportsSelectAllState()
    {
        PackagesManagerWidget widget;
        QSignalSpy state(&widget, &PackagesManagerWidget::clickedModelIndex);
        widget.updateSelectAllState();
        QCOMPARE(state.takeLast().at(0).toBool(), false);

        load(widget);
        widget.packageModel()->item(0, 0)->setData(true, Qt::UserRole);
        state.clear();
        widget.typeFilter()->setCurrentIndex(1);
        QCOMPARE(state.takeLast().at(0).toBool(), true);
        widget.typeFilter()->setCurrentIndex(0);
        QCOMPARE(state.takeLast().at(0).toBool(), false);
        QTest::keyClicks(widget.findEdit(), QStringLiteral("zeta"));
        QCOMPARE(state.takeLast().at(0).toBool(), false);
    }

    // Keypad Enter narrows the shown rows by the name and brings back none; Return does nothing.
    void enterNarrowsByName()
    {
        PackagesManagerWidget widget;
        load(widget);
        widget.show();
        widget.statusFilter()->setCurrentIndex(1); // a only
        widget.findEdit()->setText(QStringLiteral("beta"));
        QTest::keyClick(&widget, Qt::Key_Return);
        QCOMPARE(visibleRows(widget), QStringLiteral("a"));
        QTest::keyClick(&widget, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(visibleRows(widget), QString());

        widget.findEdit()->clear();
        widget.statusFilter()->setCurrentIndex(0);
        QCOMPARE(visibleRows(widget), QStringLiteral("abcd"));
        widget.findEdit()->setText(QStringLiteral("alpha"));
        QTest::keyClick(&widget, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(visibleRows(widget), QStringLiteral("ad"));
    }

    // Resting on a name shows it in full; other columns show nothing.
    void nameToolTip()
    {
        PackagesManagerWidget widget;
        load(widget);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        QToolTip::hideText();
        widget.showToolTip(widget.packageModel()->index(1, 4));
        QVERIFY(!QToolTip::isVisible());
        widget.showToolTip(QModelIndex());
        QVERIFY(!QToolTip::isVisible());
        widget.showToolTip(widget.packageModel()->index(1, 1));
        QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible(), 5000);
        QCOMPARE(QToolTip::text(), QStringLiteral("beta Pump"));
    }
};

QTEST_MAIN(TestPackagesFilter)
#include "tst_packagesfilter.moc"
