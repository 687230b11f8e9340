// The package window's load and reload of a large package list against the same eight columns put
// into a bare QTableView over a QStandardItemModel, both shown and painted, in the same run.
#include "BenchResult.h"
#include "PackagesManagerWidget.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QStandardItemModel>
#include <QTableView>

#include <algorithm>
#include <functional>

namespace {
// The same n gives the same packages in the same order, so two configs differ only in version.
// Entry 4, for example, is code4 with type 1 + 4 % 3 = 2, installed, created at 1600000004.
QJsonObject config(int n, const QString& version)
{
    QJsonArray files;
    for (int i = 0; i < n; ++i)
        files.append(QJsonObject{{QStringLiteral("rbcode"), QStringLiteral("code%1").arg(i)},
                                 {QStringLiteral("name"), QStringLiteral("package %1").arg(i)},
                                 {QStringLiteral("type"), 1 + i % 3},
                                 {QStringLiteral("version"), version},
                                 {QStringLiteral("isinstall"), i % 2 == 0},
                                 {QStringLiteral("createtime"), 1600000000.0 + i},
                                 {QStringLiteral("updatetime"), 1600000000.0 + i}});
    return QJsonObject{{QStringLiteral("supportnum"), n}, {QStringLiteral("files"), files}};
}

// Gives the texts in column order, one for each of the eight columns. The first is blank, and the
// last is the code, which the baseline view hides as column 7.
QStringList cells(const QJsonObject& o)
{
    const auto time = [](double s) {
        return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(s)).toString(QStringLiteral("yyyy-MM-dd hh:mm"));
    };
    return {QString(), o.value(QLatin1String("name")).toString(), QString::number(o.value(QLatin1String("type")).toInt()),
            o.value(QLatin1String("isinstall")).toBool() ? QStringLiteral("installed") : QStringLiteral("unload"),
            o.value(QLatin1String("version")).toString(), time(o.value(QLatin1String("createtime")).toDouble()),
            time(o.value(QLatin1String("updatetime")).toDouble()), o.value(QLatin1String("rbcode")).toString()};
}

// The baseline: rows appended on the first load, their cells set in place on the reload.
void baseLoad(QStandardItemModel& model, const QJsonObject& all)
{
    const QJsonArray files = all.value(QLatin1String("files")).toArray();
    // A filled model means a reload, which expects the same packages in the same order as the
    // first load: rows are matched by index alone, and item() gives null for a row that is not
    // there.
    const bool reload = model.rowCount() > 0;
    for (int i = 0; i < files.size(); ++i) {
        const QStringList texts = cells(files.at(i).toObject());
        if (reload) {
            for (int c = 1; c < 6; ++c)
                model.item(i, c)->setText(texts.at(c));
            continue;
        }
        QList<QStandardItem*> items;
        for (const QString& text : texts)
            items << new QStandardItem(text);
        // The model takes ownership of the items, so nothing here deletes them.
        model.appendRow(items);
    }
}

// The minimum is used because other load on the machine can only add time to a run. At least one
// run is needed, or the starting value comes back.
double bestOf(int runs, const std::function<double()>& run)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i)
        best = std::min(best, run());
    return best;
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    for (int n : {1000, 10000}) {
        const QJsonObject first = config(n, QStringLiteral("1.0"));
        const QJsonObject second = config(n, QStringLiteral("2.0"));
        // The large list is slow to load, so it gets two runs in place of five.
        const int runs = n <= 1000 ? 5 : 2;
        double oursLoad = 0, oursReload = 0, baseLoadMs = 0, baseReload = 0;
        // Each run builds a new widget, so the first load starts from an empty list. The load time
        // goes back through bestOf, and the reload time through the captured oursReload.
        oursLoad = bestOf(runs, [&] {
            PackagesManagerWidget widget;
            widget.show();
            // Showing the empty window is dealt with before the timer starts, so only the list's
            // own cost is measured.
            app.processEvents();
            QElapsedTimer t;
            t.start();
            widget.loadConfigInfoSuccess(first);
            // Inside the timed part on purpose: layout and painting are done by events that the
            // load only queues.
            app.processEvents();
            const double load = t.nsecsElapsed() / 1e6;
            t.restart();
            widget.loadConfigInfoNew(second);
            app.processEvents();
            // Zero stands for no measurement yet. Reloads of 12, 9 and 11 ms leave 12, then 9,
            // then 9.
            oursReload = oursReload == 0 ? t.nsecsElapsed() / 1e6 : std::min(oursReload, t.nsecsElapsed() / 1e6);
            return load;
        });
        baseLoadMs = bestOf(runs, [&] {
            // Declared before the view so that it is destroyed after it. A new model in each run
            // also makes baseLoad append rows the first time and rewrite them the second.
            QStandardItemModel model(0, 8);
            QTableView view;
            view.setModel(&model);
            view.hideColumn(7);
            view.resize(1000, 600);
            view.show();
            app.processEvents();
            QElapsedTimer t;
            t.start();
            baseLoad(model, first);
            app.processEvents();
            const double load = t.nsecsElapsed() / 1e6;
            t.restart();
            baseLoad(model, second);
            app.processEvents();
            baseReload = baseReload == 0 ? t.nsecsElapsed() / 1e6 : std::min(baseReload, t.nsecsElapsed() / 1e6);
            return load;
        });
        // The temporary string lives until the call has returned, so the name pointer is valid for
        // as long as PrintResult runs.
        PrintResult(qPrintable(QStringLiteral("packages_load_%1").arg(n)), oursLoad, baseLoadMs, "ms", "<=", 2);
        PrintResult(qPrintable(QStringLiteral("packages_reload_%1").arg(n)), oursReload, baseReload, "ms", "<=", 2);
    }
    return 0;
}
