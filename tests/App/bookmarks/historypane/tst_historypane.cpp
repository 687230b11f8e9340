// The history pane in a window of its own under openbox, over a "history" file seeded with visits
// of today, yesterday and an older day: headings and order, the title search, what a click on a
// title or a time opens, the context menu's commands and "copy link" on the real clipboard, the
// delete button (hover, left press only, the visit the row shows, across a restart), the more menu,
// rebuilds on show and on visits, and a grab. Pointer input is real (xdotool).
#include "AllDataDelegate.h"
#include "Config.h"
#include "FaviconManager.h"
#include "HistoryInfo.h"
#include "HistoryManager.h"
#include "Kv_Popup_General.h"
#include "Kv_Widget_History.h"
#include "MulSortFilterProxyModel.h"
#include "WindowManagerFixture.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QHelpEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>
#include <QtTest>

#include <functional>
#include <memory>

using kvtest::WindowManagerFixture;

namespace {
struct Visit {
    QDateTime time;
    QString title;
    QString address;
};

const QDate kOldDay(2024, 3, 5);

// Newest first, as the store keeps them. The same address appears today and on the old day.
QList<Visit> seededVisits()
{
    const QDate today = QDate::currentDate();
    const QDate yesterday = today.addDays(-1);
    return {
        {QDateTime(today, QTime(0, 0, 30)), QStringLiteral("Alpha page"), QStringLiteral("http://alpha.test/a")},
        {QDateTime(today, QTime(0, 0, 10)), QStringLiteral("beta Page"), QStringLiteral("http://dup.test/x")},
        {QDateTime(yesterday, QTime(12, 0)), QStringLiteral("Gamma"), QStringLiteral("http://gamma.test/")},
        {QDateTime(yesterday, QTime(8, 0)), QStringLiteral("delta"), QStringLiteral("http://delta.test/")},
        {QDateTime(kOldDay, QTime(14, 7, 9)), QStringLiteral("Dup older"), QStringLiteral("http://dup.test/x")},
        {QDateTime(kOldDay, QTime(9, 0)), QStringLiteral("Epsilon"), QStringLiteral("http://Alpha.test/only-in-address")},
    };
}

QString oldHeading()
{
    return QStringLiteral("2024year3month5dayTuesday");
}

// Pairs of address and seconds: what the store holds.
QStringList storeVisits()
{
    QStringList list;
    for (const HistoryInfo* info : HistoryManager::instance()->records())
        list << info->address + QLatin1Char('@') + QString::number(info->time.toSecsSinceEpoch());
    return list;
}

QString visitKey(const Visit& v)
{
    return v.address + QLatin1Char('@') + QString::number(v.time.toSecsSinceEpoch());
}

bool moveTo(const QPoint& global)
{
    return WindowManagerFixture::xdotool({"mousemove", QString::number(global.x()), QString::number(global.y())});
}

bool clickAt(const QPoint& global, int button = 1)
{
    return moveTo(global) && WindowManagerFixture::xdotool({"click", QString::number(button)});
}

// Answers the next pop-up menu: clicks the entry with that text through the real pointer, or closes
// the menu when the text is empty. Runs from a timer, since the menu blocks in its own loop.
class MenuAnswerer : public QObject {
public:
    explicit MenuAnswerer(const QString& entry) : entry_(entry)
    {
        connect(&timer_, &QTimer::timeout, this, &MenuAnswerer::poll);
        timer_.start(10);
    }
    bool answered() const { return answered_; }
    bool clickDone() const { return !click_ || click_->state() == QProcess::NotRunning; }
    QStringList entries() const { return entries_; }
    std::function<void()> onShown; // runs while the menu is open, before it is answered

private:
    void poll()
    {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (answered_ || !menu || !menu->isVisible() || !menu->windowHandle() || !menu->windowHandle()->isExposed())
            return;
        answered_ = true;
        timer_.stop();
        if (onShown)
            onShown();
        for (QAction* action : menu->actions())
            if (action->isVisible())
                entries_ << action->text();
        QAction* target = nullptr;
        for (QAction* action : menu->actions())
            if (!entry_.isEmpty() && action->text() == entry_)
                target = action;
        if (!target) {
            menu->close();
            return;
        }
        const QPoint global = menu->mapToGlobal(menu->actionGeometry(target).center());
        click_ = new QProcess(this);
        click_->start(QStringLiteral("xdotool"), {"mousemove", QString::number(global.x()), QString::number(global.y()),
                                                  "click", "1"});
    }

    QString entry_;
    QTimer timer_;
    bool answered_ = false;
    QProcess* click_ = nullptr;
    QStringList entries_;
};

struct Pane {
    std::unique_ptr<Kv_Widget_History> widget{new Kv_Widget_History};
    template <typename T>
    T* child(const char* name) const
    {
        return widget->findChild<T*>(QLatin1String(name));
    }
    QTreeView* tree() const { return child<QTreeView>("treeViewAll"); }
    QToolButton* button(const char* name) const { return child<QToolButton>(name); }
    QWidget* page() const { return child<QStackedWidget>("stackedWidget")->currentWidget(); }
    MulSortFilterProxyModel* view() const { return widget->filterModel(); }

    void show()
    {
        widget->move(120, 80);
        widget->show();
        widget->activateWindow();
    }
    // The view's index of the visit row with that title.
    QModelIndex visit(const QString& title, int column = 0) const
    {
        for (int d = 0; d < view()->rowCount(); ++d) {
            const QModelIndex day = view()->index(d, 0);
            for (int r = 0; r < view()->rowCount(day); ++r)
                if (view()->index(r, 0, day).data().toString() == title)
                    return view()->index(r, column, day);
        }
        return QModelIndex();
    }
    QModelIndex day(int row, int column = 0) const { return view()->index(row, column); }
    QPoint globalOf(const QModelIndex& index, QPoint offsetFromLeftCentre = QPoint(-1, 0)) const
    {
        const QRect rect = tree()->visualRect(index);
        const QPoint local = offsetFromLeftCentre.x() < 0
                                 ? rect.center()
                                 : QPoint(rect.left() + offsetFromLeftCentre.x(), rect.center().y());
        return tree()->viewport()->mapToGlobal(local);
    }
    QPoint buttonCentre(const QModelIndex& timeCell) const
    {
        return tree()->viewport()->mapToGlobal(AllDataDelegate::buttonRect(tree()->visualRect(timeCell)).center());
    }
    // What the view shows: "heading: title, title" per day.
    QStringList shown() const
    {
        QStringList out;
        for (int d = 0; d < view()->rowCount(); ++d) {
            const QModelIndex day = view()->index(d, 0);
            QStringList titles;
            for (int r = 0; r < view()->rowCount(day); ++r)
                titles << view()->index(r, 0, day).data().toString();
            out << day.data().toString() + QStringLiteral(": ") + titles.join(QStringLiteral(", "));
        }
        return out;
    }
    // Whether the delete button is painted in that time cell: its fill is a plain grey, unlike the
    // white rows and the blue-tinted hover background. Read above the time text and the cross.
    bool buttonPainted(const QModelIndex& timeCell) const
    {
        const QRect square = AllDataDelegate::buttonRect(tree()->visualRect(timeCell));
        const QImage image = tree()->viewport()->grab().toImage();
        const QColor c = image.pixelColor(square.center().x(), square.top() + 2);
        return qAbs(c.red() - c.green()) < 10 && qAbs(c.green() - c.blue()) < 10 && c.red() < 225 && c.red() > 170;
    }
    // Dark (text) pixels of a time cell outside the delete button's square.
    int textPixelsBesideButton(const QModelIndex& timeCell) const
    {
        const QRect cell = tree()->visualRect(timeCell);
        const QRect square = AllDataDelegate::buttonRect(cell).adjusted(-1, -1, 1, 1);
        const QImage image = tree()->viewport()->grab().toImage();
        int dark = 0;
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x)
                if (!square.contains(x, y) && qGray(image.pixel(x, y)) < 140)
                    ++dark;
        return dark;
    }
};
} // namespace

class TestHistoryPane : public QObject {
    Q_OBJECT

private:
    QString path_;
    QTemporaryDir icons_;

    void seed(const QList<Visit>& visits)
    {
        HistoryManager::release();
        QJsonArray data;
        for (const Visit& v : visits)
            data.append(QJsonObject{{"address", v.address},
                                    {"iconName", QString()},
                                    {"time", double(v.time.toSecsSinceEpoch())},
                                    {"title", v.title}});
        QFile file(path_);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(QJsonObject{{"data", data}, {"version", "1.0"}}).toJson(QJsonDocument::Compact));
        file.close();
        HistoryManager::instance();
    }
    static void restartStore()
    {
        HistoryManager::release();
        HistoryManager::instance();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(WindowManagerFixture::windowManagerRunning());
        QCoreApplication::setApplicationName(QStringLiteral("kvhistorypane"));
        path_ = HistoryManager::instance()->filePath();
        QDir().mkpath(QFileInfo(path_).absolutePath());
        // One site with an icon file, one whose recorded icon file is gone.
        QVERIFY(icons_.isValid());
        QImage red(16, 16, QImage::Format_ARGB32);
        red.fill(Qt::red);
        QVERIFY(red.save(icons_.filePath("alpha.png")));
        FaviconManager::instance()->setFavicon(QStringLiteral("http://alpha.test/a"), icons_.filePath("alpha.png"));
        FaviconManager::instance()->setFavicon(QStringLiteral("http://gamma.test/"), icons_.filePath("gone.png"));
    }
    void init() { seed(seededVisits()); }
    void cleanup()
    {
        // Leave no pointer resting on a row for the next test.
        moveTo(QPoint(1800, 1000));
    }

#ifdef KV_ZH_CATALOGUE
    // In a Chinese interface the weekday and the time of day are Chinese too.
    void chineseHeadingsAndTimes()
    {
        QTranslator zh;
        QVERIFY(zh.load(QStringLiteral(KV_ZH_CATALOGUE)));
        QCoreApplication::installTranslator(&zh);
        {
            Pane pane;
            pane.show();
            QVERIFY(QTest::qWaitForWindowExposed(pane.widget.get()));
            QCOMPARE(pane.day(2).data().toString(), QStringLiteral("2024年3月5日星期二"));
            QCOMPARE(pane.visit("Dup older", 1).data().toString(), QStringLiteral("下午02:07"));
            QCOMPARE(pane.visit("Epsilon", 1).data().toString(), QStringLiteral("上午09:00"));
        }
        QCoreApplication::removeTranslator(&zh);
    }
#endif

    void headingsNewestFirst()
    {
        Pane pane;
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(pane.widget.get()));
        const QDate today = QDate::currentDate();
        const QDate yesterday = today.addDays(-1);
        const auto heading = [](const QString& prefix, const QDate& d) {
            return prefix + QStringLiteral("%1year%2month%3day").arg(d.year()).arg(d.month()).arg(d.day())
                   + QLocale(QLocale::English).toString(d, QStringLiteral("dddd"));
        };
        QCOMPARE(pane.shown(), (QStringList{heading("today - ", today) + ": Alpha page, beta Page",
                                            heading("yestoday - ", yesterday) + ": Gamma, delta",
                                            oldHeading() + ": Dup older, Epsilon"}));
        // Day rows keep their date; the time column reads local morning/afternoon time.
        QCOMPARE(pane.day(2).data(Kv_Widget_History::DateRole).toDate(), kOldDay);
        QCOMPARE(pane.visit("Dup older", 1).data().toString(), QStringLiteral("pm02:07"));
        QCOMPARE(pane.visit("Epsilon", 1).data().toString(), QStringLiteral("am09:00"));
        QCOMPARE(pane.visit("Gamma", 1).data(Kv_Widget_History::AddressRole).toString(),
                 QStringLiteral("http://gamma.test/"));
        QCOMPARE(pane.visit("Gamma").data(Qt::ToolTipRole).toString(), QStringLiteral("Gamma\nhttp://gamma.test/"));
        const QString longAddress = QStringLiteral("http://delta.test/") + QString(400, QLatin1Char('x'));
        // Icons: the recorded file, else the default icon (also when the file is gone).
        const QImage alpha = pane.visit("Alpha page").data(Qt::DecorationRole).value<QIcon>().pixmap(16).toImage();
        QCOMPARE(alpha.pixelColor(8, 8), QColor(Qt::red));
        const QImage fallback = QIcon(":/Resources/imgs/default_favicon_2x.png").pixmap(16).toImage();
        QVERIFY(!fallback.isNull());
        QCOMPARE(pane.visit("Gamma").data(Qt::DecorationRole).value<QIcon>().pixmap(16).toImage(), fallback);
        QCOMPARE(pane.visit("delta").data(Qt::DecorationRole).value<QIcon>().pixmap(16).toImage(), fallback);
        // Every row is 10 pixels taller than the style makes it.
        QStyleOptionViewItem option;
        option.initFrom(pane.tree());
        QStyledItemDelegate plain;
        const QModelIndex gamma = pane.visit("Gamma");
        QCOMPARE(pane.tree()->itemDelegate()->sizeHint(option, gamma).height(),
                 plain.sizeHint(option, gamma).height() + 10);

        // A long address is cut at the right in the tooltip's second line.
        seed({{QDateTime::currentDateTime(), QStringLiteral("Long"), longAddress}});
        pane.widget->loadAllHistoryData();
        const QString tip = pane.visit("Long").data(Qt::ToolTipRole).toString();
        QVERIFY(tip.startsWith(QStringLiteral("Long\nhttp://delta.test/x")));
        QVERIFY(tip.endsWith(QChar(0x2026)));
        QVERIFY(QFontMetrics(QToolTip::font()).horizontalAdvance(tip.section('\n', 1)) <= 300);

        // An empty history: no day rows.
        seed({});
        pane.widget->loadAllHistoryData();
        QCOMPARE(pane.view()->rowCount(), 0);
    }

    // The test runs in a zone with summer time (TZ, set by its CMake entry): times and days read as
    // the C library's conversion of each visit reads them, also on both sides of an offset change.
    void wallClockAcrossOffsetChanges()
    {
        QCOMPARE(QDateTime(QDate(2024, 7, 1), QTime(12, 0)).offsetFromUtc(), 7200);
        QList<Visit> visits;
        const qint64 spring = QDateTime(QDate(2024, 3, 31), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
        const qint64 autumn = QDateTime(QDate(2024, 10, 26), QTime(23, 0), Qt::UTC).toSecsSinceEpoch();
        for (qint64 start : {autumn, spring})
            for (int i = 12; i >= 0; --i)
                visits << Visit{QDateTime::fromSecsSinceEpoch(start + i * 17 * 60, Qt::UTC),
                                QStringLiteral("v%1").arg(start + i * 17 * 60), QStringLiteral("http://t.test/")};
        // And some over the year, newest first.
        for (int i = 0; i < 40; ++i)
            visits << Visit{QDateTime::fromSecsSinceEpoch(spring - 86400LL * 9 * i - 3671 * i, Qt::UTC),
                            QStringLiteral("y%1").arg(i), QStringLiteral("http://y.test/")};
        seed(visits);
        Pane pane;
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(pane.widget.get()));
        int checked = 0;
        for (const Visit& v : visits) {
            const QModelIndex time = pane.visit(v.title, 1);
            QVERIFY2(time.isValid(), qPrintable(v.title));
            const QDateTime local = v.time.toLocalTime();
            QCOMPARE(time.data().toString(), local.toString(QStringLiteral("aphh:mm")));
            QCOMPARE(time.parent().data(Kv_Widget_History::DateRole).toDate(), local.date());
            ++checked;
        }
        QCOMPARE(checked, visits.size());
    }

    void searchesTitlesOnly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("title") << "Alpha" << QStringList{"today: Alpha page"};
        QTest::newRow("case-sensitive") << "page" << QStringList{"today: Alpha page"};
        QTest::newRow("other case") << "Page" << QStringList{"today: beta Page"};
        QTest::newRow("address only") << "alpha.test" << QStringList{};
        QTest::newRow("address only, other case") << "Alpha.test" << QStringList{};
        QTest::newRow("a heading") << "2024" << QStringList{"old: "};
        QTest::newRow("two days") << "ta" << QStringList{"today: beta Page", "yesterday: delta"};
    }
    void searchesTitlesOnly()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, shown);
        Pane pane;
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(pane.widget.get()));
        QToolButton* search = pane.button("buttonSearch");
        QToolButton* back = pane.button("buttonSearchBack");
        auto* edit = pane.child<QLineEdit>("lineEditSearch");
        QVERIFY(clickAt(search->mapToGlobal(search->rect().center())));
        QTRY_COMPARE(pane.page()->objectName(), QStringLiteral("pageSearch"));
        QTRY_VERIFY(edit->isVisible());
        // The field has the keyboard: what the user types next is the search.
        QTRY_VERIFY(edit->hasFocus());
        QTest::keyClicks(edit, text);
        QStringList named = pane.shown();
        for (QString& line : named) {
            if (line.startsWith(QStringLiteral("today - ")))
                line = QStringLiteral("today") + line.mid(line.indexOf(':'));
            else if (line.startsWith(QStringLiteral("yestoday - ")))
                line = QStringLiteral("yesterday") + line.mid(line.indexOf(':'));
            else if (line.startsWith(oldHeading()))
                line = QStringLiteral("old") + line.mid(line.indexOf(':'));
        }
        QCOMPARE(named, shown);
        // Shown records are expanded.
        for (int d = 0; d < pane.view()->rowCount(); ++d)
            if (pane.view()->rowCount(pane.day(d)) > 0)
                QVERIFY(pane.tree()->isExpanded(pane.day(d)));

        // Leaving the search shows everything again; the text stays in the box.
        QVERIFY(clickAt(back->mapToGlobal(back->rect().center())));
        QTRY_COMPARE(pane.page()->objectName(), QStringLiteral("pageGeneral"));
        QCOMPARE(pane.shown().size(), 3);
        QCOMPARE(edit->text(), text);
        QVERIFY(pane.tree()->isExpanded(pane.day(2)));
        // Coming back searches for that text again.
        QTRY_VERIFY(search->isVisible());
        QVERIFY(clickAt(search->mapToGlobal(search->rect().center())));
        QTRY_COMPARE(pane.page()->objectName(), QStringLiteral("pageSearch"));
        QCOMPARE(pane.shown().size(), shown.size());
    }

    void titleClickOpensTimeClickDoesNot()
    {
        Pane pane;
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(pane.widget.get()));
        QSignalSpy commands(pane.widget.get(), &Kv_Widget_History::cmdTriggered);
        QSignalSpy clicks(pane.tree(), &QTreeView::clicked);

        // The time, beside the delete button: a click, but nothing opens and nothing is deleted.
        QVERIFY(clickAt(pane.globalOf(pane.visit("Gamma", 1), QPoint(4, 0))));
        QTRY_COMPARE(clicks.count(), 1);
        // A day row.
        QVERIFY(clickAt(pane.globalOf(pane.day(1))));
        QTRY_COMPARE(clicks.count(), 2);
        QCOMPARE(commands.count(), 0);
        QVERIFY(pane.visit("Gamma").isValid());

        QVERIFY(clickAt(pane.globalOf(pane.visit("Gamma"))));
        QTRY_COMPARE(commands.count(), 1);
        QCOMPARE(commands.at(0).at(0).toInt(), int(HisWidgetCmd_Open));
        QCOMPARE(commands.at(0).at(1).toString(), QStringLiteral("http://gamma.test/"));
        QVERIFY(!commands.at(0).at(2).isValid());
        QCOMPARE(storeVisits().size(), 6);
    }

    void contextMenuCommands_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("command"); // -1: none
        QTest::addColumn<bool>("onTime");  // opened over the time cell rather than the title
        QTest::newRow("new page") << "open in new page " << int(HisWidgetCmd_OpenInNewPage) << false;
        QTest::newRow("new window") << "open in new window" << int(HisWidgetCmd_OpenInNewWindow) << true;
        QTest::newRow("in-private") << "open in inprivate" << int(HisWidgetCmd_OpenInInprivate) << false;
        QTest::newRow("copy link") << "copy link" << -1 << true;
        QTest::newRow("delete") << "delete" << -1 << false;
    }
    void contextMenuCommands()
    {
        QFETCH(QString, entry);
        QFETCH(int, command);
        QFETCH(bool, onTime);
        QApplication::clipboard()->setText(QStringLiteral("before"), QClipboard::Clipboard);
        Pane pane;
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(pane.widget.get()));
        QSignalSpy commands(pane.widget.get(), &Kv_Widget_History::cmdTriggered);
        const QList<Visit> visits = seededVisits();
        const QModelIndex target = pane.visit("Dup older", onTime ? 1 : 0);
        const QPoint at = onTime ? pane.globalOf(target, QPoint(4, 0)) : pane.globalOf(target);

        MenuAnswerer answerer(entry);
        QVERIFY(clickAt(at, 3));
        QTRY_VERIFY(answerer.answered());
        QTRY_VERIFY(answerer.clickDone());
        QCOMPARE(answerer.entries(), (QStringList{"open in new page ", "open in new window", "open in inprivate",
                                                   QString(), "copy link", "delete"}));
        QTRY_VERIFY(!QApplication::activePopupWidget());

        if (command >= 0) {
            QTRY_COMPARE(commands.count(), 1);
            QCOMPARE(commands.at(0).at(0).toInt(), command);
            QCOMPARE(commands.at(0).at(1).toString(), QStringLiteral("http://dup.test/x"));
        } else {
            QCOMPARE(commands.count(), 0);
        }
        if (entry == QLatin1String("copy link")) {
            QProcess xclip;
            xclip.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-o"});
            // This process owns the clipboard: its loop must turn while xclip asks.
            QTRY_VERIFY_WITH_TIMEOUT(xclip.state() == QProcess::NotRunning, 10000);
            QCOMPARE(QString::fromUtf8(xclip.readAllStandardOutput()), QStringLiteral("http://dup.test/x"));
        }
        if (entry == QLatin1String("delete")) {
            // That visit goes, the newer one of the same address stays, also after a restart.
            QVERIFY(!pane.visit("Dup older").isValid());
            QVERIFY(pane.visit("beta Page").isValid());
            QStringList expected;
            for (const Visit& v : visits)
                if (v.title != QLatin1String("Dup older"))
                    expected << visitKey(v);
            QCOMPARE(storeVisits(), expected);
            restartStore();
            QCOMPARE(storeVisits(), expected);
        } else {
            QCOMPARE(storeVisits().size(), 6);
        }

        // Neither empty space nor a day row opens the menu.
        for (const QPoint& point : {pane.globalOf(pane.day(0)), pane.tree()->viewport()->mapToGlobal(QPoint(100, 500))}) {
            QSignalSpy requests(pane.tree(), &QWidget::customContextMenuRequested);
            QVERIFY(clickAt(point, 3));
            QTRY_COMPARE(requests.count(), 1);
            QVERIFY(!QApplication::activePopupWidget());
        }
    }

    // As the tab widget shows it: inside its pop-up, which hides when another window takes the focus.
    void contextMenuInsideThePopUp()
    {
        Kv_Popup_General popup;
        Pane pane;
        popup.addPanel(pane.widget.get());
        popup.resize(368, 609);
        popup.move(200, 60);
        popup.show();
        QVERIFY(QTest::qWaitForWindowExposed(&popup));
        QTRY_VERIFY(pane.visit("Gamma").isValid());
        QSignalSpy commands(pane.widget.get(), &Kv_Widget_History::cmdTriggered);
        MenuAnswerer answerer(QStringLiteral("open in new window"));
        bool shownWithMenu = false;
        answerer.onShown = [&] { shownWithMenu = popup.isVisible(); };
        QVERIFY(clickAt(pane.globalOf(pane.visit("Gamma")), 3));
        QTRY_VERIFY(answerer.answered());
        QTRY_VERIFY(answerer.clickDone());
        QTRY_COMPARE(commands.count(), 1);
        QCOMPARE(commands.at(0).at(0).toInt(), int(HisWidgetCmd_OpenInNewWindow));
        QCOMPARE(commands.at(0).at(1).toString(), QStringLiteral("http://gamma.test/"));
        // The pop-up stays open while its menu runs and after it.
        QVERIFY(shownWithMenu);
        QVERIFY(popup.isVisible());
        // The more menu, likewise.
        MenuAnswerer more{QString()};
        bool shownWithMore = false;
        more.onShown = [&] { shownWithMore = popup.isVisible(); };
        QToolButton* moreButton = pane.button("buttonMore");
        QVERIFY(clickAt(moreButton->mapToGlobal(moreButton->rect().center())));
        QTRY_VERIFY(more.answered());
        QTRY_VERIFY(!QApplication::activePopupWidget());
        QVERIFY(shownWithMore);
        QVERIFY(popup.isVisible());
        // The pop-up owns the pane now.
        pane.widget.release();
    }

    void deleteButtonOnHoveredVisitRowsAndLeftPress()
    {
        Pane pane;
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(pane.widget.get()));
        auto* delegate = qobject_cast<AllDataDelegate*>(pane.tree()->itemDelegate());
        QVERIFY(delegate);
        QSignalSpy closes(delegate, &AllDataDelegate::itemCloseClicked);

        // Resting on a visit row (its title) shows the button in its time cell only.
        QVERIFY(!pane.buttonPainted(pane.visit("Gamma", 1)));
        QVERIFY(moveTo(pane.globalOf(pane.visit("Gamma"))));
        QTRY_VERIFY(pane.buttonPainted(pane.visit("Gamma", 1)));
        QVERIFY(!pane.buttonPainted(pane.visit("delta", 1)));
        // The button takes the time's place: no part of the time shows beside it.
        QCOMPARE(pane.textPixelsBesideButton(pane.visit("Gamma", 1)), 0);
        QVERIFY(pane.textPixelsBesideButton(pane.visit("delta", 1)) > 0);
        // A hovered day row shows none, and the visit row no longer does.
        QVERIFY(moveTo(pane.globalOf(pane.day(1, 1))));
        QTRY_VERIFY(!pane.buttonPainted(pane.visit("Gamma", 1)));
        QVERIFY(!pane.buttonPainted(pane.day(1, 1)));

        // The tooltips: "remove" on the button, the title and address on the title.
        const auto tipAt = [&](const QModelIndex& index, const QPoint& local) {
            QStyleOptionViewItem option;
            option.initFrom(pane.tree()->viewport());
            option.rect = pane.tree()->visualRect(index);
            QHelpEvent help(QEvent::ToolTip, local, pane.tree()->viewport()->mapToGlobal(local));
            QToolTip::hideText();
            delegate->helpEvent(&help, pane.tree(), option, index);
            return QToolTip::text();
        };
        const QModelIndex gammaTime = pane.visit("Gamma", 1);
        QCOMPARE(tipAt(gammaTime, AllDataDelegate::buttonRect(pane.tree()->visualRect(gammaTime)).center()),
                 QStringLiteral("remove"));
        QCOMPARE(tipAt(pane.visit("Gamma"), pane.tree()->visualRect(pane.visit("Gamma")).center()),
                 QStringLiteral("Gamma\nhttp://gamma.test/"));
        QVERIFY(tipAt(pane.day(1, 1), AllDataDelegate::buttonRect(pane.tree()->visualRect(pane.day(1, 1))).center())
                != QLatin1String("remove"));
        QToolTip::hideText();

        // A right press on the button opens the context menu and deletes nothing.
        MenuAnswerer closer{QString()};
        QVERIFY(clickAt(pane.buttonCentre(pane.visit("Gamma", 1)), 3));
        QTRY_VERIFY(closer.answered());
        QTRY_VERIFY(!QApplication::activePopupWidget());
        // A left press beside the square, still in the time cell.
        const QRect square = AllDataDelegate::buttonRect(pane.tree()->visualRect(pane.visit("Gamma", 1)));
        QSignalSpy clicks(pane.tree(), &QTreeView::clicked);
        QVERIFY(clickAt(pane.tree()->viewport()->mapToGlobal(QPoint(square.left() - 3, square.center().y()))));
        QTRY_COMPARE(clicks.count(), 1);
        // A press on a day row's time cell where the button would be.
        QVERIFY(clickAt(pane.buttonCentre(pane.day(1, 1))));
        QTRY_COMPARE(clicks.count(), 2);
        QCOMPARE(closes.count(), 0);
        QCOMPARE(storeVisits().size(), 6);

        // A left press on the button deletes that visit; the next row, moved up under the
        // pointer, is left alone by the same press.
        QVERIFY(clickAt(pane.buttonCentre(pane.visit("Gamma", 1))));
        QTRY_COMPARE(closes.count(), 1);
        QVERIFY(!pane.visit("Gamma").isValid());
        QVERIFY(pane.visit("delta").isValid());
        QCOMPARE(storeVisits().size(), 5);
        QVERIFY(!storeVisits().contains(visitKey(seededVisits().at(2))));
        QCOMPARE(closes.count(), 1);
    }

    void deletingTheOlderOfOneAddressKeepsTheNewer()
    {
        const QList<Visit> visits = seededVisits();
        {
            Pane pane;
            pane.show();
            QVERIFY(QTest::qWaitForWindowExposed(pane.widget.get()));
            QVERIFY(moveTo(pane.globalOf(pane.visit("Dup older"))));
            QVERIFY(clickAt(pane.buttonCentre(pane.visit("Dup older", 1))));
            QTRY_VERIFY(!pane.visit("Dup older").isValid());
            // The last visit of a day goes too, pressed at once where the deleted row was (a double
            // click for the toolkit); its day row stays until the next rebuild.
            QVERIFY(clickAt(pane.buttonCentre(pane.visit("Epsilon", 1))));
            QTRY_VERIFY(!pane.visit("Epsilon").isValid());
            QCOMPARE(pane.shown().last(), oldHeading() + QStringLiteral(": "));
        }
        const QStringList kept{visitKey(visits.at(0)), visitKey(visits.at(1)), visitKey(visits.at(2)),
                               visitKey(visits.at(3))};
        QCOMPARE(storeVisits(), kept);
        restartStore();
        QCOMPARE(storeVisits(), kept);
        Pane again;
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(again.widget.get()));
        QCOMPARE(again.shown().size(), 2);
        QVERIFY(again.shown().first().endsWith(QStringLiteral(": Alpha page, beta Page")));
    }

    // The header's icons, all shared with the other panes, come from the resources the pane registers.
    void headerIconsDraw()
    {
        Pane pane;
        int buttons = 0;
        for (QToolButton* button : pane.widget->findChildren<QToolButton*>(QRegularExpression("^button"))) {
            QVERIFY2(!button->icon().pixmap(24, 24).isNull(), qPrintable(button->objectName()));
            ++buttons;
        }
        QCOMPARE(buttons, 4);
    }

    void moreMenu()
    {
        Config::setShowHistoryButton(true);
        Pane pane;
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(pane.widget.get()));
        QMenu* more = pane.widget->moreMenu();
        QStringList texts;
        QAction* clear = nullptr;
        QAction* showButton = nullptr;
        for (QAction* action : more->actions()) {
            if (action->isVisible())
                texts << action->text();
            if (action->text() == QLatin1String("clear all histories"))
                clear = action;
            if (action->text() == QLatin1String("show history button"))
                showButton = action;
        }
        QCOMPARE(texts, (QStringList{"clear all histories", "show history button"}));
        QVERIFY(showButton->isCheckable() && showButton->isChecked());

        // The button shows the menu at once; its entry toggles the setting.
        MenuAnswerer answerer(QStringLiteral("show history button"));
        QToolButton* moreButton = pane.button("buttonMore");
        QVERIFY(clickAt(moreButton->mapToGlobal(moreButton->rect().center())));
        QTRY_VERIFY(answerer.answered());
        QTRY_VERIFY(answerer.clickDone());
        QTRY_VERIFY(!Config::getShowHistoryButton());
        QVERIFY(!showButton->isChecked());
        // A change made elsewhere moves the check mark too.
        Config::setShowHistoryButton(true);
        QVERIFY(showButton->isChecked());
        pane.widget->hide();
        showButton->setChecked(false);
        pane.widget->show();
        QVERIFY(showButton->isChecked());

        QVERIFY(QFile::exists(path_));
        clear->trigger();
        QVERIFY(!QFile::exists(path_));
        QCOMPARE(pane.view()->rowCount(), 0);
        QVERIFY(HistoryManager::instance()->records().isEmpty());
        restartStore();
        QVERIFY(HistoryManager::instance()->records().isEmpty());
    }

    void rebuildsWhenShownAndOnVisits()
    {
        Pane shown;
        Pane hidden;
        shown.show();
        QVERIFY(QTest::qWaitForWindowExposed(shown.widget.get()));
        hidden.widget->show();
        QVERIFY(QTest::qWaitForWindowExposed(hidden.widget.get()));
        hidden.widget->hide();
        HistoryManager::instance()->addHistory(
            new HistoryInfo(QDateTime::currentDateTimeUtc(), QIcon(), QStringLiteral("Fresh"), QStringLiteral("http://fresh.test/")));
        QVERIFY(shown.visit("Fresh").isValid());
        QCOMPARE(shown.day(0).data(Kv_Widget_History::DateRole).toDate(), QDate::currentDate());
        // The hidden pane catches up when it is shown again.
        QVERIFY(!hidden.visit("Fresh").isValid());
        hidden.widget->show();
        QVERIFY(hidden.visit("Fresh").isValid());
        QCOMPARE(hidden.shown(), shown.shown());
    }

    void grabOfThePane()
    {
        Pane pane;
        pane.widget->setPinMode(1);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(pane.widget.get()));
        QCOMPARE(pane.button("buttonPinOrClose")->toolTip(), QStringLiteral("close history"));
        QVERIFY(moveTo(pane.globalOf(pane.visit("beta Page"))));
        QTRY_VERIFY(pane.buttonPainted(pane.visit("beta Page", 1)));
        const QString folder = QDir::homePath() + QStringLiteral("/grabs");
        QDir().mkpath(folder);
        QVERIFY(pane.widget->grab().save(folder + QStringLiteral("/historypane.png")));
    }
};

QTEST_MAIN(TestHistoryPane)
#include "tst_historypane.moc"
