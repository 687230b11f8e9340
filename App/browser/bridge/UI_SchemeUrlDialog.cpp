/*
 * Builds a small confirmation dialog whose texts may come from a page, and keeps them from
 * changing its look. Labels are created as plain text; setSite and setUrl then flatten, shorten
 * and show their lines. A caller fills in the texts first, adds detailsHeight() to its fixed
 * height, and opens the dialog last.
 */
#include "UI_SchemeUrlDialog.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QLabel* plainLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    // A QLabel guesses the format by default and would render markup found in the text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// One line whatever the page put in the text: line breaks would let it draw lines of its own.
QString oneLine(QString text)
{
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    return text;
}
} // namespace

UI_SchemeUrlDialog::UI_SchemeUrlDialog(QWidget* parent)
    : QDialog(parent),
      title_(plainLabel(this)),
      content_(plainLabel(this)),
      site_(plainLabel(this)),
      url_(plainLabel(this)),
      check_(new QCheckBox(this)),
      cancel_(new QPushButton(this)),
      accept_(new QPushButton(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title_);
    layout->addWidget(content_);
    layout->addWidget(site_);
    layout->addWidget(url_);
    layout->addWidget(check_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel_);
    buttons->addWidget(accept_);
    layout->addLayout(buttons);
    // Both lines stay hidden until a setter gives them text, so unused ones add no height.
    site_->hide();
    url_->hide();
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

void UI_SchemeUrlDialog::setSite(const QString& site)
{
    const QString shown = tr("Site: %1").arg(oneLine(site));
    // The limit of 420 pixels covers the "Site: " prefix as well. Cutting the middle keeps both
    // the start and the end readable.
    site_->setText(site_->fontMetrics().elidedText(shown, Qt::ElideMiddle, kDetailWidth));
    site_->setVisible(!site.isEmpty());
}

void UI_SchemeUrlDialog::setUrl(const QString& url)
{
    const QString shown = tr("Address: %1").arg(oneLine(url));
    url_->setText(url_->fontMetrics().elidedText(shown, Qt::ElideMiddle, kDetailWidth));
    url_->setVisible(!url.isEmpty());
}

int UI_SchemeUrlDialog::detailsHeight() const
{
    // A layout can report a spacing of -1, which must not shrink the sum.
    const int spacing = layout() ? qMax(0, layout()->spacing()) : 0;
    int height = 0;
    // isHidden() is used because isVisible() is false for every child until the dialog is shown,
    // and the height is needed before that. Two shown lines of 16 pixels with a spacing of 6 give
    // 44.
    for (const QLabel* label : {site_, url_})
        if (!label->isHidden())
            height += label->sizeHint().height() + spacing;
    return height;
}

void UI_SchemeUrlDialog::setCheckBoxVisible(bool visible) { check_->setVisible(visible); }
void UI_SchemeUrlDialog::setCheckBoxText(const QString& text) { check_->setText(text); }
// Read once the dialog closed too, when nothing of it is visible any more.
bool UI_SchemeUrlDialog::isChecked() const { return !check_->isHidden() && check_->isChecked(); }
void UI_SchemeUrlDialog::setCancelText(const QString& text) { cancel_->setText(text); }
void UI_SchemeUrlDialog::setAcceptText(const QString& text) { accept_->setText(text); }
