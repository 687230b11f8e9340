#pragma once
// The small plate beside a selection that shows its size and the keys that finish or cancel it.
// Its place is set by the selector that owns it.

#include <QPainter>
#include <QWidget>

class QLabel;

class SizeInfoWidget : public QWidget {
    Q_OBJECT

public:
    explicit SizeInfoWidget(QWidget *parent = nullptr);

    void setSize(const QSize &size);
    QString text() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *label;
    QPainter painter;
};
