/*
 * Shows the plugins as rows, asks the helper service for their list when shown, and sends load,
 * update, enable and remove requests back to it. A list arrives as a reply or a notification; the
 * metadata of its plugins goes into pendingPlugins, and addPendingRows turns that queue into rows
 * while the window is visible. The map of rows, keyed by IID, decides between updating a row and
 * creating one. The row count, listReceived and timedOut together choose between the list and the
 * status frame. Service callbacks and the row loop hold a QPointer, because the dialog may be gone
 * when they resume.
 */
#include "PluginsManagerDialog.h"

#include "InfoFrame.h"
#include "PluginsDetailsDialog.h"
#include "PluginsWidget.h"
#include "ProcessManager.h"
#include "ProcessMessageType.h"
#include "ZNMessageBox.h"
#include "ui_PluginsManagerDialog.h"

#include <QApplication>
#include <QDebug>
#include <QFileDialog>
#include <QGraphicsDropShadowEffect>
#include <QListWidget>
#include <QPluginLoader>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QWindow>

namespace {

// In milliseconds; read when the window is shown, so a change affects the next wait and not one
// already running.
int g_listTimeoutMs = 30000;
std::function<QString(QWidget*)> g_fileChooser;

const char kStyleSheet[] = R"(
QListWidget#pluginsListWidget { border: none; outline: none; }
QListWidget#pluginsListWidget::item { height: 111px; background: white; }
QPushButton#pushButton_general { background: #6396F4; color: white; border: none; border-radius: 5px;
                                 min-height: 25px; padding: 0 6px; }
QLabel#importantLabel { font: 10pt "Microsoft YaHei"; }
QLabel#secondaryLabel { color: #3a3a3a; }
PluginsWidget QPushButton { color: #4285F4; background: transparent; border: none; }
PluginsWidget QPushButton:hover { font-size: 10pt; }
QFrame#widget_border { background: #F2F2F2; border-radius: 10px; }
PluginsWidget QFrame#widget_border:hover { border: 2px solid #BFBFBF; }
QWidget#widget_item { background: #ECECEC; border-bottom-left-radius: 10px; border-bottom-right-radius: 10px; }
)";

} // namespace

void PluginsManagerDialog::setListTimeoutForTest(int ms) { g_listTimeoutMs = ms; }

void PluginsManagerDialog::setFileChooserForTest(std::function<QString(QWidget*)> chooser)
{
    g_fileChooser = std::move(chooser);
}

PluginsManagerDialog::PluginsManagerDialog(QWidget* parent)
    : QWidget(parent)
    , form(new Ui::PluginsManagerDialog)
{
    form->setupUi(this);
    setWindowFlags(windowFlags() | Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    // The translucent window lets the shadow show around the border frame; the margins set below
    // leave it room.
    setAttribute(Qt::WA_TranslucentBackground);
    auto* shadow = new QGraphicsDropShadowEffect(form->widget_border);
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(38, 78, 119, 127));
    shadow->setBlurRadius(9);
    form->widget_border->setGraphicsEffect(shadow);
    form->verticalLayout->setContentsMargins(9, 2, 9, 9);
    // The style sheet finds the button by this object name.
    form->pushButton_loadPlugins->setObjectName(QStringLiteral("pushButton_general"));
    form->pluginsListWidget->setSpacing(3);
    setStyleSheet(QString::fromLatin1(kStyleSheet));

    statusFrame = new InfoFrame(form->widget_border);
    form->verticalLayout_2->addWidget(statusFrame);
    statusFrame->hide();

    connect(form->pushButton_loadPlugins, &QPushButton::clicked, this, &PluginsManagerDialog::slotLoadPluginClicked);
    // The scroll range grows only once a new row is laid out, so scrolling to the end waits for
    // that change. Clearing the flag leaves the user's position alone at later range changes.
    connect(form->pluginsListWidget->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int max) {
        if (!scrollToEnd)
            return;
        form->pluginsListWidget->verticalScrollBar()->setValue(max);
        scrollToEnd = false;
    });
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &PluginsManagerDialog::qAppFocusWindowChanged);
    connect(ProcessManager::instance(), &ProcessManager::OnProcessManagerMessageNotify, this,
            [this](const QString& name, const QVariantList& arguments) {
                if (name == QLatin1String("plugin-manager-get-plugins"))
                    onPluginListReceived(arguments);
            });
    registryPath = appDataFolder() + QStringLiteral("/config/pluginsManager.json");
}

PluginsManagerDialog::~PluginsManagerDialog()
{
    // The rows are deleted while their list widget still exists; the form's widgets are children
    // of this dialog and go later, in the QWidget destructor.
    for (PluginsWidget* row : qAsConst(rows))
        delete row;
    delete form;
}

void PluginsManagerDialog::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    activateWindow();
    // Until a list has come, each show sends the request again and starts another time-out. The
    // reply may come after the dialog is gone, hence the QPointer; the timers have this as context
    // and end with it.
    if (!listReceived) {
        QPointer<PluginsManagerDialog> self(this);
        ProcessManager::instance()->InvokeCommandByType(kPluginManagerGetPlugins, [self](const CallbackEvent& e) {
            if (self)
                self->OnCallbackEvent(e, PluginOption_GetPlugins);
        });
        QTimer::singleShot(g_listTimeoutMs, this, [this] {
            if (listReceived)
                return;
            timedOut = true;
            updateStatusInfo();
        });
    }
    // Takes up rows that were left in the queue because the window was hidden.
    QTimer::singleShot(10, this, &PluginsManagerDialog::addPendingRows);
    updateStatusInfo();
}

void PluginsManagerDialog::hideEvent(QHideEvent* event)
{
    if (details_)
        details_->hide();
    QWidget::hideEvent(event);
}

void PluginsManagerDialog::showDetails(const PluginInfo& info, const QWidget* row)
{
    if (!details_) {
        details_ = new PluginsDetailsDialog(this);
        details_->setModal(false);
    }
    // Remembered so that an update of this plugin refreshes the card and its removal hides it.
    detailsIid_ = info.IID;
    details_->setPluginInfo(info);
    // The placement below needs the final size, and setPluginInfo resizes the card only while it
    // is visible.
    details_->adjustSize();
    const QSize size = details_->size();
    const QRect own = frameGeometry();
    const int gap = 4;
    // The screen this window is on (the primary one as a fallback); none at all: room for the card.
    const QScreen* screen = this->screen();
    const QRect room = screen ? screen->availableGeometry() : own.adjusted(-size.width() - gap, 0, 0, 0);
    // The card goes left of the window if it fits, otherwise right. With a screen from 0 to 1919,
    // a window from 300 to 1099 and a card 400 wide, x is 300 - 4 - 400 = -104; since 1099 + 4 +
    // 400 = 1503 fits, x becomes 1104.
    int x = own.left() - gap - size.width();
    if (x < room.left() && own.right() + gap + size.width() <= room.right())
        x = own.right() + 1 + gap;
    // With no room on either side, the card is pushed back onto the screen and overlaps the
    // window. The inner qMax keeps the upper bound from falling below the lower one when the card
    // is wider than the screen.
    x = qBound(room.left(), x, qMax(room.left(), room.right() + 1 - size.width()));
    const int top = row ? row->mapToGlobal(QPoint(0, 0)).y() : own.top();
    const int y = qBound(room.top(), top, qMax(room.top(), room.bottom() + 1 - size.height()));
    details_->move(x, y);
    details_->show();
    details_->raise();
}

void PluginsManagerDialog::updateStatusInfo()
{
    const int n = form->pluginsListWidget->count();
    // A single row is enough to show the list, even after a time-out. With no rows, the window is
    // loading until the list or the time-out comes.
    PluginListStatus state = PluginListStatus_Shown;
    if (n == 0 && !timedOut)
        state = listReceived ? PluginListStatus_Empty : PluginListStatus_Loading;
    else if (n == 0 && !listReceived && timedOut)
        state = PluginListStatus_TimedOut;
    // This runs after each added row, so an unchanged state must not redraw the frame.
    if (state == shownStatus_)
        return;
    shownStatus_ = state;
    if (state == PluginListStatus_Shown) {
        statusFrame->setInfo(false, QString());
        form->pluginsListWidget->show();
        statusFrame->hide();
        return;
    }
    if (state == PluginListStatus_Loading)
        statusFrame->setInfo(true, tr("Getting plugin info"));
    else if (state == PluginListStatus_Empty)
        statusFrame->setInfo(false, tr("No plugin information!"));
    else
        statusFrame->setInfo(false, tr("Timeout for getting initialization plugin information!"));
    form->pluginsListWidget->hide();
    statusFrame->show();
    statusFrame->repaint();
}

void PluginsManagerDialog::onPluginListReceived(const QVariantList& paths)
{
    // Once rows exist, further lists are dropped. Before that a second list is queued as well, and
    // addOrUpdateRow merges plugins with the same IID.
    if (listReceived && form->pluginsListWidget->count() > 0)
        return;
    QMap<QString, bool> used;
    readUsedStates(used);
    for (const QVariant& path : paths) {
        QPluginLoader loader(path.toString());
        loader.setLoadHints(QLibrary::ResolveAllSymbolsHint);
        PluginInfo info;
        readMetaData(&loader, info);
        info.isUsed = used.value(info.IID, false);
        pendingPlugins.append(info);
    }
    // Must be set before addPendingRows, whose loop runs only after a list has been received.
    listReceived = true;
    QPointer<PluginsManagerDialog> self(this);
    addPendingRows();
    if (self)
        updateStatusInfo();
}

void PluginsManagerDialog::addPendingRows()
{
    // processEvents below can lead to another call, from a timer or a new list. It leaves at once,
    // and the running loop picks up what was added to the queue.
    if (addingRows)
        return;
    addingRows = true;
    // Events handled between rows may destroy the dialog.
    QPointer<PluginsManagerDialog> self(this);
    while (listReceived && !pendingPlugins.isEmpty() && isVisible()) {
        addOrUpdateRow(pendingPlugins.takeFirst());
        // Events are handled only between rows, which keeps the window responsive. If it gets
        // hidden, the rest of the queue waits for the next show.
        if (pendingPlugins.isEmpty() || !isVisible())
            break;
        QCoreApplication::processEvents();
        if (!self)
            return;
    }
    addingRows = false;
}

// Returns true when the IID already had a row, which is then updated in place.
bool PluginsManagerDialog::addOrUpdateRow(const PluginInfo& info)
{
    bool existed = false;
    if (PluginsWidget* row = rows.value(info.IID)) {
        row->setPluginInfo(info);
        existed = true;
        if (details_ && details_->isVisible() && detailsIid_ == info.IID)
            details_->setPluginInfo(info);
    } else {
        row = new PluginsWidget(info);
        connect(row, &PluginsWidget::signalPluginOption, this, &PluginsManagerDialog::slotPluginOption);
        rows.insert(info.IID, row);
        auto* item = new QListWidgetItem(form->pluginsListWidget);
        item->setSizeHint(QSize(row->sizeHint().width(), 111));
        // The list widget takes ownership of the row; the map only points to it, so a removal has
        // to clear both.
        form->pluginsListWidget->setItemWidget(item, row);
    }
    updateStatusInfo();
    return existed;
}

int PluginsManagerDialog::message(const QString& text, bool question, const QString& title)
{
    // Callers take 0 as consent and any other result as a refusal.
    return ZNMessageBox::showMessage(this, title.isEmpty() ? tr("Load plugin") : title, text, tr(" Ok "),
                                     question ? tr(" Cancel ") : QString());
}

void PluginsManagerDialog::slotLoadPluginClicked()
{
    const QString path = g_fileChooser ? g_fileChooser(this)
                                       : QFileDialog::getOpenFileName(this, tr("Load plugin"), QString(),
                                                                      QStringLiteral("*.so"));
    if (path.isEmpty())
        return;
    QPluginLoader loader(path);
    loader.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    PluginInfo info;
    readMetaData(&loader, info);
    if (!PluginReaders::isGenuine(info)) {
        message(tr("Plugin validation failed!"), false);
        return;
    }
    PluginOption operation = PluginOption_Load;
    if (PluginsWidget* row = rows.value(info.IID)) {
        if (row->fileName() == path) {
            message(tr("plugin loaded!"), false);
            return;
        }
        // Versions as numbers: 1.10 is above 1.9.
        const bool sameOrLower = PluginReaders::compareVersions(row->version(), info.version) >= 0;
        // Only an enabled plugin turns the operation into Update. With 1.9 present and 1.10 chosen
        // the comparison gives -1, so sameOrLower is false: an enabled plugin brings up the
        // question about disabling it, a disabled one goes on as Load without a question.
        const bool enabled = row->isUsed();
        QString question;
        if (sameOrLower && enabled) {
            question = tr("Do you want to disable and update the plugin version if it is the same or lower than the "
                          "existing version?");
            operation = PluginOption_Update;
        } else if (sameOrLower) {
            question = tr("The plugin version is the same or lower than the existing version, whether to continue to "
                          "update?");
        } else if (enabled) {
            question = tr("The plugin is loaded and enabled. Do you want to temporarily disable and update the "
                          "plugin?");
            operation = PluginOption_Update;
        }
        if (!question.isEmpty() && message(question, true) != 0)
            return;
    }
    QPointer<PluginsManagerDialog> self(this);
    // The operation travels with the callback, because OnCallbackEvent picks its handling by it.
    ProcessManager::instance()->InvokeMethodByType(kPluginManagerStatusChanged, {int(operation), path},
                                                   [self, operation](const CallbackEvent& e) {
                                                       if (self)
                                                           self->OnCallbackEvent(e, operation);
                                                   });
}

void PluginsManagerDialog::slotPluginOption(PluginOption option, PluginInfo pluginInfo)
{
    switch (option) {
    case PluginOption_Details:
        // The sender is the row that emitted the signal, and the card lines up with its top edge.
        // Without one, showDetails uses the top of the window.
        showDetails(pluginInfo, qobject_cast<QWidget*>(sender()));
        break;
    case PluginOption_Remove:
        removePlugin(pluginInfo);
        break;
    case PluginOption_Used:
        ProcessManager::instance()->InvokeMethodByType(kPluginManagerStatusChanged,
                                                       {int(PluginOption_Used), pluginInfo.IID, pluginInfo.isUsed},
                                                       CallbackFunc());
        break;
    default:
        break;
    }
}

void PluginsManagerDialog::removePlugin(const PluginInfo& info)
{
    if (message(tr("Are you sure to remove the plugin?"), true, tr("Remove plugin")) != 0)
        return;
    // No reply is awaited: the row goes as soon as the request is sent.
    ProcessManager::instance()->InvokeMethodByType(kPluginManagerStatusChanged, {int(PluginOption_Remove), info.IID},
                                                   CallbackFunc());
    if (details_ && detailsIid_ == info.IID)
        details_->hide();
    // Taking the entry out of the map lets a later load of the same IID create a new row.
    if (PluginsWidget* row = rows.take(info.IID)) {
        for (int i = 0; i < form->pluginsListWidget->count(); ++i) {
            QListWidgetItem* item = form->pluginsListWidget->item(i);
            if (form->pluginsListWidget->itemWidget(item) == row) {
                delete form->pluginsListWidget->takeItem(i);
                break;
            }
        }
        // The removal starts from this row's own signal, so the row has to outlive the emission
        // and is deleted from the event loop.
        row->deleteLater();
    }
    updateStatusInfo();
}

void PluginsManagerDialog::OnCallbackEvent(const CallbackEvent& event, const PluginOption& option)
{
    qDebug() << "OnCallbackEvent" << int(option) << event.code << event.response;
    if (option == PluginOption_GetPlugins) {
        // A call that never reached the service answers with a text, not a list; the time-out
        // tells the user.
        const int type = event.response.userType();
        if (type != QMetaType::QVariantList && type != QMetaType::QStringList)
            return;
        onPluginListReceived(event.response.toList());
        return;
    }
    if (option != PluginOption_Load && option != PluginOption_Update)
        return;
    const QVariantList list = event.response.toList();
    if (list.isEmpty())
        return;
    // The layout depends on this first value: Loaded is followed by path and in-use flag, Updated
    // by a flag, path and in-use flag. The size checks keep the at() calls in range.
    const int result = list.at(0).toInt();
    if (result == PluginLoadResult_Loaded && list.size() >= 3) {
        QPluginLoader loader(list.at(1).toString());
        PluginInfo info;
        readMetaData(&loader, info);
        info.isUsed = list.at(2).toBool();
        if (addOrUpdateRow(info))
            message(tr("Plugin loaded!"), false);
    } else if (result == PluginLoadResult_Failed) {
        message(tr("Plugin loaded failed!"), false);
    } else if (result == PluginLoadResult_Updated && list.size() >= 4) {
        QPluginLoader loader(list.at(2).toString());
        PluginInfo info;
        readMetaData(&loader, info);
        // When the second value is false, the row shows the plugin as in use whatever the fourth
        // says; true, path, false shows it as not in use.
        info.isUsed = list.at(1).toBool() ? list.at(3).toBool() : true;
        addOrUpdateRow(info);
        // Takes effect at the list's next range change, in the handler the constructor connects.
        scrollToEnd = true;
    }
}

// Hides the window when another window of the application gets the focus. A null w, as when the
// focus leaves the application, keeps it open.
void PluginsManagerDialog::qAppFocusWindowChanged(QWindow* w)
{
    // The details card is part of this window.
    if (!isVisible() || !w || w == windowHandle() || (details_ && w == details_->windowHandle()))
        return;
    // A modal dialog with this window as its parent, such as the file dialog, must not hide the
    // window it belongs to.
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal->parentWidget() != this)
        hide();
}
