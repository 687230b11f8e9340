#include "UI_SchemeUrlDialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

UI_SchemeUrlDialog::UI_SchemeUrlDialog(QWidget* parent)
    : QDialog(parent),
      title_(new QLabel(this)),
      content_(new QLabel(this)),
      check_(new QCheckBox(this)),
      cancel_(new QPushButton(this)),
      accept_(new QPushButton(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title_);
    layout->addWidget(content_);
    layout->addWidget(check_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel_);
    buttons->addWidget(accept_);
    layout->addLayout(buttons);
    accept_->setDefault(true);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(accept_, &QPushButton::clicked, this, &QDialog::accept);
}

void UI_SchemeUrlDialog::setTitle(const QString& title)
{
    title_->setText(title);
    setWindowTitle(title);
}

void UI_SchemeUrlDialog::setContent(const QString& text) { content_->setText(text); }
void UI_SchemeUrlDialog::setCheckBoxVisible(bool visible) { check_->setVisible(visible); }
void UI_SchemeUrlDialog::setCheckBoxText(const QString& text) { check_->setText(text); }
bool UI_SchemeUrlDialog::isChecked() const { return check_->isVisible() && check_->isChecked(); }
void UI_SchemeUrlDialog::setCancelText(const QString& text) { cancel_->setText(text); }
void UI_SchemeUrlDialog::setAcceptText(const QString& text) { accept_->setText(text); }
