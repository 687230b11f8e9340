/*
 * Shows a modal message and returns which button ended it. showMessage builds the box on the
 * stack, fills in text, icon and buttons and blocks in exec, while the button handlers leave their
 * number in a local variable. When the box is shown, and again when the screen's logical DPI
 * changes, adjustTextWrap makes room for a text that has reached the width limit.
 */
#include "ZNMessageBox.h"

#include "ui_ZNMessageBox.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

namespace {
// Both the label's maximum width and the mark by which adjustTextWrap knows a text that needs
// wrapping, so the two uses must stay equal.
const int kWrapWidth = 400;
}

ZNMessageBox::ZNMessageBox(QWidget* parent) : Kv_Dialog_Base(parent), form_(new Ui::ZNMessageBox)
{
    form_->setupUi(contentWidget());
}

ZNMessageBox::~ZNMessageBox() { delete form_; }

QLabel* ZNMessageBox::contentLabel() const { return form_->label_content; }

int ZNMessageBox::showMessage(QWidget* parent, const QString& title, const QString& text, const QString& generalText,
                              const QString& cancelText, const QIcon& icon)
{
    ZNMessageBox box(parent);
    box.resize(100, 40);
    box.form_->label_content->setMaximumWidth(kWrapWidth);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        connect(screen, &QScreen::logicalDotsPerInchChanged, &box, &ZNMessageBox::adjustTextWrap);
    box.setTitle(title);
    box.form_->label_content->setText(text);
    box.setIcon(QStringLiteral(":/Resources/imgs/app_icons/icon_64x64.png"));
    // Takes the larger of the two in each direction: 30 by 20 and 24 by 24 give 30 by 24.
    const QSize iconSize = box.form_->label_icon->size().expandedTo(box.form_->label_icon->minimumSize());
    if (!icon.isNull())
        box.form_->label_icon->setPixmap(icon.pixmap(iconSize));
    else
        box.form_->label_icon->setPixmap(QIcon(QStringLiteral(":/Resources/imgs/info_48px.png")).pixmap(iconSize));

    // Stays -1 unless a button handler runs. The handlers hold it by reference, which is valid
    // because exec returns before this function does.
    int result = -1;
    auto* general = new QPushButton(generalText, &box);
    general->setObjectName(QStringLiteral("pushButton_general"));
    box.form_->horizontalLayout_btn->addWidget(general);
    connect(general, &QPushButton::clicked, &box, [&box, &result] {
        result = 0;
        box.close();
    });
    if (!cancelText.isEmpty()) {
        auto* cancel = new QPushButton(cancelText, &box);
        cancel->setObjectName(QStringLiteral("pushButton_cancel"));
        box.form_->horizontalLayout_btn->addWidget(cancel);
        connect(cancel, &QPushButton::clicked, &box, [&box, &result] {
            result = 1;
            box.close();
        });
    }
    // The return value of exec is not used; the answer is in result.
    box.exec();
    return result;
}

void ZNMessageBox::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Done on show because the label's width means something only after the layout has run.
    adjustTextWrap();
}

void ZNMessageBox::adjustTextWrap()
{
    QLabel* label = form_->label_content;
    const int width = label->width();
    const int height = label->height();
    // A narrower label holds its text without wrapping, so the box keeps its size.
    if (width != kWrapWidth)
        return;
    // The height the text takes when wrapped at word breaks: counting its advance in 400-pixel
    // pieces gives too few lines whenever a word moves to the next line, and the last one is cut.
    const QFontMetrics metrics(label->font());
    const int wrapped =
        metrics.boundingRect(QRect(0, 0, kWrapWidth, INT_MAX / 2), Qt::TextWordWrap, label->text()).height();
    // Grows the box by what the text lacks: a label 20 high whose text needs 60 adds 40. Once the
    // label is 60 high, another call adds 0.
    resize(this->width(), this->height() + wrapped - height);
    label->setWordWrap(true);
    label->resize(kWrapWidth, wrapped);
}
