/*
 * Shows a running recording's elapsed time and passes on the user's wish to end it. start() zeroes
 * the clock and shows the bar, the one-second timer drives update(), and the button only hides the
 * bar and emits STOP. Ticking goes on until stop() is called, so a click alone does not end it.
 */
#include "RecordMenu.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

RecordMenu::RecordMenu(QWidget *parent)
    : QFrame(parent), stopButton(new QPushButton(this)), layout_(new QHBoxLayout(this)),
      iconLabel(new QLabel(this)), timeLabel(new QLabel(QStringLiteral("00:00:00"), this)), timer(new QTimer(this)),
      elapsed(new QTime(0, 0, 0, 0))
{
    setWindowFlags(Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint);
    const QList<QScreen *> screens = QGuiApplication::screens();
    if (!screens.isEmpty()) {
        // Below the last screen's own top: a fixed y would be off a screen that starts lower.
        const QRect last = screens.last()->geometry();
        // right() is left + width - 1, hence the + 1. On a 1920 px wide screen at x 0 the bar
        // starts at 1735 and ends 10 px short of the edge.
        setGeometry(last.right() + 1 - 185, last.top() + 175, 175, 45);
    }
    // With no gaps, the fixed widths 45 + 85 + 45 fill the bar's 175 px exactly.
    layout_->setSpacing(0);
    layout_->setContentsMargins(0, 0, 0, 0);

    iconLabel->setPixmap(QPixmap(QStringLiteral(":/icon/res/red_circle.png"))
                             .scaled(15, 15, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    iconLabel->setAlignment(Qt::AlignCenter);
    iconLabel->setFixedSize(45, 45);
    layout_->addWidget(iconLabel);

    timeLabel->setFixedSize(85, 45);
    timeLabel->setFont(QFont(QStringLiteral("Consolas"), 10));
    QPalette palette = timeLabel->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    timeLabel->setPalette(palette);
    timeLabel->setAlignment(Qt::AlignCenter);
    layout_->addWidget(timeLabel);

    stopButton->setObjectName(QStringLiteral("RecordStopButton"));
    stopButton->setIcon(QIcon(QStringLiteral(":/icon/res/stop.png")));
    stopButton->setIconSize(QSize(24, 24));
    stopButton->setFixedSize(45, 45);
    layout_->addWidget(stopButton);
    connect(stopButton, &QPushButton::clicked, this, [this]() {
        hide();
        emit STOP();
    });

    timer->setInterval(1000);
    connect(timer, &QTimer::timeout, this, &RecordMenu::update);
}

RecordMenu::~RecordMenu()
{
    // A plain QTime, not a QObject, so no parent frees it.
    delete elapsed;
}

QString RecordMenu::timeText() const
{
    return timeLabel->text();
}

void RecordMenu::start()
{
    timeLabel->setText(QStringLiteral("00:00:00"));
    *elapsed = QTime(0, 0, 0, 0);
    timer->start();
    show();
}

void RecordMenu::update()
{
    *elapsed = elapsed->addSecs(1);
    // The time is a count of ticks, and QTime wraps: 00:00:00 follows 23:59:59.
    timeLabel->setText(elapsed->toString(QStringLiteral("hh:mm:ss")));
}

void RecordMenu::stop()
{
    timer->stop();
    close();
}
