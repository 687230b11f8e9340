/*
 * Lets the user pick an import source, runs the matching store importer and then shows either its
 * error or the completion page. Chrome and IE imports block the calling thread until their pool
 * thread is done, while an HTML file is read in the background and reports through a callback.
 * Both ways end in finishImport, which emits the store's bookmarksChanged on success. The switch
 * for the bookmark bar writes its setting at once, independent of any import.
 */
#include "Kv_Dialog_ImportBkmk.h"

#include "BookmarkManager.h"
#include "Config.h"
#include "ShellFolders.h"
#include "ZNMessageBox.h"
#include "ui_Kv_Dialog_ImportBkmk.h"

#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <mutex>

// The images live in the static library's own resource: registered once, at global scope.
static void registerImportResources() { Q_INIT_RESOURCE(bookmarkimport); }

namespace {

// call_once lets several dialogs be built in one process while the resource is registered a single
// time. The call goes through a function outside the namespace because Q_INIT_RESOURCE does not
// work inside one.
void initImportResources()
{
    static std::once_flag once;
    std::call_once(once, registerImportResources);
}

// The importers' error texts, so that the catalogue carries them for the message box.
[[maybe_unused]] const char* const kImporterErrors[] = {
    QT_TRANSLATE_NOOP("Kv_Dialog_ImportBkmk", "Get chrome data path failed!"),
    QT_TRANSLATE_NOOP("Kv_Dialog_ImportBkmk", "Open chrome bookmark file failed!"),
    QT_TRANSLATE_NOOP("Kv_Dialog_ImportBkmk", "Parse chrome bookmark file failed!"),
    QT_TRANSLATE_NOOP("Kv_Dialog_ImportBkmk", "Get windows favorite folder path failed!"),
    QT_TRANSLATE_NOOP("Kv_Dialog_ImportBkmk", "The file to be imported does not exist!"),
    QT_TRANSLATE_NOOP("Kv_Dialog_ImportBkmk", "The file to be imported is empty!"),
};

// Runs one importer on the global thread pool and waits for it: the store has no lock, so
// nothing else may touch it meanwhile.
template <typename Import>
bool runImport(Import import)
{
    // result() blocks until the importer returns. That is also why the callers' lambdas may
    // capture a local error string by reference: it outlives the run.
    QFuture<bool> done = QtConcurrent::run(QThreadPool::globalInstance(), import);
    return done.result();
}

} // namespace

// Fills the source list and wires the buttons. The import page is shown first, and the completion
// page is reached only through finishImport.
Kv_Dialog_ImportBkmk::Kv_Dialog_ImportBkmk(QWidget* parent)
    : Kv_Dialog_Base(parent), form_(new Ui::Kv_Dialog_ImportBkmk)
{
    initImportResources();
    auto* formWidget = new QWidget(contentWidget());
    form_->setupUi(formWidget);
    auto* layout = new QVBoxLayout(contentWidget());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(formWidget);
    resize(360, 270);
    setTitle(tr("Import bookmarks"));

    // The untranslated item data is what onBtnImportClicked compares, so the visible text can
    // change with the language without affecting the choice.
    form_->comboBox->addItem(QIcon(QStringLiteral(":/Resources/imgs/Chrome_48px.png")), tr("Google Chrome"),
                             QStringLiteral("Chrome"));
    // Only where the system names a Favorites folder (never on Linux by itself).
    if (!shellfolders::favoritesPath().isEmpty())
        form_->comboBox->addItem(QIcon(QStringLiteral(":/Resources/imgs/IE_48px.png")), tr("Internet Explorer"),
                                 QStringLiteral("IE"));
    form_->comboBox->addItem(QIcon(QStringLiteral(":/Resources/imgs/HTML_64px.png")),
                             tr("Previous exported bookmarks(HTML file)"), QStringLiteral("Html"));
    form_->label_2->setPixmap(QPixmap(QStringLiteral(":/Resources/imgs/complete_128px.png")));

    connect(form_->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(form_->btnImport, &QPushButton::clicked, this, &Kv_Dialog_ImportBkmk::onBtnImportClicked);
    connect(form_->btnFinished, &QPushButton::clicked, this, &Kv_Dialog_ImportBkmk::onBtnFinishedClicked);
    form_->stackedWidget->setCurrentWidget(form_->ImportPage);
    // Set before the signal is connected, so that showing the stored setting does not write it
    // back and emit settingsChanged.
    form_->btnSwitch->setChecked(Config::getShowBookmark());
    connect(form_->btnSwitch, &QCheckBox::stateChanged, this, &Kv_Dialog_ImportBkmk::on_btnSwitch_stateChanged);
}

Kv_Dialog_ImportBkmk::~Kv_Dialog_ImportBkmk() { delete form_; }

QString Kv_Dialog_ImportBkmk::chromeDataPath()
{
    const QString appData = shellfolders::localAppDataPath();
    if (appData.isEmpty())
        return QString();
    // Only the existence of the profile folder is tested. When it is missing, the application data
    // folder itself is returned, so a non-empty result does not prove that a Chrome profile
    // exists.
    const QFileInfo profile(QDir(appData).filePath(shellfolders::chromeProfileSubPath()));
    return profile.exists() ? profile.absoluteFilePath() : appData;
}

void Kv_Dialog_ImportBkmk::onBtnImportClicked()
{
    BookmarkManager* store = BookmarkManager::instance();
    const QString source = form_->comboBox->currentData().toString();
    QString error;
    bool ok = false;
    if (source == QLatin1String("Chrome")) {
        const QString path = chromeDataPath();
        // The path serves only as an early check and is not handed to the importer, which reports
        // its own errors for a missing or unreadable bookmark file.
        if (path.isEmpty() || !QFileInfo::exists(path)) {
            error = QStringLiteral("Get chrome data path failed!");
        } else {
            ok = runImport([store, &error] { return store->importChromeBookmarks(error); });
            qInfo().noquote() << "Import Chrome bookmarks:" << ok;
        }
    } else if (source == QLatin1String("IE")) {
        ok = runImport([store, &error] { return store->importIEFavorites(error); });
        qInfo().noquote() << "Import IE favorites:" << ok;
    } else if (source == QLatin1String("Html")) {
        QFileDialog dialog(this, tr("Open"), Config::getDialogPath(), tr("HTML Files(*.html)"));
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setViewMode(QFileDialog::Detail);
        // Cancelling the file choice is no failure: the dialog stays on the import page without a
        // message.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return;
        const QString file = dialog.selectedFiles().constFirst();
        Config::setDialogPath(QFileInfo(file).absolutePath());
        // A large file takes a while to read: the window goes on meanwhile, without a second import.
        form_->btnImport->setEnabled(false);
        // The call returns before the import is done, so the callback captures only this and none
        // of the function's locals. It enables the button again before finishImport, so that the
        // user can retry after a failure.
        BookmarkManager::importHtmlBookmarksInBackground(file, this, [this](bool done, const QString& why) {
            form_->btnImport->setEnabled(true);
            qInfo().noquote() << "Import Html bookmarks:" << done;
            finishImport(done, why);
        });
        return;
    } else {
        // Reached when the list has no current item or one with an unknown key; nothing is
        // imported and nothing is reported.
        return;
    }
    finishImport(ok, error);
}

void Kv_Dialog_ImportBkmk::finishImport(bool ok, const QString& error)
{
    // A failed import changed nothing: say why and let the user choose again.
    if (!ok) {
        // The importer's English text is the lookup key for the translation. It has to match an
        // entry of kImporterErrors exactly, otherwise tr() returns it untranslated.
        ZNMessageBox::showMessage(this, tr("Information"), tr(error.toUtf8().constData()), tr("OK"));
        return;
    }
    // Emitted once per successful import, after the store is complete, so that listeners read the
    // finished result.
    emit BookmarkManager::instance()->bookmarksChanged();
    form_->stackedWidget->setCurrentWidget(form_->CompletedPage);
}

void Kv_Dialog_ImportBkmk::onBtnFinishedClicked() { accept(); }

void Kv_Dialog_ImportBkmk::on_btnSwitch_stateChanged(int state)
{
    // The state arrives as an int; everything but Qt::Unchecked counts as on.
    Config::setShowBookmark(state != Qt::Unchecked);
    emit settingsChanged();
}
