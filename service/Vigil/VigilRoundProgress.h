#pragma once
// The spinner of the update wizard's waiting page: a filling pie that restarts every 100 steps
// of 15 ms while it is shown. GUI thread.

#include <QColor>
#include <QTimer>
#include <QWidget>

class VigilRoundProgress : public QWidget {
    Q_OBJECT
public:
    explicit VigilRoundProgress(QWidget* parent = nullptr);
    double currentValue() const { return value; }
    bool isRunning() const { return timer->isActive(); }

public slots:
    void OnTimerTrick();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    double angle = 30.0;
    double value = 60.0;
    QColor innerColor = Qt::white;
    QTimer* timer;
};
