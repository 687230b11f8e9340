/*
 * Shows one image in a frameless window with a shadow margin and lets the user move, zoom, fade,
 * replace, save and annotate it. pixmap is what is painted, copied and saved, while imageSize,
 * scale and shadowWidth decide the window's size. During an edit the mouse builds a command in
 * drawing, its release moves that to marks, and redrawMarks rebuilds pixmap from original and the
 * marks. state_ is 1 while shown, 0 after hide and -1 after close; fix shows the window from any
 * state but 1.
 */
#include "ImageWindow.h"

#include "ImageEditMenu.h"
#include "PaintCommand.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsDropShadowEffect>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QStandardPaths>
#include <QWheelEvent>

// The file dialogs are called through these variables, so another function can answer for them; an
// empty string means nothing was chosen.
std::function<QString(QWidget *, const QString &, const QString &, const QString &)> ImageWindow::openFileName =
    [](QWidget *parent, const QString &title, const QString &folder, const QString &filter) {
        return QFileDialog::getOpenFileName(parent, title, folder, filter);
    };
std::function<QString(QWidget *, const QString &, const QString &, const QString &)> ImageWindow::saveFileName =
    [](QWidget *parent, const QString &title, const QString &suggested, const QString &filter) {
        return QFileDialog::getSaveFileName(parent, title, suggested, filter);
    };

namespace {
QString picturesFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
}
} // namespace

ImageWindow::ImageWindow(QWidget *parent) : QWidget(parent), menu(new ImageEditMenu(this))
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // The margin around the image must be see-through for the shadow to appear over the desktop.
    setAttribute(Qt::WA_TranslucentBackground);
    setAcceptDrops(true);

    effect = new QGraphicsDropShadowEffect(this);
    effect->setBlurRadius(shadowWidth);
    effect->setOffset(0, 0);
    effect->setColor(QColor(QStringLiteral("#409eff")));
    setGraphicsEffect(effect);

    menu->hide();
    connect(menu, &ImageEditMenu::save, this, &ImageWindow::saveAs);
    // The bar resets itself right after this signal, which also brings the tool back to NONE.
    connect(menu, &ImageEditMenu::exit, this, [this]() {
        menu->hide();
        editing = false;
    });
    connect(menu, &ImageEditMenu::paint, this, [this](Graph graph) { tool = graph; });
    connect(menu, &ImageEditMenu::undo, this, [this]() {
        if (marks.empty())
            return;
        // Undo moves the newest mark to undone and redo moves it back, so both lists together keep
        // the whole edit.
        undone.push_back(marks.back());
        marks.pop_back();
        redrawMarks();
    });
    connect(menu, &ImageEditMenu::redo, this, [this]() {
        if (undone.empty())
            return;
        marks.push_back(undone.back());
        undone.pop_back();
        redrawMarks();
    });
}

// Takes off the shadow margin, then the zoom. With a margin of 10 and a scale of 2, window point
// (110, 60) becomes image point (50, 25).
QPoint ImageWindow::imagePoint(const QPoint &windowPoint) const
{
    return (QPointF(windowPoint - QPoint(shadowWidth, shadowWidth)) / scale).toPoint();
}

// Begins a mark at an image point with the chosen tool's pen. A tool that is not handled leaves
// drawing empty, which the move and release handlers check for.
void ImageWindow::startMark(const QPoint &at)
{
    QPen pen = menu->pen(tool);
    switch (tool) {
    case RECTANGLE:
    case ELLIPSE:
    case LINE:
    case PENCIL:
    case ARROW:
        drawing = std::make_shared<PaintCommand>(tool, pen, menu->fill(tool), at);
        break;
    case MOSAIC: {
        const QImage image = original.toImage();
        // Shrinking by 9 averages the pixels and the fast enlargement below repeats each one,
        // which gives blocks of about 9 by 9: an image 90 wide goes to 10 and back to 90. qMax
        // keeps a side under 9 pixels from becoming 0.
        const QImage small = image.scaled(qMax(1, image.width() / 9), qMax(1, image.height() / 9),
                                          Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        pen.setBrush(QBrush(small.scaled(image.width(), image.height(), Qt::IgnoreAspectRatio, Qt::FastTransformation)));
        drawing = std::make_shared<PaintCommand>(tool, pen, false, at);
        break;
    }
    case ERASER:
        // The eraser paints with the untouched image. Its brush lines up with the pixmap's origin,
        // so the stroke brings back the pixels under earlier marks.
        pen.setBrush(QBrush(original));
        drawing = std::make_shared<PaintCommand>(tool, pen, false, at);
        break;
    default:
        // Text needs an editor of its own over the image: not offered here.
        break;
    }
}

// Starts again from original each time, because a mark cannot be taken out of pixels once drawn.
// Marks go on oldest first and the unfinished one last, so later strokes cover earlier ones.
void ImageWindow::redrawMarks()
{
    pixmap = original;
    QPainter marker(&pixmap);
    for (const std::shared_ptr<PaintCommand> &mark : marks)
        mark->draw(&marker);
    if (drawing)
        drawing->draw(&marker);
    // Painting on the pixmap has to end before the repaint below reads it.
    marker.end();
    menu->disableUndo(marks.empty());
    menu->disableRedo(undone.empty());
    repaint();
}

void ImageWindow::fix()
{
    if (state_ == 1)
        return;
    state_ = 1;
    imageSize = pixmap.size();
    // The margin counts on both sides: a 400 by 300 image with a shadow of 10 needs a window of
    // 420 by 320.
    resize(imageSize + QSize(2 * shadowWidth, 2 * shadowWidth));
    repaint();
    // Placed before it is shown: shown first, it would appear where the system puts a new window
    // and then jump to its place.
    move(position - QPoint(shadowWidth, shadowWidth));
    show();
}

void ImageWindow::endEditing()
{
    // The reset unchecks the tool and so hides its sub-menu, which is a window of its own and
    // would otherwise stay on the screen.
    menu->reset();
    menu->hide();
    editing = false;
}

void ImageWindow::hide()
{
    // Only a shown window becomes hidden, so a closed one keeps its -1.
    if (state_ == 1) {
        state_ = 0;
        endEditing();
        QWidget::hide();
    }
}

void ImageWindow::close()
{
    state_ = -1;
    endEditing();
    QWidget::hide();
}

void ImageWindow::closeEvent(QCloseEvent *event)
{
    // The hub's list owns the window: a close request hides it the way Close does.
    close();
    // Ignoring the event stops Qt from carrying out the close itself; the window is already
    // hidden.
    event->ignore();
}

// Resizes around the present centre, so zooming or switching the shadow does not make the image
// drift. content is the image area without the margin.
void ImageWindow::centredResize(const QSize &content)
{
    QRect next(QPoint(0, 0), content + QSize(2 * shadowWidth, 2 * shadowWidth));
    next.moveCenter(geometry().center());
    setGeometry(next);
}

void ImageWindow::paintEvent(QPaintEvent *)
{
    QPixmap img = pixmap.scaled(imageSize * scale, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (thumbnail) {
        const QPoint centre = img.rect().center();
        // Cuts a square from the middle of the scaled image: 62 pixels on each side of the centre
        // pixel make 125.
        img = img.copy(centre.x() - 62, centre.y() - 62, 125, 125);
    }
    painter.begin(this);
    painter.drawPixmap(shadowWidth, shadowWidth, img);
    painter.end();
}

void ImageWindow::mousePressEvent(QMouseEvent *event)
{
    if (editing) {
        // A drag with a tool draws on the image.
        if (event->button() == Qt::LeftButton && tool != NONE) {
            startMark(imagePoint(event->pos()));
            redrawMarks();
        }
        // While editing, a press must not begin a window drag.
        return;
    }
    // Qt's default double-click handler forwards to mousePressEvent, so the event type tells the
    // two apart here.
    if (event->button() == Qt::LeftButton && event->type() == QEvent::MouseButtonDblClick) {
        thumbnail = !thumbnail;
        // Leaving the thumbnail goes back to the zoomed size, as scale was kept meanwhile.
        centredResize(thumbnail ? QSize(125, 125) : (QSizeF(imageSize) * scale).toSize());
        repaint();
    }
    setCursor(Qt::SizeAllCursor);
    dragBegin = event->globalPos();
}

void ImageWindow::mouseReleaseEvent(QMouseEvent *event)
{
    if (!editing || !drawing || event->button() != Qt::LeftButton)
        return;
    if (drawing->isValid()) {
        marks.push_back(drawing);
        // A new mark ends the redo chain, since the undone marks belonged to another sequence.
        undone.clear();
    }
    // Cleared before the redraw, or a finished mark would be drawn twice and a rejected one would
    // still show.
    drawing.reset();
    redrawMarks();
}

void ImageWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (editing) {
        if (drawing && (event->buttons() & Qt::LeftButton)) {
            drawing->extend(imagePoint(event->pos()));
            redrawMarks();
        }
        return;
    }
    // Moves by the distance since the last event and then takes the new position as the start.
    // Global coordinates are needed because the window itself moves under the pointer.
    move(pos() + event->globalPos() - dragBegin);
    dragBegin = event->globalPos();
}

void ImageWindow::wheelEvent(QWheelEvent *event)
{
    if (editing)
        return;
    // A usual wheel notch reports 120, which makes a step of 0.01, or one percent.
    const double step = event->angleDelta().y() / 12000.0;
    if (ctrlPressed) {
        // The lower bound keeps the window from fading out completely.
        opacity_ = qBound(0.01, opacity_ + step, 1.0);
        setWindowOpacity(opacity_);
    } else if (!thumbnail) {
        scale = qMax(0.01, scale + step);
        centredResize((QSizeF(imageSize) * scale).toSize());
    }
    repaint();
}

void ImageWindow::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // Some platforms set the keypad flag for arrow keys. It is removed because the tests below
    // compare the modifiers exactly, which also keeps Ctrl+S for saving apart from a plain S that
    // moves the window.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (key == Qt::Key_Control) {
        // wheelEvent reads this flag to choose between opacity and zoom.
        ctrlPressed = true;
    } else if (key == Qt::Key_Escape) {
        close();
    } else if (mods == Qt::ControlModifier && key == Qt::Key_C) {
        copy();
    } else if (mods == Qt::ControlModifier && key == Qt::Key_V) {
        paste();
    } else if (mods == Qt::ControlModifier && key == Qt::Key_S) {
        saveAs();
    } else if (mods == Qt::ControlModifier && key == Qt::Key_O) {
        open();
    } else if (mods == Qt::NoModifier && (key == Qt::Key_W || key == Qt::Key_Up)) {
        move(pos() + QPoint(0, -1));
    } else if (mods == Qt::NoModifier && (key == Qt::Key_S || key == Qt::Key_Down)) {
        move(pos() + QPoint(0, 1));
    } else if (mods == Qt::NoModifier && (key == Qt::Key_A || key == Qt::Key_Left)) {
        move(pos() + QPoint(-1, 0));
    } else if (mods == Qt::NoModifier && (key == Qt::Key_D || key == Qt::Key_Right)) {
        move(pos() + QPoint(1, 0));
    } else {
        QWidget::keyPressEvent(event);
    }
}

void ImageWindow::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Control)
        ctrlPressed = false;
    QWidget::keyReleaseEvent(event);
}

// Puts the bar under the image with right edges about level. The bar is a separate top-level
// window and does not follow by itself, so moveEvent calls this on each move.
void ImageWindow::moveMenu()
{
    const QRect g = geometry();
    menu->move(g.right() - shadowWidth - menu->width(), g.bottom() - shadowWidth + 5);
    // The bar stands below the image, so its sub-menus open further down and leave the image
    // visible.
    menu->subMenusAbove = false;
}

void ImageWindow::moveEvent(QMoveEvent *event)
{
    moveMenu();
    QWidget::moveEvent(event);
}

// Built anew for each request, because the shadow, zoom and opacity entries show the values of
// that moment.
QMenu *ImageWindow::createContextMenu()
{
    auto *context = new QMenu(this);
    context->addAction(tr("Copy image"), this, &ImageWindow::copy);
    context->addAction(tr("Paste image"), this, &ImageWindow::paste);
    context->addSeparator();
    context->addAction(QStringLiteral("Edit"), this, [this]() {
        // A thumbnail shows only a cut-out, so imagePoint could not map the mouse to the right
        // pixels.
        if (thumbnail)
            return;
        editing = true;
        // The marks of this edit go over the image as it is now.
        original = pixmap;
        // Marks of an earlier edit are already part of the image and would be drawn a second time.
        marks.clear();
        undone.clear();
        drawing.reset();
        menu->disableUndo(true);
        menu->disableRedo(true);
        menu->show();
        moveMenu();
    });
    context->addSeparator();
    context->addAction(tr("Open image..."), this, &ImageWindow::open);
    context->addAction(tr("Save as..."), this, &ImageWindow::saveAs);
    context->addSeparator();
    context->addAction((shadowEnabled ? tr("Hide ") : tr("Show ")) + tr("Shadow"), this, &ImageWindow::effectEnabled);
    // These two entries have no slot; they only display a value.
    context->addAction(tr("Zoom : ") + QString::number(int(scale * 100)) + QStringLiteral("%"));
    context->addAction(tr("Opacity : ") + QString::number(int(opacity_ * 100)) + QStringLiteral("%"));
    context->addAction(tr("Recover"), this, &ImageWindow::recover);
    context->addSeparator();
    context->addAction(tr("Close"), this, &ImageWindow::close);
    return context;
}

void ImageWindow::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *context = createContextMenu();
    // popup returns at once, so the menu has to delete itself when it closes.
    context->setAttribute(Qt::WA_DeleteOnClose);
    context->popup(event->globalPos());
}

void ImageWindow::copy()
{
    QApplication::clipboard()->setPixmap(pixmap);
}

void ImageWindow::paste()
{
    pixmap = QApplication::clipboard()->pixmap();
    imageSize = pixmap.size();
    resize(imageSize + QSize(2 * shadowWidth, 2 * shadowWidth));
}

void ImageWindow::open()
{
    const QString path = openFileName(this, tr("Open Image"), picturesFolder(),
                                      QStringLiteral("Image Files(*.png *.jpg *.jpeg *.bmp)"));
    if (path.isEmpty())
        return;
    pixmap = QPixmap(path);
    imageSize = pixmap.size();
    resize(imageSize + QSize(2 * shadowWidth, 2 * shadowWidth));
}

void ImageWindow::saveAs()
{
    // The time goes down to milliseconds, so two saves within a second still get different names.
    const QString suggested = picturesFolder() + QDir::separator() + QStringLiteral("Capturer_picture_")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss_zzz")) + QStringLiteral(".png");
    const QString path = saveFileName(this, tr("Save Image"), suggested,
                                      QStringLiteral("PNG(*.png);;JPEG(*.jpg *.jpeg);;BMP(*.bmp)"));
    if (!path.isEmpty() && !pixmap.save(path))
        qWarning().noquote() << "ImageWindow::saveAs: the image could not be written to" << path;
}

void ImageWindow::effectEnabled()
{
    shadowEnabled = !shadowEnabled;
    // The margin changes before the resize, which adds it on both sides: a 420 by 320 window
    // becomes 400 by 300 when the shadow goes off.
    shadowWidth = shadowEnabled ? 10 : 0;
    centredResize(thumbnail ? QSize(125, 125) : (QSizeF(imageSize) * scale).toSize());
    effect->setEnabled(shadowEnabled);
}

void ImageWindow::recover()
{
    // The thumbnail has a fixed size, so nothing is restored until it is left.
    if (thumbnail)
        return;
    shadowEnabled = true;
    shadowWidth = 10;
    effect->setEnabled(true);
    opacity_ = 1.0;
    setWindowOpacity(opacity_);
    scale = 1.0;
    centredResize(imageSize);
    repaint();
}

void ImageWindow::dragEnterEvent(QDragEnterEvent *event)
{
    const QMimeData *data = event->mimeData();
    // Only the first URL decides, matching dropEvent, which loads just that one.
    if (data->hasUrls() && !data->urls().isEmpty()) {
        const QString suffix = QFileInfo(data->urls().first().fileName()).suffix();
        if (QStringLiteral("jpg;png;jpeg;JPG;PNG;JPEG;bmp;BMP").contains(suffix))
            event->acceptProposedAction();
    }
}

void ImageWindow::dropEvent(QDropEvent *event)
{
    // first() needs a list that is not empty; dragEnterEvent accepts a drag only if it carries a
    // URL.
    const QString path = event->mimeData()->urls().first().toLocalFile();
    qInfo().noquote() << "ImageWindow: dropped" << path;
    // A dropped image starts at its own size, so the zoom of the previous one is dropped before
    // the resize.
    scale = 1.0;
    pixmap = QPixmap(path);
    imageSize = pixmap.size();
    resize(imageSize + QSize(2 * shadowWidth, 2 * shadowWidth));
    repaint();
    event->acceptProposedAction();
}
