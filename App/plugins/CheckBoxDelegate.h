#pragma once

#include <QPixmap>
#include <QStyledItemDelegate>

// Draws column 0 of the package table as a check image and toggles it on a press inside the image's
// square, keeping the state in the item's Qt::UserRole. Main thread.
class CheckBoxDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    ~CheckBoxDelegate() override = default;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    // The square, of side size, centred in rect: where the image is hit.
    static QRect hitBox(const QRect& rect, double size);
    // The checked or unchecked image, scaled to size x size pixels; shared with the header.
    static QPixmap checkImage(bool checked, double size);
    // Registers the plugin windows' images (the library's resources); any number of times.
    static void initPackageImages();

signals:
    void selectPackage(int row, bool checked);

public slots:
    void setPixmapSize(double size) { pixmapSize = size; }

private:
    double pixmapSize = 23.0;
};
