#pragma once

#include <QHeaderView>

// The package table's horizontal header: section 0 carries the select-all check image. Main thread.
class TableViewHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit TableViewHeader(Qt::Orientation orientation, QWidget* parent = nullptr)
        : QHeaderView(orientation, parent) {}
    ~TableViewHeader() override = default;

    bool isChecked() const { return checked; }
    QRect checkBoxRect() const { return checkRect; }

signals:
    void OnHeadCheckBoxToggled(bool isChecked);

public slots:
    void setPixmapSize(double size) { pixmapSize = size; }
    void onUpdateAllSelectBtn(bool select_all_);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    bool checked = false;
    double pixmapSize = 23.0;
    mutable QRect checkRect; // where the image was last drawn
};
