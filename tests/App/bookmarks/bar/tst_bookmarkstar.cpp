// The star of a real browser window on a real page from the local server: pressed, it bookmarks
// the page in Bookmark.json, fills the star, opens its pop-up and puts the page with its favicon on
// the bookmark bar; a picture of the window with a folder menu open. And the bar in App mode, which
// leaves its visibility to the window.
#include "BookmarkManager.h"
#include "BookmarkMenu.h"
#include "CCefManager.h"
#include "Config.h"
#include "FaviconManager.h"
#include "Kv_Control_BkmkBar.h"
#include "Kv_Control_NaviBar.h"
#include "Kv_Popup_Addbkmk.h"
#include "Kv_Widget_AppSettings.h"
#include "Kv_Widget_TabWidget.h"
#include "MainContextImpl.h"
#include "MainWindow.h"
#include "ZNApplication.h"
#include "Page.h"
#include "PageServices.h"
#include "RootWindowManagerImpl.h"
#include "TestHttpServer.h"
#include "WindowManagerFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

using kvtest::HttpResponse;

namespace {

QByteArray redIcon()
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(QColor(220, 0, 0));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

bool isRed(const QIcon& icon)
{
    const QColor c = icon.pixmap(16, 16).toImage().pixelColor(8, 8);
    return c.red() > 180 && c.green() < 60 && c.blue() < 60;
}

QAction* byText(const QList<QAction*>& actions, const QString& text)
{
    for (QAction* a : actions)
        if (a->text() == text)
            return a;
    return nullptr;
}

QAction* byUrl(const QList<QAction*>& actions, const QString& url)
{
    for (QAction* a : actions)
        if (a->data().value<bookmark::BookmarkData>().url == url)
            return a;
    return nullptr;
}

QJsonArray fileBarChildren()
{
    QFile file(BookmarkManager::instance()->filePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll())
        .object()
        .value("roots")
        .toObject()
        .value("bookmark_bar")
        .toObject()
        .value("children")
        .toArray();
}

} // namespace

class TstBookmarkStar : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void starBookmarksTheShownPage();
    void ieKernelTabShowsTheSiteIcon();
    void appModeLeavesTheBarToTheWindow();

private:
    QString at(const char* path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.port()).arg(path); }

    QPointer<Kv_Widget_AppSettings> settings_;
    MainContextImpl* context_ = nullptr;
    kvtest::TestHttpServer server_;
    kvtest::WindowManagerFixture wm_;
};

void TstBookmarkStar::initTestCase()
{
    QVERIFY(wm_.startWindowManager());
    QVERIFY(server_.start());
    server_.route("/ward", HttpResponse::text("<html><head><title>Ward chart</title><link rel='icon' href='/red.png'>"
                                              "</head><body><p>Ward chart</p></body></html>",
                                              200, "text/html"));
    server_.route("/red.png", HttpResponse::text(redIcon(), 200, "image/png"));
    // What the application object gives pages (the favicon index among them); the object itself
    // is not made here.
    ZNApplication::installPageServices();

    // A folder on the bar to open in the picture.
    const QString path = BookmarkManager::instance()->filePath();
    BookmarkManager::release();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::remove(path);
    bookmark::Record folder;
    folder.guid = BookmarkManager::createGuid();
    folder.date_added = folder.date_modified = BookmarkManager::currentTimeText(false);
    folder.name = "Wards";
    folder.type = "folder";
    for (const char* name : {"Cardiology", "Neurology", "Oncology"}) {
        bookmark::Record link;
        link.guid = BookmarkManager::createGuid();
        link.date_added = BookmarkManager::currentTimeText(false);
        link.name = name;
        link.type = "url";
        link.url = QStringLiteral("http://wards.test/%1").arg(name);
        folder.children << link;
    }
    QVERIFY(!BookmarkManager::instance()->insertRecord(1, folder).id.isEmpty());
    QVERIFY(BookmarkManager::instance()->writeToFile());
    Config::setShowBookmark(true);

    Config::setGeometry(QByteArray());
    context_ = new MainContextImpl(false);
    QByteArray arg0("tst_bookmarkstar");
    char* argv[] = {arg0.data(), nullptr};
    QCOMPARE(context_->Initialize(1, argv), -1);
    settings_ = new Kv_Widget_AppSettings();
    MainWindow::setSettingsPageForTest(settings_.data());
}

void TstBookmarkStar::cleanupTestCase()
{
    if (!context_)
        return;
    context_->rootWindowManager()->CloseAllWindows(true);
    QTRY_VERIFY_WITH_TIMEOUT(context_->rootWindowManager()->GetRootWindows().empty(), 30000);
    delete settings_.data();
    context_->Shutdown();
    delete context_;
}

void TstBookmarkStar::starBookmarksTheShownPage()
{
    RootWindowConfig config;
    config.url = at("/ward").toStdString();
    RootWindowRef window = context_->rootWindowManager()->CreateRootWindow(config);
    auto* w = qobject_cast<MainWindow*>(window->GetWidget());
    QVERIFY(w);
    QVERIFY(QTest::qWaitForWindowExposed(w, 20000));
    Kv_Widget_TabWidget* tabs = w->tabWidget();
    QTRY_VERIFY_WITH_TIMEOUT(tabs->currentPage() && !tabs->currentPage()->loading
                                 && tabs->currentPage()->GetTitle() == QLatin1String("Ward chart"),
                             30000);
    Page* page = tabs->currentPage();
    QTRY_VERIFY_WITH_TIMEOUT(!page->GetFavicon().isNull(), 30000);
    const QString url = page->GetUrl();

    Kv_Control_BkmkBar* bar = tabs->bookmarkBar();
    QVERIFY(bar->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(byText(bar->actions(), "Wards"), 5000);
    QVERIFY(!byUrl(bar->actions(), url));

    auto* star = tabs->naviBar()->findChild<QToolButton*>("button_marksite_");
    QVERIFY(star);
    QCOMPARE(star->toolTip(), QStringLiteral("Bookmark this page"));
    QTest::mouseClick(star, Qt::LeftButton);

    // In the file, last on the bar.
    const QJsonObject stored = fileBarChildren().last().toObject();
    QCOMPARE(stored.value("url").toString(), url);
    QCOMPARE(stored.value("name").toString(), QStringLiteral("Ward chart"));
    QCOMPARE(stored.value("type").toString(), QStringLiteral("url"));
    // The star filled and held down while the pop-up shows.
    QTRY_COMPARE(star->toolTip(), QStringLiteral("Cancel bookmarks for this page"));
    Kv_Popup_Addbkmk* popup = bar->addBookmarkPopup();
    QTRY_VERIFY(popup->isVisible());
    QVERIFY(star->isChecked());
    // The pop-up's right card edge at the star's bottom-right corner.
    const QPoint corner = star->mapToGlobal(star->rect().bottomRight());
    QCOMPARE(popup->geometry().right() + 1 - popup->shadowMargins().right(), corner.x());
    // On the bar with the page's favicon.
    QAction* onBar = byUrl(bar->actions(), url);
    QVERIFY(onBar);
    QCOMPARE(onBar->text(), QStringLiteral("Ward chart"));
    QVERIFY(isRed(onBar->icon()));

    auto* complete = popup->findChild<QAbstractButton*>("button_complete");
    QVERIFY(complete);
    complete->click();
    QTRY_VERIFY(!popup->isVisible());
    QTRY_VERIFY(!star->isChecked());
    QCOMPARE(fileBarChildren().last().toObject().value("url").toString(), url);

    // A picture of the window with the folder menu open (the menu is a window of its own: the
    // picture is taken from the screen).
    QAction* wards = byText(bar->actions(), "Wards");
    QVERIFY(wards);
    auto* menu = qobject_cast<BookmarkMenu*>(wards->menu());
    QVERIFY(menu);
    QString saved;
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, this, [&] {
        if (!menu->isVisible())
            return;
        poll.stop();
        QTimer::singleShot(300, menu, [&] {
            const QString dir = QDir::home().filePath("grabs");
            QDir().mkpath(dir);
            const QRect area = w->frameGeometry().united(menu->geometry());
            const QPixmap shot = w->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
            saved = dir + "/bookmark-bar-folder-menu.png";
            if (!shot.save(saved))
                saved.clear();
            menu->hide();
        });
    });
    poll.start();
    // The rebuilt bar's buttons have taken their places.
    QTRY_VERIFY(bar->widgetForAction(wards)->x() > 0);
    QTest::mouseClick(bar->widgetForAction(wards), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!saved.isEmpty(), 10000);
    QVERIFY(QFileInfo(saved).size() > 0);
    qInfo() << "picture" << saved;
    context_->rootWindowManager()->CloseAllWindows(true);
    QTRY_VERIFY_WITH_TIMEOUT(context_->rootWindowManager()->GetRootWindows().empty(), 30000);
}

// The site's icon, recorded on its Chrome-kernel visit, is the tab's icon once the page shows in
// the IE kernel.
void TstBookmarkStar::ieKernelTabShowsTheSiteIcon()
{
    RootWindowConfig config;
    config.url = at("/ward").toStdString();
    RootWindowRef window = context_->rootWindowManager()->CreateRootWindow(config);
    auto* w = qobject_cast<MainWindow*>(window->GetWidget());
    QVERIFY(w);
    QVERIFY(QTest::qWaitForWindowExposed(w, 20000));
    Kv_Widget_TabWidget* tabs = w->tabWidget();
    QTRY_VERIFY_WITH_TIMEOUT(tabs->currentPage() && !tabs->currentPage()->GetFavicon().isNull(), 30000);
    Page* page = tabs->currentPage();
    const int index = tabs->indexOf(page);
    QTRY_VERIFY_WITH_TIMEOUT(isRed(tabs->tabBar()->tabIcon(index)), 5000);

    page->toggleKernel();
    QCOMPARE(page->GetKernelType(), 1);
    page->SetFavicon(QPixmap());
    // The view's first document may be a blank one, with the default icon; then the site's.
    QTRY_VERIFY_WITH_TIMEOUT(!page->GetFavicon().isNull() && isRed(QIcon(page->GetFavicon())), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(isRed(tabs->tabBar()->tabIcon(index)), 5000);
    window->Close(true);
}

void TstBookmarkStar::appModeLeavesTheBarToTheWindow()
{
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    Config::setShowBookmark(true);
    context_->GetCefManager()->setAppMode(true);
    auto* bar = new Kv_Control_BkmkBar(&host);
    layout->addWidget(bar);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // In App mode the bar does not follow the setting (and did not at construction).
    bar->show();
    Config::setShowBookmark(false);
    QVERIFY(bar->isVisible());
    context_->GetCefManager()->setAppMode(false);
    Config::setShowBookmark(true);
    QVERIFY(bar->isVisible());
    Config::setShowBookmark(false);
    QVERIFY(!bar->isVisible());
    Config::setShowBookmark(true);
}

QTEST_MAIN(TstBookmarkStar)
#include "tst_bookmarkstar.moc"
