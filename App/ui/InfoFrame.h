#pragma once
// A frame showing one centred, wrapped status text; while busy, a six-character ellipsis after the
// text grows by one dot every 700 ms. Main thread (its timer is a child of the frame).

#include <QFrame>
#include <QTimer>

class InfoFrame : public QFrame {
    Q_OBJECT
public:
    explicit InfoFrame(QWidget* parent = nullptr);

    void setInfo(bool busy, const QString& text);
    bool isBusy() const { return busy_; }
    // The text as painted: the status with the current ellipsis while busy.
    QString text() const { return text_; }
    QString ellipsis() const { return ellipsis_; }
    const QTimer& timer() const { return *timer_; }

public slots:
    void createEllipsis();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool busy_ = false;
    QString text_;
    QString ellipsis_;
    QTimer* timer_;
};
