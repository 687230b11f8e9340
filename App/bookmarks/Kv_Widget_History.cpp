// Least body until the history pane lands.
#include "Kv_Widget_History.h"

#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

Kv_Widget_History::Kv_Widget_History(QWidget* parent) : QWidget(parent)
{
    setFixedWidth(350);
    auto* layout = new QVBoxLayout(this);
    pinButton = new QToolButton(this);
    pinButton->setObjectName("pin_btn_");
    layout->addWidget(pinButton, 0, Qt::AlignRight);
    layout->addWidget(new QLabel(tr("History"), this));
    layout->addStretch();
    connect(pinButton, &QToolButton::clicked, this, &Kv_Widget_History::pinOrCloseClicked);
    setPinMode(0);
}

Kv_Widget_History::~Kv_Widget_History() = default;

void Kv_Widget_History::setPinMode(int mode)
{
    pinMode_ = mode;
    pinButton->setText(mode == 1 ? "x" : "pin");
    pinButton->setToolTip(mode == 1 ? tr("close history") : tr("pin history"));
}
