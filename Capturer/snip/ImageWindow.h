#pragma once
// A pinned image: a frameless window that stays on top with a drop shadow, dragged with the
// mouse, zoomed (or faded, with Control) by the wheel, folded to a 125 x 125 thumbnail by a
// double click, nudged with the keys, with a context menu to copy, paste, open, save, toggle the
// shadow, recover or close it. Closing only hides it (state -1): the capture hub's list owns
// it, so a close request from the window manager never destroys it. GUI thread only.

#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include "Graph.h"

#include <functional>
#include <memory>
#include <vector>

class ImageEditMenu;
class PaintCommand;
class QGraphicsDropShadowEffect;
class QMenu;

class ImageWindow : public QWidget {
    Q_OBJECT

public:
    explicit ImageWindow(QWidget *parent = nullptr);

    // Asked for a file: (parent, title, folder or suggested path, filter) -> path, "" for none.
    // The file dialogs unless a test puts its own answers here.
    static std::function<QString(QWidget *, const QString &, const QString &, const QString &)> openFileName;
    static std::function<QString(QWidget *, const QString &, const QString &, const QString &)> saveFileName;

    void setPixmap(const QPixmap &image) { pixmap = image; }
    QPixmap image() const { return pixmap; }
    void setPosition(const QPoint &pos) { position = pos; }
    QPoint pinPosition() const { return position; }
    // Shows the window for its image at its pin position.
    void fix();

    int state() const { return state_; }
    void setState(int value) { state_ = qint8(value); }
    double zoom() const { return scale; }
    double opacity() const { return opacity_; }
    bool isThumbnail() const { return thumbnail; }
    bool isEditing() const { return editing; }
    bool isShadowEnabled() const { return shadowEnabled; }
    ImageEditMenu *editMenu() const { return menu; }
    // The context menu as the right button shows it; the caller owns it.
    QMenu *createContextMenu();

public slots:
    void hide();
    void close();
    void copy();
    void paste();
    void open();
    void saveAs();
    void recover();
    void effectEnabled();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void centredResize(const QSize &content);
    void moveMenu();
    void endEditing();

    qint8 state_ = -1;
    QPoint dragBegin;
    double scale = 1.0;
    double opacity_ = 1.0;
    QPixmap pixmap;
    QPoint position;
    QSize imageSize;
    bool ctrlPressed = false;
    QPainter painter;
    bool editing = false;
    bool thumbnail = false;
    ImageEditMenu *menu;
    int shadowWidth = 10;
    bool shadowEnabled = true;
    QGraphicsDropShadowEffect *effect;

    // Editing: the chosen tool, the marks drawn (newest last), the ones undone, the one being
    // drawn; all in image pixels. The image shown and saved is the original with the marks.
    void startMark(const QPoint &at);
    void redrawMarks();
    QPoint imagePoint(const QPoint &windowPoint) const;
    Graph tool = NONE;
    QPixmap original;
    std::vector<std::shared_ptr<PaintCommand>> marks;
    std::vector<std::shared_ptr<PaintCommand>> undone;
    std::shared_ptr<PaintCommand> drawing;
};
