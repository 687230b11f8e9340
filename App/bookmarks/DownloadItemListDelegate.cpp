/*
 * Draws download rows and handles the mouse over them from one geometry: computeLayout works out
 * the rectangles, paint draws into them, and editorEvent and helpEvent test the pointer against
 * them, so the drawn and the clickable areas agree. The row's flags decide which parts exist and
 * which words they show. editorEvent also stores the pointer position that drawButton later reads
 * for the hover look, and it changes the shared record before it emits a signal. The context menu
 * works on a private copy of the path and address.
 */
#include "DownloadItemListDelegate.h"

#include "DownloadListModel.h"
#include "Kv_UtilsHelper.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDebug>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QToolTip>
#include <QUrl>

namespace {

// The three looks of the file name: struck through for canceled or invalid rows, underlined on
// hover for complete ones, plain grey for the rest. paint picks one.
const char* const kNameSheetStruck =
    "QPushButton{border:none;font-weight:bold;text-align:left;text-decoration: line-through;color:#787878}";
const char* const kNameSheetComplete =
    "QPushButton{border:none;font-weight:bold;text-align:left;}QPushButton:hover{text-decoration: underline;}";
const char* const kNameSheetRunning = "QPushButton{border:none;font-weight:bold;text-align:left;color:#787878}";

// Null when the index carries no record; paint, editorEvent and helpEvent test for that before
// using it.
DownLoadItemInfo* recordOf(const QModelIndex& index)
{
    return index.data(DownloadListModel::DownloadItemRole).value<DownLoadItemInfo*>();
}

QString fileNameOf(const DownLoadItemInfo& item)
{
    return QFileInfo(item.filepath).fileName();
}

bool inside(const QStyleOption& part, const QPoint& pos)
{
    return !part.rect.isEmpty() && part.rect.contains(pos);
}

QSize textSize(const QFontMetrics& metrics, const QString& text)
{
    return metrics.boundingRect(text).size();
}

} // namespace

DownloadItemListDelegate::DownloadItemListDelegate(QObject* parent) : QStyledItemDelegate(parent)
{
    auto* parentWidget = qobject_cast<QWidget*>(parent);
    auto makeButton = [parentWidget](const char* name) {
        // With a null parent widget the button is top-level and has no owner; the destructor then
        // frees it. It is hidden at once because it serves only as a source of style.
        auto* button = new QPushButton(parentWidget);
        if (name)
            button->setObjectName(QString::fromLatin1(name));
        button->hide();
        return button;
    };
    frameButton = makeButton("DownloadItemListDelegate_btnFrame");
    nameButton = makeButton(nullptr);
    removeButton = makeButton("DownloadItemListDelegate_btnRemove");
    linkButton = makeButton("DownloadItemListDelegate_btnLink");
    progressBar = new QProgressBar(parentWidget);
    progressBar->hide();
    openButton = makeButton("DownloadItemListDelegate_btnOpen");
    otherButton = makeButton("DownloadItemListDelegate_btnOther");
    // Decides who frees the templates: the parent widget when there is one, otherwise the
    // destructor.
    ownsTemplates = !parentWidget;
    if (parentWidget) {
        view = parentWidget;
        parentWidget->setAttribute(Qt::WA_MouseTracking);
        // Moves over a list reach the delegate through its viewport.
        if (auto* area = qobject_cast<QAbstractScrollArea*>(parentWidget))
            area->viewport()->setAttribute(Qt::WA_MouseTracking);
    }

    // Created without a parent, so the destructor has to delete it.
    contextMenu_ = new QMenu;
    contextMenu_->setProperty("isChild", true);
    QAction* copyLink = contextMenu_->addAction(tr("Copy link"));
    QAction* deleteFile = contextMenu_->addAction(tr("Delete file"));
    // The menu actions read this copy rather than the row's record, so they still have valid data
    // if the record is freed while the menu is open.
    menuItem = new DownLoadItemInfo;
    connect(copyLink, &QAction::triggered, this, [this]() { QApplication::clipboard()->setText(menuItem->url); });
    connect(deleteFile, &QAction::triggered, this, [this]() {
        // Only the file goes; the record stays in the list. If it was complete, the next paint
        // finds the file missing and marks the row invalid.
        if (QFileInfo::exists(menuItem->filepath))
            QFile::remove(menuItem->filepath);
    });
}

DownloadItemListDelegate::~DownloadItemListDelegate()
{
    qDebug() << "DownloadItemListDelegate::~DownloadItemListDelegate";
    delete menuItem;
    delete contextMenu_;
    if (ownsTemplates) {
        // Without a parent widget the templates are nobody's children.
        for (QWidget* look : std::initializer_list<QWidget*>{frameButton, nameButton, removeButton, linkButton,
                                                             progressBar, openButton, otherButton})
            delete look;
    }
}

QString DownloadItemListDelegate::statusText(const DownLoadItemInfo& item)
{
    // The order matters: a canceled row may still have isInProgress set and must read as canceled.
    // A valid row that is not in progress has no status text, and what remains is reported as
    // deleted.
    if (item.isCanceled)
        return tr("Canceled");
    if (item.isInProgress) {
        return tr("%0 %1,Total %2  %3")
            .arg(Kv_UtilsHelper::FormatSpeed(item.currentSpeed), Kv_UtilsHelper::FormatFileSize(item.rb),
                 Kv_UtilsHelper::FormatFileSize(item.tb), item.isPaused ? tr(" Paused") : QString());
    }
    if (item.isValid)
        return QString();
    return tr("Deleted");
}

void DownloadItemListDelegate::computeLayout(DownloadItemLayout& layout, const QStyleOptionViewItem& option,
                                             const DownLoadItemInfo& item)
{
    // Example for a row at 0,0 of 400 by 100: the icon spans x 18 to 49, the name starts at 55 and
    // is 308 wide, so it ends at 362, before the close button at 368. The name covers y 8 to 31
    // and the address y 32 to 55.
    const QFontMetrics& metrics = option.fontMetrics;
    const QRect r = option.rect;
    // A paused row still counts as running and keeps its bar and buttons; canceling removes them
    // whatever the other flags say.
    const bool running = (item.isInProgress || item.isPaused) && !item.isCanceled;
    layout.statusText = statusText(item);
    const QRect statusBound = metrics.boundingRect(layout.statusText);

    layout.frame.rect = r;
    layout.icon = QRect(r.left() + 18, r.top() + (r.height() - 32) / 2, 32, 32);
    if (item.isCanceled || item.isComplete || !item.isValid)
        layout.remove.rect = QRect(r.right() - 31, r.top() + 8, 24, 24);
    layout.name.rect = QRect(layout.icon.right() + 6, r.top() + 8, r.width() - 43 - layout.icon.right(), 24);
    const QRect& name = layout.name.rect;
    layout.address.rect = QRect(name.left(), name.bottom() + 1, name.width(), 24);
    if (running)
        layout.progress.rect = QRect(name.left(), layout.address.rect.bottom() + 1, 215, 8);
    const int progressHeight = layout.progress.rect.isEmpty() ? 0 : layout.progress.rect.height();
    // The line of status and text buttons moves down when there is a bar. With the address ending
    // at y 55 it starts at 55 + 8 + 2 = 65, without a bar at 57.
    const int y = layout.address.rect.bottom() + progressHeight + 2;
    if (running) {
        const QSize cancel = textSize(metrics, tr("Cancel"));
        // Placed from the right edge inwards, so the cancel button has to be known before the
        // pause button. With a right edge of 399 and texts 40 and 35 wide, cancel starts at 345
        // and pause at 345 - 35 - 5 = 305.
        layout.cancel.rect = QRect(r.right() - 14 - cancel.width(), y, cancel.width() + 1, cancel.height());
        // Measured by the text the button shows.
        const QSize pause = textSize(metrics, item.isPaused ? tr("Go on") : tr("Pause"));
        layout.pauseResume.rect =
            QRect(layout.cancel.rect.left() - pause.width() - 5, y, pause.width() + 1, pause.height());
    }
    if (!layout.statusText.isEmpty()) {
        // Next to a pause button the status gets only the space up to 4 pixels before it, and
        // paint shortens the text to fit; otherwise it is as wide as its text.
        const int width = layout.pauseResume.rect.isEmpty() ? statusBound.width() + 1
                                                            : layout.pauseResume.rect.left() - name.left() - 4;
        layout.status = QRect(name.left(), y, width, statusBound.height());
    }
    if (item.isComplete && item.isValid) {
        const QSize open = textSize(metrics, tr("Open in dir"));
        // A row that is complete, valid and not in progress has no status, so its width counts as
        // 0 and the button starts 5 pixels right of the name's left edge.
        layout.open.rect = QRect(name.left() + layout.status.width() + 5, y, open.width() + 1, open.height());
    }
    if (item.isCanceled) {
        const QSize retry = textSize(metrics, tr("Retry"));
        // Parts that are absent add a width of 0, so this lands after whatever precedes it on the
        // line.
        layout.retry.rect = QRect(name.left() + layout.status.width() + layout.open.rect.width() + 5, y,
                                  retry.width() + 1, retry.height());
    }
}

void DownloadItemListDelegate::drawButton(QPainter* painter, QStyleOptionButton option, QPushButton* look) const
{
    // Absent parts end here, which lets paint call this without repeating each condition of
    // computeLayout.
    if (option.rect.isEmpty())
        return;
    // The option is a copy, so the hover state does not reach the caller's layout. Hover is judged
    // by the last mouse event that editorEvent saw, not by the live cursor.
    option.state = QStyle::State_Enabled;
    if (option.rect.contains(lastMousePos))
        option.state |= QStyle::State_MouseOver;
    // The template is passed as the widget so that style sheet rules matching it apply, although
    // it is hidden.
    look->style()->drawControl(QStyle::CE_PushButton, &option, painter, look);
}

void DownloadItemListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    // Clearing the focus flag keeps the base class from drawing a focus rectangle around the row.
    opt.state &= ~QStyle::State_HasFocus;
    QStyledItemDelegate::paint(painter, opt, index);

    DownLoadItemInfo* item = recordOf(index);
    if (!item)
        return;
    // Checked on each paint, so a file removed elsewhere shows up as soon as the row is redrawn.
    // This writes to the shared record, and it only ever turns the flag off.
    if (item->isComplete && item->isValid && !QFileInfo(item->filepath).isFile())
        item->isValid = false;

    DownloadItemLayout layout;
    computeLayout(layout, opt, *item);
    painter->save();
    // The base class draws with its own settings, while the direct drawText calls below use the
    // painter's font. It has to match the metrics that measured the layout.
    painter->setFont(opt.font);

    layout.frame.state = QStyle::State_Enabled;
    const QPoint cursor = opt.widget ? opt.widget->mapFromGlobal(QCursor::pos()) : QPoint(-1, -1);
    if (layout.frame.rect.contains(cursor)) {
        layout.frame.state |= QStyle::State_MouseOver;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setBrush(Qt::transparent);
        const QRect r = layout.frame.rect;
        const int alphas[] = {255, 160, 80, 80, 30, 10};
        // Six nested outlines give a soft border. The first lies 4 pixels inside the row and is
        // opaque; each following one is a pixel larger on every side and no stronger. The fifth
        // meets the row's edge and the sixth lies one pixel outside.
        for (int k = 0; k < 6; ++k) {
            QColor color(QStringLiteral("#CCCCCC"));
            color.setAlpha(alphas[k]);
            painter->setPen(color);
            painter->drawRoundedRect(QRect(r.x() + 4 - k, r.y() + 4 - k, r.width() - 8 + 2 * k, r.height() - 8 + 2 * k),
                                     16, 16);
        }
        painter->restore();
    }
    frameButton->style()->drawControl(QStyle::CE_PushButton, &layout.frame, painter, frameButton);

    QPixmap icon;
    if (!item->isValid) {
        icon.load(QStringLiteral(":/Resources/imgs/deleted.png"));
    } else {
        // The record holds the icon as Base64 text of a PNG. Missing or undecodable data leaves
        // the pixmap null, and the stock image below takes its place, as it does for unfinished
        // downloads.
        if (item->isComplete)
            icon.loadFromData(QByteArray::fromBase64(item->icon), "PNG");
        if (icon.isNull())
            icon.load(QStringLiteral(":/Resources/imgs/downloading.png"));
    }
    if (!icon.isNull()) {
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawPixmap(layout.icon, icon);
        painter->restore();
    }

    drawButton(painter, layout.remove, removeButton);

    // Invalid and canceled are tested first, so a completed download whose file has gone is struck
    // through.
    const char* sheet = (!item->isValid || item->isCanceled) ? kNameSheetStruck
                        : item->isComplete                   ? kNameSheetComplete
                                                             : kNameSheetRunning;
    // One button serves all rows, so the sheet must be right before each draw. Setting it makes Qt
    // work out the widget's style again, hence the comparison.
    if (nameButton->styleSheet() != QLatin1String(sheet))
        nameButton->setStyleSheet(QString::fromLatin1(sheet));
    layout.name.text = opt.fontMetrics.elidedText(fileNameOf(*item), Qt::ElideRight, layout.name.rect.width());
    drawButton(painter, layout.name, nameButton);

    layout.address.text = opt.fontMetrics.elidedText(item->url, Qt::ElideRight, layout.name.rect.width());
    drawButton(painter, layout.address, linkButton);

    // A row that is both paused and canceled passes the flag test but has no bar rectangle, so
    // both checks are needed.
    if ((item->isInProgress || item->isPaused) && !layout.progress.rect.isEmpty()) {
        layout.progress.state = QStyle::State_Enabled;
        layout.progress.minimum = 0;
        layout.progress.maximum = 100;
        // Out-of-range percentages are clamped: -1 draws as 0 and 130 as 100.
        layout.progress.progress = qBound(0, item->percentComplete, 100);
        // The bar is 8 pixels high: its percentage goes beside it, where it covers nothing.
        layout.progress.textVisible = false;
        layout.progress.text = QStringLiteral("%1%").arg(layout.progress.progress);
        progressBar->style()->drawControl(QStyle::CE_ProgressBar, &layout.progress, painter, progressBar);
        const QRect bar = layout.progress.rect;
        const int textHeight = opt.fontMetrics.height();
        // The box is as wide as the longest possible text, "100%", and is centred on the middle of
        // the bar.
        painter->drawText(QRect(bar.right() + 7, bar.center().y() - textHeight / 2,
                                opt.fontMetrics.horizontalAdvance(QStringLiteral("100%")) + 1, textHeight),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, layout.progress.text);
    }

    if (!layout.statusText.isEmpty()) {
        const QString shown = opt.fontMetrics.elidedText(layout.statusText, Qt::ElideRight, layout.status.width());
        painter->drawText(layout.status, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }

    // The flag tests from here on are looser than those in computeLayout: a complete but invalid
    // row gets this far, yet its rectangle is empty and drawButton skips it. To change when a
    // button appears, change computeLayout as well.
    if (item->isComplete) {
        layout.open.text = tr("Open in dir");
        drawButton(painter, layout.open, openButton);
    }
    if (item->isCanceled) {
        layout.retry.text = tr("Retry");
        drawButton(painter, layout.retry, otherButton);
    }
    if (item->isInProgress || item->isResumed) {
        layout.pauseResume.text = item->isPaused ? tr("Go on") : tr("Pause");
        drawButton(painter, layout.pauseResume, otherButton);
    }
    if (item->isInProgress || item->isPaused) {
        layout.cancel.text = tr("Cancel");
        drawButton(painter, layout.cancel, otherButton);
    }
    painter->restore();
}

QSize DownloadItemListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The fixed height must hold the tallest stack. In a running row the last text line starts 65
    // pixels down, which leaves 35 for it.
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), 100);
}

bool DownloadItemListDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                           const QStyleOptionViewItem& option, const QModelIndex& index)
{
    auto* mouse = dynamic_cast<QMouseEvent*>(event);
    // Stored before the record is looked up, so the hover position stays current even over an
    // index without one.
    if (mouse)
        lastMousePos = mouse->pos();
    DownLoadItemInfo* item = recordOf(index);
    if (!item)
        return false;
    // From here the return value is true, so any other event on a row with a record counts as
    // handled.
    if (!mouse)
        return true;

    DownloadItemLayout layout;
    computeLayout(layout, option, *item);
    const QPoint pos = mouse->pos();
    // Repaints the row after its record changed in place.
    auto changed = [model, &index]() {
        // The empty value carries nothing: the record has already been changed, and
        // DownloadListModel::setData only announces it.
        if (model)
            model->setData(index, QVariant(), DownloadListModel::DownloadItemRole);
    };

    // Acts on the press, not the release. The parts are tried in order and the first one hit wins.
    if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
        if (inside(layout.name, pos) && item->isComplete) {
            // The row is marked invalid only if opening failed and the file is really gone; a file
            // that exists but could not be opened leaves the record alone.
            if (!QDesktopServices::openUrl(QUrl::fromLocalFile(item->filepath))
                && !QFileInfo(item->filepath).isFile()) {
                item->isValid = false;
                changed();
            }
        } else if (inside(layout.address, pos)) {
            emit OnDownloadItemAddressClick(item);
        } else if (inside(layout.remove, pos)) {
            // The row is gone once this returns.
            emit OnDownloadItemClose(item);
        } else if (inside(layout.open, pos)) {
            const QFileInfo file(item->filepath);
            if (file.isFile()) {
                QDesktopServices::openUrl(QUrl::fromLocalFile(file.absolutePath()));
            } else {
                item->isValid = false;
                changed();
            }
        } else if (inside(layout.retry, pos)) {
            // Retry sends the same signal as a click on the address, so a receiver cannot tell the
            // two apart by the signal.
            emit OnDownloadItemAddressClick(item);
        } else if (inside(layout.pauseResume, pos)) {
            if (item->isPaused) {
                // Pausing and going on share one signal, so the flags must be set before it is
                // emitted: they are what tells the receiver which one was chosen.
                item->isPaused = false;
                item->isResumed = true;
                changed();
                emit OnDownloadPauseResume(item);
            } else if (item->isResumed || item->isInProgress) {
                item->isPaused = true;
                item->isResumed = false;
                changed();
                emit OnDownloadPauseResume(item);
            }
        } else if (inside(layout.cancel, pos)) {
            // isInProgress stays as it was; the row still changes at once because statusText and
            // computeLayout let isCanceled win.
            item->isCanceled = true;
            changed();
            emit OnDownloadCanceled(item);
        }
    } else if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::RightButton) {
        // Copied before exec, which runs its own event loop until the menu closes; the record may
        // change or vanish meanwhile.
        menuItem->filepath = item->filepath;
        menuItem->url = item->url;
        contextMenu_->exec(mouse->globalPos());
    } else if (event->type() == QEvent::MouseMove && view) {
        // The hand appears over parts that react to a click, except the close button, which keeps
        // the arrow. A complete but invalid name also gets the arrow, though a click on it still
        // tries to open the file.
        const bool pointing = (inside(layout.name, pos) && item->isComplete && item->isValid)
                              || inside(layout.address, pos) || inside(layout.open, pos)
                              || inside(layout.retry, pos) || inside(layout.pauseResume, pos)
                              || inside(layout.cancel, pos);
        view->setCursor(pointing ? Qt::PointingHandCursor : Qt::ArrowCursor);
        // The buttons' hover look follows the pointer within the row.
        if (auto* itemView = qobject_cast<QAbstractItemView*>(view.data()))
            itemView->viewport()->update(option.rect);
    }
    return true;
}

bool DownloadItemListDelegate::helpEvent(QHelpEvent* event, QAbstractItemView*, const QStyleOptionViewItem& option,
                                         const QModelIndex& index)
{
    if (index.row() < 0)
        return false;
    DownLoadItemInfo* item = recordOf(index);
    if (!item)
        return false;
    DownloadItemLayout layout;
    computeLayout(layout, option, *item);
    // Other help events on a row with a record are reported as handled without showing anything.
    if (event->type() != QEvent::ToolTip)
        return true;

    const QPoint p = event->pos();
    QString text;
    QRect area;
    if (inside(layout.name, p) && item->isComplete) {
        text = tr("Install ") + fileNameOf(*item);
        area = layout.name.rect;
    } else if (inside(layout.address, p)) {
        // Cuts the address at its first question mark, so a long query does not fill the tip.
        text = tr("Download again ") + item->url.section(QLatin1Char('?'), 0, 0);
        area = layout.address.rect;
    } else if (inside(layout.remove, p)) {
        text = tr("Delete from download list ");
        area = layout.remove.rect;
    } else if (item->isInProgress && layout.status.contains(p)) {
        // paint may have shortened the status line; the tip gives it in full.
        text = layout.statusText;
        area = layout.status;
    }
    if (text.isEmpty()) {
        QToolTip::hideText();
    } else {
        // A tip that belonged to another part goes first, so the new one is not placed beside it.
        if (!area.contains(lastToolTipPos))
            QToolTip::hideText();
        QToolTip::showText(event->globalPos(), Kv_UtilsHelper::PlainToolTip(text), view);
    }
    // Kept for the next call, which compares it with the area of the part then under the pointer.
    lastToolTipPos = p;
    return true;
}
