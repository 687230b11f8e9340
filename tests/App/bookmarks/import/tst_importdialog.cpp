// The bookmark import dialog under Xvfb with the real store: its entries, each source's import
// reaching the completion page, the importer's error in a message box that keeps the first page,
// the HTML file dialog (cancel, the remembered folder) and the bookmark-bar switch.
#include "BookmarkManager.h"
#include "Config.h"
#include "Kv_Dialog_ImportBkmk.h"
#include "ModalAnswerer.h"
#include "ShellFolders.h"
#include "ZNMessageBox.h"
#include "paths.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Asked for at each use instead of being kept, because init() calls release() and a pointer held
// from before that could be stale.
BookmarkManager* store() { return BookmarkManager::instance(); }

// Makes the parent folders first, so a fixture can name a nested path such as
// google-chrome/Default/Bookmarks. The file is closed when this returns, so the bytes are on disk
// before the dialog reads them. A failed QVERIFY leaves just this helper: the calling test is
// marked failed but runs on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Reads the first root, the bookmark bar, and no deeper than its direct children. An import that
// puts everything into one folder therefore shows up as a single name.
QStringList barNames()
{
    QStringList names;
    for (const bookmark::Record& r : store()->rootRecord().children.at(0).children)
        names << r.name;
    return names;
}

// Types the path into the name field, as a user does (selectFile leaves a focused field alone).
void pickFile(QFileDialog* files, const QString& path)
{
    // This is the object name inside Qt's own widget dialog, so it can be found only because
    // initTestCase() turns native dialogs off.
    auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(name);
    name->setText(path);
    // QFileDialog narrows accept() to protected. The call through QDialog is allowed and, being
    // virtual, still runs the file dialog's own checks of the typed name.
    static_cast<QDialog*>(files)->accept();
}

// One link, O1, under the "other" root and no bookmark bar at all. The test still expects a single
// "Import from chrome" entry on the store's bar.
const char kChrome[] = "{\"roots\":{\"other\":{\"children\":[{\"date_added\":\"1\",\"id\":\"9\",\"name\":\"O1\","
                       "\"type\":\"url\",\"url\":\"http://o.test/\"}],\"date_added\":\"1\",\"date_modified\":\"1\","
                       "\"id\":\"2\",\"name\":\"Other\",\"type\":\"folder\"}},\"version\":1}";
// The link H sits inside the folder F, yet htmlFileDialog() expects H itself, not F, as the bar's
// single entry.
const char kHtml[] = "<H1>B</H1><DL><H3 ADD_DATE=\"1\" LAST_MODIFIED=\"1\">F</H3><DL>"
                     "<A HREF=\"http://h.test/\" ADD_DATE=\"1\">H</A></DL></DL>";

} // namespace

// Each test starts from an emptied store and a new dialog made by init(). The real widgets are
// then driven by object name, and the outcome is read from the visible page, the store and Config.
class TestImportDialog : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    // Named after the test function, not the data row, so all rows of one function share the
    // folder and whatever earlier rows wrote into it.
    QString config_;
    std::unique_ptr<Kv_Dialog_ImportBkmk> dialog_;

    QString page() const { return dialog_->findChild<QStackedWidget*>("stackedWidget")->currentWidget()->objectName(); }
    // Selects by item data because positions shift: "Html" is entry 1 without a Favorites folder
    // and entry 2 with one. For data that is absent findData() gives -1, which clears the
    // selection.
    void choose(const QString& data)
    {
        auto* combo = dialog_->findChild<QComboBox*>("comboBox");
        combo->setCurrentIndex(combo->findData(data));
    }
    // The click is delivered synchronously and returns only after the handler, including any modal
    // dialog it runs. An answerer for that dialog must therefore exist before this is called.
    void clickImport() { QTest::mouseClick(dialog_->findChild<QPushButton*>("btnImport"), Qt::LeftButton); }
    QString chromeFile() const { return config_ + QStringLiteral("/google-chrome/Default/Bookmarks"); }
    void saveGrab(const QString& name)
    {
        const QString folder = QDir::homePath() + QStringLiteral("/grabs");
        QDir().mkpath(folder);
        QVERIFY(dialog_->grab().save(folder + QLatin1Char('/') + name));
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("kvimportdialog"));
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        QVERIFY(dir_.isValid());
        QDir().mkpath(QString::fromStdString(GetAppDataPath()));
    }
    void init()
    {
        // The first release drops the previous test's instance. Asking for filePath() makes a new
        // one, which may have loaded the old file, so it is released too once the file is gone.
        // The next store() then starts without a file.
        BookmarkManager::release();
        QFile::remove(store()->filePath());
        BookmarkManager::release();
        config_ = dir_.filePath(QStringLiteral("config-%1").arg(QTest::currentTestFunction()));
        QDir().mkpath(config_);
        // The folders and settings come before the dialog, which takes its entries from them when
        // it is built. The empty Favorites path leaves Internet Explorer out, and the bookmark bar
        // is on so that the switch starts checked.
        shellfolders::setLocalAppDataPath(config_);
        shellfolders::setFavoritesPath(QString());
        Config::setShowBookmark(true);
        Config::setDialogPath(dir_.path());
        dialog_.reset(new Kv_Dialog_ImportBkmk());
        dialog_->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog_.get()));
    }
    // The dialog goes before the next init() releases the store it works on.
    void cleanup() { dialog_.reset(); }

    // The dialog made anew, after a change of the system's folders.
    void reopen()
    {
        dialog_.reset(new Kv_Dialog_ImportBkmk());
        dialog_->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog_.get()));
    }

    void entriesAndFirstPage_data()
    {
        QTest::addColumn<bool>("favorites");
        QTest::newRow("no Favorites folder: no Internet Explorer") << false;
        QTest::newRow("a Favorites folder") << true;
    }
    void entriesAndFirstPage()
    {
        QFETCH(bool, favorites);
        // The init() dialog was built without Favorites, so a new one is needed. The folder itself
        // is not created here: a path that is set is expected to be enough for the entry.
        if (favorites) {
            shellfolders::setFavoritesPath(dir_.filePath(QStringLiteral("Favorites")));
            reopen();
        }
        auto* combo = dialog_->findChild<QComboBox*>("comboBox");
        QStringList texts{"Google Chrome", "Previous exported bookmarks(HTML file)"};
        QStringList data{"Chrome", "Html"};
        // The Internet Explorer entry belongs between Chrome and the HTML file, which moves the
        // latter from position 1 to 2.
        if (favorites) {
            texts.insert(1, "Internet Explorer");
            data.insert(1, "IE");
        }
        QCOMPARE(combo->count(), texts.size());
        for (int i = 0; i < texts.size(); ++i) {
            QCOMPARE(combo->itemText(i), texts.at(i));
            QCOMPARE(combo->itemData(i).toString(), data.at(i));
            QVERIFY(!combo->itemIcon(i).isNull());
        }
        QCOMPARE(page(), QStringLiteral("ImportPage"));
        QVERIFY(dialog_->findChild<QPushButton*>("btnImport")->isDefault());
        QVERIFY(dialog_->findChild<QCheckBox*>("btnSwitch")->isChecked());
        QVERIFY(!dialog_->findChild<QLabel*>("label_2")->pixmap(Qt::ReturnByValue).isNull());
        // findChild() looks at descendants and not at the dialog itself, so the title is read from
        // an inner widget that carries this name.
        QCOMPARE(dialog_->findChild<QWidget*>("Kv_Dialog_ImportBkmk")->windowTitle(), QStringLiteral("Import bookmark dialog"));
        saveGrab(QStringLiteral("importdialog-first-page.png"));
    }

    void chromeImportCompletes()
    {
        writeFile(chromeFile(), kChrome);
        QSignalSpy changed(store(), &BookmarkManager::bookmarksChanged);
        choose(QStringLiteral("Chrome"));
        clickImport();
        // Checked right after the click without waiting: the Chrome import is done when the
        // handler returns, and it signals once for the whole import.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(page(), QStringLiteral("CompletedPage"));
        QCOMPARE(barNames(), QStringList{"Import from chrome"});
        // The change signal saved it.
        QFile file(store()->filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("http://o.test/"));
        saveGrab(QStringLiteral("importdialog-completed.png"));
    }

    // Fixture 0 points to a configuration folder that does not exist, 1 leaves the existing one
    // empty, and 2 puts broken text where the bookmarks belong. Fixture 3 needs no branch, since
    // the empty HTML file is written for every row.
    void errorShownAndFirstPageKept_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("fixture");
        QTest::addColumn<QString>("text");
        QTest::newRow("Chrome, no configuration folder") << "Chrome" << 0 << "Get chrome data path failed!";
        // Must stay ahead of the "not JSON" row: both share config_, and that row leaves a
        // Bookmarks file behind, after which a profile would exist here.
        QTest::newRow("Chrome, no profile") << "Chrome" << 1 << "Get chrome data path failed!";
        QTest::newRow("Chrome, not JSON") << "Chrome" << 2 << "Parse chrome bookmark file failed!";
        QTest::newRow("HTML, empty file") << "Html" << 3 << "The file to be imported is empty!";
    }
    void errorShownAndFirstPageKept()
    {
        QFETCH(QString, source);
        QFETCH(int, fixture);
        QFETCH(QString, text);
        if (fixture == 0)
            shellfolders::setLocalAppDataPath(dir_.filePath(QStringLiteral("nowhere")));
        if (fixture == 2)
            writeFile(chromeFile(), "not json");
        const QString empty = dir_.filePath(QStringLiteral("empty.html"));
        writeFile(empty, QByteArray());

        QSignalSpy changed(store(), &BookmarkManager::bookmarksChanged);
        QString shown;
        // Declared out here because the HTML row fills it from inside the file dialog's answer,
        // and it has to live on until the message box appears later.
        std::unique_ptr<kvtest::ModalAnswerer> boxAnswer;
        auto answerBox = [&] {
            boxAnswer.reset(new kvtest::ModalAnswerer([&](QWidget* modal) {
                auto* box = qobject_cast<ZNMessageBox*>(modal);
                QVERIFY(box);
                shown = box->contentLabel()->text();
                QTest::mouseClick(box->findChild<QPushButton*>("pushButton_general"), Qt::LeftButton);
            }));
        };
        std::unique_ptr<kvtest::ModalAnswerer> fileAnswer;
        if (source == QLatin1String("Html")) {
            // The box's answerer is armed only after the path has been accepted, so two answerers
            // never wait for the file dialog at the same time.
            fileAnswer.reset(new kvtest::ModalAnswerer([&](QWidget* modal) {
                auto* files = qobject_cast<QFileDialog*>(modal);
                QVERIFY(files);
                pickFile(files, empty);
                answerBox();
            }));
        } else {
            answerBox();
        }
        choose(source);
        clickImport();
        // A bookmark file is read in the background: its answer comes when it has been read.
        QTRY_VERIFY_WITH_TIMEOUT(boxAnswer && boxAnswer->answered(), 20000);
        QCOMPARE(shown, text);
        QCOMPARE(page(), QStringLiteral("ImportPage"));
        // A failed import must leave no trace: no change signal and nothing on the bar.
        QCOMPARE(changed.count(), 0);
        QVERIFY(barNames().isEmpty());
    }

    void htmlFileDialog()
    {
        const QString start = dir_.filePath(QStringLiteral("start"));
        QDir().mkpath(start);
        Config::setDialogPath(start);
        // Cancelled: nothing happens.
        QString openedIn;
        {
            // The braces end this answerer before the next one is made. The click blocks until the
            // file dialog closes, so answered() can be checked straight after it.
            kvtest::ModalAnswerer cancel([&](QWidget* modal) {
                auto* files = qobject_cast<QFileDialog*>(modal);
                QVERIFY(files);
                openedIn = files->directory().absolutePath();
                QCOMPARE(files->windowTitle(), QStringLiteral("Open"));
                QCOMPARE(files->viewMode(), QFileDialog::Detail);
                QCOMPARE(files->nameFilters(), QStringList{"HTML Files(*.html)"});
                files->reject();
            });
            choose(QStringLiteral("Html"));
            clickImport();
            QVERIFY(cancel.answered());
        }
        QCOMPARE(openedIn, QDir(start).absolutePath());
        QCOMPARE(page(), QStringLiteral("ImportPage"));
        // Cancelling must not touch the remembered folder.
        QCOMPARE(Config::getDialogPath(), start);
        QVERIFY(barNames().isEmpty());

        // Chosen: imported through the pool, its folder remembered for the next dialog.
        const QString chosen = dir_.filePath(QStringLiteral("chosen/bookmarks.html"));
        writeFile(chosen, kHtml);
        {
            kvtest::ModalAnswerer pick([&](QWidget* modal) {
                auto* files = qobject_cast<QFileDialog*>(modal);
                QVERIFY(files);
                pickFile(files, chosen);
            });
            // The same dialog is still open with "Html" selected, so there is no need to choose
            // again.
            clickImport();
            QVERIFY(pick.answered());
        }
        QTRY_COMPARE_WITH_TIMEOUT(page(), QStringLiteral("CompletedPage"), 20000);
        // The button has to be usable again once the background read is over.
        QVERIFY(dialog_->findChild<QPushButton*>("btnImport")->isEnabled());
        QCOMPARE(Config::getDialogPath(), QFileInfo(chosen).absolutePath());
        QCOMPARE(barNames(), QStringList{"H"});

        // A new dialog shows that the folder is taken from Config and not from the state of the
        // old one: it must open in "chosen", not in "start".
        dialog_.reset(new Kv_Dialog_ImportBkmk());
        dialog_->show();
        {
            kvtest::ModalAnswerer look([&](QWidget* modal) {
                openedIn = qobject_cast<QFileDialog*>(modal)->directory().absolutePath();
                qobject_cast<QFileDialog*>(modal)->reject();
            });
            choose(QStringLiteral("Html"));
            clickImport();
            QVERIFY(look.answered());
        }
        QCOMPARE(openedIn, QFileInfo(chosen).absolutePath());
    }

    void ieImportCompletes()
    {
        const QString fav = dir_.filePath(QStringLiteral("Favorites"));
        writeFile(fav + QStringLiteral("/site.url"), "[InternetShortcut]\nURL=http://ie.test/\n");
        // The dialog from init() has no Internet Explorer entry, so choose("IE") would clear the
        // selection. The path is set first and the dialog then rebuilt.
        shellfolders::setFavoritesPath(fav);
        reopen();
        choose(QStringLiteral("IE"));
        clickImport();
        QCOMPARE(page(), QStringLiteral("CompletedPage"));
        QCOMPARE(barNames(), QStringList{"Import from IE"});
    }

    void bookmarkBarSwitch()
    {
        writeFile(chromeFile(), kChrome);
        // The import comes first so that the switch and the finish button are used on the
        // completion page.
        choose(QStringLiteral("Chrome"));
        clickImport();
        QCOMPARE(page(), QStringLiteral("CompletedPage"));
        QSignalSpy settings(dialog_.get(), &Kv_Dialog_ImportBkmk::settingsChanged);
        auto* box = dialog_->findChild<QCheckBox*>("btnSwitch");
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() / 2, box->height() / 2));
        QCOMPARE(settings.count(), 1);
        QVERIFY(!Config::getShowBookmark());
        // Switched by code this time: the setting and its signal must follow the box's state, not
        // just a mouse click.
        box->setChecked(true);
        QCOMPARE(settings.count(), 2);
        QVERIFY(Config::getShowBookmark());
        QSignalSpy accepted(dialog_.get(), &QDialog::accepted);
        QTest::mouseClick(dialog_->findChild<QPushButton*>("btnFinished"), Qt::LeftButton);
        QCOMPARE(accepted.count(), 1);
    }
};

QTEST_MAIN(TestImportDialog)
#include "tst_importdialog.moc"
