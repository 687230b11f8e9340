#pragma once
// The small bar that stays on top while a recording runs: a red dot, the elapsed time and a stop
// button. It stands at the right of the last screen, 175 px below that screen's top. Made
// without a parent by its recorder, which deletes it; GUI thread only.

#include <QFrame>
#include <QTime>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QTimer;

class RecordMenu : public QFrame {
    Q_OBJECT

public:
    explicit RecordMenu(QWidget *parent = nullptr);
    ~RecordMenu() override;

    QString timeText() const;
    QPushButton *stopButtonWidget() const { return stopButton; }

signals:
    // The stop button was clicked.
    void STOP();

public slots:
    void start();
    void stop();
    // One second more.
    void update();

private:
    QPushButton *stopButton;
    QHBoxLayout *layout_;
    QLabel *iconLabel;
    QLabel *timeLabel;
    QTimer *timer;
    QTime *elapsed;
};
