// The panes' tree search: a row shows when its text holds the search text (case-sensitive) or when
// a row below it shows; a folder that fits shows none of its children for that alone.
#include "MulSortFilterProxyModel.h"

#include <QAbstractItemModelTester>
#include <QStandardItemModel>
#include <QtTest>

namespace {

// Folders "Work" (links "abc news", "Mail") and "Home" (folder "Deep" with link "ABC"), and a link
// "plain" at the top.
void fill(QStandardItemModel& model)
{
    auto* work = new QStandardItem(QStringLiteral("Work"));
    work->appendRow(new QStandardItem(QStringLiteral("abc news")));
    work->appendRow(new QStandardItem(QStringLiteral("Mail")));
    auto* home = new QStandardItem(QStringLiteral("Home"));
    auto* deep = new QStandardItem(QStringLiteral("Deep"));
    deep->appendRow(new QStandardItem(QStringLiteral("ABC")));
    home->appendRow(deep);
    model.appendRow(work);
    model.appendRow(home);
    model.appendRow(new QStandardItem(QStringLiteral("plain")));
}

// The visible rows, depth first, each as its path of names.
void collect(const QAbstractItemModel& model, const QModelIndex& parent, const QString& prefix,
             QStringList& out)
{
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        const QString path = prefix + index.data().toString();
        out << path;
        collect(model, index, path + QLatin1Char('/'), out);
    }
}

} // namespace

class TestMulSortFilterProxyModel : public QObject {
    Q_OBJECT
private slots:
    void visibleRows_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("visible");
        QTest::newRow("empty shows all")
            << QString() << QStringList{"Work", "Work/abc news", "Work/Mail", "Home", "Home/Deep",
                                        "Home/Deep/ABC", "plain"};
        QTest::newRow("lower case") << "abc" << QStringList{"Work", "Work/abc news"};
        QTest::newRow("upper case, two levels down") << "ABC" << QStringList{"Home", "Home/Deep", "Home/Deep/ABC"};
        QTest::newRow("folder fits, children do not") << "Work" << QStringList{"Work"};
        QTest::newRow("nothing fits") << "zzz" << QStringList{};
        QTest::newRow("top-level link") << "lai" << QStringList{"plain"};
    }
    void visibleRows()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, visible);
        QStandardItemModel model;
        fill(model);
        MulSortFilterProxyModel proxy;
        QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        proxy.setSourceModel(&model);
        proxy.setFilterFixedString(text);
        QStringList rows;
        collect(proxy, QModelIndex(), QString(), rows);
        QCOMPARE(rows, visible);
    }

    // A row added below a hidden folder that fits the search makes the folder show.
    void rowAddedLater()
    {
        QStandardItemModel model;
        fill(model);
        MulSortFilterProxyModel proxy;
        proxy.setSourceModel(&model);
        proxy.setFilterFixedString(QStringLiteral("Mail"));
        QCOMPARE(proxy.rowCount(), 1);
        model.item(1)->appendRow(new QStandardItem(QStringLiteral("Mailbox")));
        QStringList rows;
        collect(proxy, QModelIndex(), QString(), rows);
        QCOMPARE(rows, (QStringList{"Work", "Work/Mail", "Home", "Home/Mailbox"}));
    }
};

QTEST_GUILESS_MAIN(TestMulSortFilterProxyModel)
#include "tst_mulsortfilterproxymodel.moc"
