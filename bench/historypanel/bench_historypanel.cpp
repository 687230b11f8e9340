// The history pane over 100 000 visits spread over a year: showing it (rebuilt, expanded and
// painted) against filling a plain QStandardItemModel with the same day and visit rows, and against
// that model in a plain tree view, expanded and painted; then one visit recorded while two windows'
// panes exist hidden against the same visit recorded with no pane. Same run, medians.
#include "BenchResult.h"
#include "BenchSupport.h"
#include "FaviconManager.h"
#include "HistoryInfo.h"
#include "HistoryManager.h"
#include "HistoryManagerThread.h"
#include "StoreFile.h"
#include "Kv_Widget_History.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QLocale>
#include <QStandardItemModel>
#include <QTimeZone>
#include <QTreeView>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace {
constexpr int kVisits = 100000;
constexpr int kSites = 400;
constexpr int kIconSites = 8;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

QString address(int i)
{
    return QStringLiteral("https://site%1.example/ward/%2?patient=%3").arg(i % kSites).arg(i % 97).arg(i);
}

// Counts the paints of a widget, so that a show is timed until its first frame.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Local wall-clock times as the pane makes them: one C library conversion per span between the
// zone's offset changes (a conversion per visit costs more than the rest of the fill). The floor
// makes its texts and icons as cheaply as the pane, so that the figure is the pane's own cost: the
// model it clears and refills behind its filter, the view's layout and the first paint.
class LocalClock {
public:
    QDateTime wallTime(const QDateTime& time)
    {
        const qint64 ms = time.toMSecsSinceEpoch();
        if (ms < from_ || ms >= to_) {
            offsetMs_ = qint64(time.toLocalTime().offsetFromUtc()) * 1000;
            const QTimeZone::OffsetData last = zone_.previousTransition(time.addMSecs(1));
            const QTimeZone::OffsetData next = zone_.nextTransition(time);
            from_ = last.atUtc.isValid() ? last.atUtc.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
            to_ = next.atUtc.isValid() ? next.atUtc.toMSecsSinceEpoch() : std::numeric_limits<qint64>::max();
        }
        return QDateTime::fromMSecsSinceEpoch(ms + offsetMs_, Qt::UTC);
    }

private:
    QTimeZone zone_ = QTimeZone::systemTimeZone();
    qint64 from_ = 0;
    qint64 to_ = 0;
    qint64 offsetMs_ = 0;
};

// "aphh:mm" written by hand, as the pane writes it.
QString clockText(const QTime& time)
{
    const int hour = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
    const QChar digits[] = {QLatin1Char(time.hour() < 12 ? 'a' : 'p'), QLatin1Char('m'),
                            QLatin1Char(char('0' + hour / 10)), QLatin1Char(char('0' + hour % 10)), QLatin1Char(':'),
                            QLatin1Char(char('0' + time.minute() / 10)), QLatin1Char(char('0' + time.minute() % 10))};
    return QString(digits, 7);
}

// The plain fill: the same rows, texts, icons and roles, straight into a QStandardItemModel.
void plainFill(QStandardItemModel& model)
{
    model.clear();
    const QDate today = QDate::currentDate();
    LocalClock clock;
    const QIcon fallback(QStringLiteral(":/Resources/imgs/default_favicon_2x.png"));
    QHash<QString, QIcon> icons;
    QHash<QString, QIcon> siteIcons;
    QHash<QDate, QStandardItem*> dayOf;
    QList<QStandardItem*> days;
    for (const HistoryInfo* record : HistoryManager::instance()->records()) {
        const QDateTime local = clock.wallTime(record->time);
        QStandardItem*& day = dayOf[local.date()];
        if (!day) {
            day = new QStandardItem(Kv_Widget_History::dayHeading(local.date(), today));
            day->setData(local.date(), Qt::UserRole + 1);
            days.append(day);
        }
        // The store asked once per site, each file looked at once, as the pane does.
        const int authority = record->address.indexOf(QLatin1String("//"));
        const int pathStart = authority < 0 ? -1 : record->address.indexOf(QLatin1Char('/'), authority + 2);
        const QString site = pathStart < 0 ? record->address : record->address.left(pathStart);
        auto bySite = siteIcons.constFind(site);
        if (bySite == siteIcons.constEnd()) {
            const QString path = FaviconManager::instance()->getFavicon(site);
            QIcon icon = fallback;
            if (!path.isEmpty()) {
                auto it = icons.constFind(path);
                if (it == icons.constEnd())
                    it = icons.insert(path, QFileInfo(path).isFile() ? QIcon(path) : fallback);
                icon = it.value();
            }
            bySite = siteIcons.insert(site, icon);
        }
        const QIcon icon = bySite.value();
        auto* title = new QStandardItem(icon, record->title);
        title->setData(record->address, Qt::UserRole);
        auto* time = new QStandardItem(clockText(local.time()));
        time->setData(record->address, Qt::UserRole);
        day->appendRow({title, time});
    }
    for (QStandardItem* day : days)
        model.appendRow({day, new QStandardItem()});
}

ino_t inodeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kvbenchhistorypanel"));

    // A year of visits, newest first, the newest one three hours old (so that a new visit folds
    // into none), and icon files for a few sites.
    const QString historyPath = HistoryManager::instance()->filePath();
    HistoryManager::release();
    QDir().mkpath(QFileInfo(historyPath).absolutePath());
    const qint64 newest = QDateTime::currentSecsSinceEpoch() - 3 * 3600;
    const qint64 step = 365LL * 86400 / kVisits;
    QVector<HistoryManagerThread::Entry> visits;
    visits.reserve(kVisits);
    for (int i = 0; i < kVisits; ++i)
        visits.append({address(i), QString(), newest - i * step,
                       QStringLiteral("Chart %1 of ward %2 - site %3").arg(i).arg(i % 97).arg(i % kSites)});
    StoreFile::write(historyPath, HistoryManagerThread::serialize(QStringLiteral("1.0"), visits));
    const QString iconFolder = QFileInfo(historyPath).absolutePath() + QStringLiteral("/bench-icons");
    QDir().mkpath(iconFolder);
    for (int s = 0; s < kIconSites; ++s) {
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(QColor::fromHsv(s * 40, 200, 200));
        const QString file = iconFolder + QStringLiteral("/site%1.png").arg(s);
        image.save(file);
        FaviconManager::instance()->setFavicon(address(s), file);
    }
    std::printf("history: %d visits over %lld days\n", HistoryManager::instance()->records().size(),
                (kVisits * step) / 86400 + 1);

    // Showing the pane: rebuilt in its show event, then laid out and painted.
    constexpr int kRounds = 7;
    std::vector<double> ours, fill, view;
    auto pane = std::make_unique<Kv_Widget_History>();
    pane->move(40, 40);
    PaintCounter panePaints;
    QWidget* paneViewport = pane->findChild<QTreeView*>(QStringLiteral("treeViewAll"))->viewport();
    paneViewport->installEventFilter(&panePaints);

    QStandardItemModel detached;
    QStandardItemModel plainModel;
    QTreeView plainView;
    plainView.resize(350, 600);
    plainView.move(420, 40);
    plainView.setHeaderHidden(true);
    plainView.setModel(&plainModel);
    PaintCounter viewPaints;
    plainView.viewport()->installEventFilter(&viewPaints);

    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer timer;
        const int before = panePaints.paints;
        timer.start();
        pane->show();
        kvbench::waitFor([&] { return panePaints.paints > before; }, 60000);
        ours.push_back(timer.nsecsElapsed() / 1e6);
        pane->hide();
        QCoreApplication::processEvents();

        // The rows replace the previous round's, as the pane's replace those of its last show.
        timer.start();
        plainFill(detached);
        fill.push_back(timer.nsecsElapsed() / 1e6);

        const int viewBefore = viewPaints.paints;
        timer.start();
        plainFill(plainModel);
        plainView.expandAll();
        plainView.show();
        kvbench::waitFor([&] { return viewPaints.paints > viewBefore; }, 60000);
        view.push_back(timer.nsecsElapsed() / 1e6);
        plainView.hide();
        QCoreApplication::processEvents();
    }
    std::printf("pane rows: %d days, %d visits in the first day\n", pane->itemModel()->rowCount(),
                pane->itemModel()->rowCount(pane->itemModel()->index(0, 0)));
    PrintResult("historypanel_show_100000", median(ours), median(fill), "ms", "<=", 1.5);
    // The same rows in a plain tree view, expanded and painted as the pane's are.
    PrintResult("historypanel_show_100000_vs_plain_view", median(ours), median(view), "ms", "<=", 1.5);

    // One visit recorded: the main thread's time in addHistory, each visit once the previous
    // write has landed (both sides write the same file in the same way).
    int next = 0;
    const auto recordVisit = [&] {
        const ino_t before = inodeOf(historyPath);
        const QString url = QStringLiteral("https://new.example/visit/%1").arg(next++);
        QElapsedTimer timer;
        timer.start();
        HistoryManager::instance()->addHistory(new HistoryInfo(QDateTime::currentDateTimeUtc(), QIcon(),
                                                               QStringLiteral("New visit"), url));
        const double ms = timer.nsecsElapsed() / 1e6;
        kvbench::waitFor([&] { return inodeOf(historyPath) != before; }, 60000);
        return ms;
    };
    pane.reset();
    std::vector<double> withPanes, withoutPanes;
    for (int round = 0; round < 3; ++round) {
        {
            // Two windows' panes, each opened once and closed again.
            Kv_Widget_History first, second;
            for (Kv_Widget_History* p : {&first, &second}) {
                p->show();
                QCoreApplication::processEvents();
                p->hide();
            }
            QCoreApplication::processEvents();
            for (int i = 0; i < 7; ++i)
                withPanes.push_back(recordVisit());
        }
        for (int i = 0; i < 7; ++i)
            withoutPanes.push_back(recordVisit());
    }
    // For the record: a shown pane rebuilds on each visit.
    std::vector<double> withShownPane;
    {
        Kv_Widget_History shown;
        shown.show();
        QCoreApplication::processEvents();
        for (int i = 0; i < 5; ++i)
            withShownPane.push_back(recordVisit());
    }
    std::printf("a visit with one pane shown: %.1f ms (its rebuild included)\n", median(withShownPane));
    PrintResult("historypanel_visit_two_hidden_panes", median(withPanes), median(withoutPanes), "ms", "<=", 1.2);

    HistoryManager::release();
    return 0;
}
