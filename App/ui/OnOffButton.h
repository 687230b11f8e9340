#pragma once
// An animated on/off switch: a rounded track with a round thumb that slides between the ends in about
// 200 ms (20 ticks of 10 ms). Main thread.

#include <QColor>
#include <QTimer>
#include <QWidget>

class OnOffButton : public QWidget {
    Q_OBJECT
public:
    explicit OnOffButton(QWidget* parent = nullptr);

    bool isChecked() const { return checked_; }
    // Emits toggled with the value, also when it did not change. During a slide the value is kept
    // and applied when the slide ends, so the switch never shows a state it was told to leave.
    void setChecked(bool checked);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    double thumbX() const { return thumbX_; }
    double thumbY() const { return thumbY_; }
    bool isAnimating() const { return timer_.isActive(); }

signals:
    void toggled(bool checked);

public slots:
    void onTimeout();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    double slideEnd() const { return margin_ + width() - height(); }

    bool checked_ = false;
    QColor offColor_{QStringLiteral("#D8D8D8")};
    QColor onColor_{QStringLiteral("#0078D4")};
    QColor disabledThumb_{190, 190, 190, 255};
    QColor offThumb_{Qt::lightGray};
    double radius_ = 8.0;
    double thumbX_ = 0;
    double thumbY_ = 0;
    qint16 designHeight_ = 16;
    qint16 margin_ = 5;
    QTimer timer_;
    // A value given while a slide ran, applied when it ends.
    int pending_ = -1;
};
