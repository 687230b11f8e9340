/*
 * Asks the user to confirm or refuse opening a URL, in a frameless dialog that stays on top. The
 * setters write straight into the form's widgets; the check box, site and address start hidden and
 * appear only when their setters ask for it. Site and address are flattened to one line and elided
 * first. Either button ends the dialog through done, and the box can still be read afterwards. The
 * position is worked out at each show from the size the dialog has then.
 */
#include "UI_SchemeUrlDialog.h"

#include "KvUiSupport.h"
#include "ui_UI_SchemeUrlDialog.h"

#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace {
// One line whatever the page put in the text: line breaks would let it draw lines of its own.
QString oneLine(QString text)
{
    // Each such character becomes one space, so the length stays the same: "a\r\nb" turns into
    // "a", two spaces, "b".
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    return text;
}
} // namespace

UI_SchemeUrlDialog::UI_SchemeUrlDialog(QWidget* parent) : QDialog(parent), ui(new Ui::UI_SchemeUrlDialog)
{
    KvUi::initResources();
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint);
    // The shadow is drawn outside the frame and needs a see-through window around it. Without
    // translucency that margin would show as an opaque band, so it is taken away.
    if (KvUi::translucencyAvailable()) {
        setAttribute(Qt::WA_TranslucentBackground);
        auto* shadow = new QGraphicsDropShadowEffect(ui->frameShadow);
        shadow->setOffset(0, 0);
        shadow->setColor(QColor(38, 78, 119, 180));
        shadow->setBlurRadius(20);
        ui->frameShadow->setGraphicsEffect(shadow);
    } else {
        ui->verticalLayout->setContentsMargins(0, 0, 0, 0);
    }
    ui->btnOk->setMinimumSize(86, 32);
    ui->btnCancel->setMinimumSize(86, 32);
    ui->doCheckBox->hide();
    ui->siteLabel->hide();
    ui->urlLabel->hide();
    // done() both sets the result and hides, and tells callers that run it without exec.
    connect(ui->btnOk, &QPushButton::clicked, this, [this] { done(1); });
    // 0 equals QDialog::Rejected, the result Esc gives, so the caller sees both as a refusal.
    connect(ui->btnCancel, &QPushButton::clicked, this, [this] { done(0); });
}

// Frees only the struct of pointers; the widgets are children of the dialog and go with it.
UI_SchemeUrlDialog::~UI_SchemeUrlDialog() { delete ui; }

void UI_SchemeUrlDialog::setTitle(const QString& title)
{
    ui->titleLabel->setText(title);
    setWindowTitle(title);
}

void UI_SchemeUrlDialog::setContent(const QString& text) { ui->contentLabel->setText(text); }
void UI_SchemeUrlDialog::setCheckBoxText(const QString& text) { ui->doCheckBox->setText(text); }
void UI_SchemeUrlDialog::setCheckBoxHidden(bool hidden) { ui->doCheckBox->setHidden(hidden); }
// Read once the dialog closed too, when nothing of it is visible any more.
bool UI_SchemeUrlDialog::isChecked() const { return !ui->doCheckBox->isHidden() && ui->doCheckBox->isChecked(); }

// The cancel text comes first. Both are strings, so the compiler does not notice a swap.
void UI_SchemeUrlDialog::setButtonText(const QString& cancelText, const QString& okText)
{
    ui->btnCancel->setText(cancelText);
    ui->btnOk->setText(okText);
}

void UI_SchemeUrlDialog::setSite(const QString& site)
{
    // Flattened before it is measured, so the width is that of the text shown. The limit includes
    // the "Site: " prefix, and eliding in the middle keeps both the start and the end readable.
    const QString shown = tr("Site: %1").arg(oneLine(site));
    ui->siteLabel->setText(ui->siteLabel->fontMetrics().elidedText(shown, Qt::ElideMiddle, kDetailWidth));
    // Tests the argument, because the shown text has its prefix even when the site is empty.
    ui->siteLabel->setVisible(!site.isEmpty());
}

void UI_SchemeUrlDialog::setUrl(const QString& url)
{
    const QString shown = tr("Address: %1").arg(oneLine(url));
    ui->urlLabel->setText(ui->urlLabel->fontMetrics().elidedText(shown, Qt::ElideMiddle, kDetailWidth));
    ui->urlLabel->setVisible(!url.isEmpty());
}

// Uses isHidden, not isVisible, so it is also right before the dialog is shown, when no child is
// visible yet. With both lines set and 16 pixels high it gives 32, with neither 0. Call it after
// setSite and setUrl.
int UI_SchemeUrlDialog::detailsHeight() const
{
    int height = 0;
    for (const QLabel* label : {ui->siteLabel, ui->urlLabel})
        if (!label->isHidden())
            height += label->sizeHint().height();
    return height;
}

QPushButton* UI_SchemeUrlDialog::acceptButton() const { return ui->btnOk; }
QPushButton* UI_SchemeUrlDialog::cancelButton() const { return ui->btnCancel; }
QCheckBox* UI_SchemeUrlDialog::checkBox() const { return ui->doCheckBox; }
QLabel* UI_SchemeUrlDialog::siteLabel() const { return ui->siteLabel; }
QLabel* UI_SchemeUrlDialog::urlLabel() const { return ui->urlLabel; }

// Centres across the focus window and sits in its upper part. For a window at (100, 100) of 1000
// by 800 and a dialog of 400 by 200, x is 100 + 600 / 2 = 400 and y is 100 + 600 / 5 - 200 / 3 =
// 154. An empty screen rectangle switches off the limit at the top.
QPoint UI_SchemeUrlDialog::placement(const QRect* focus, const QSize& dialog, const QRect& screen)
{
    QPoint at;
    if (focus) {
        at.setX(focus->x() + (focus->width() - dialog.width()) / 2);
        at.setY(focus->y() + (focus->height() - dialog.height()) / 5 - dialog.height() / 3);
    } else {
        at.setX(screen.x() + (screen.width() - dialog.width()) / 2);
        at.setY(screen.y() + (screen.height() - dialog.height()) / 2);
    }
    // Over a short window near the top the rule lands above the screen: keep the title reachable.
    if (!screen.isEmpty() && at.y() < screen.top())
        at.setY(screen.top());
    return at;
}

void UI_SchemeUrlDialog::showEvent(QShowEvent* event)
{
    const QWindow* focus = QGuiApplication::focusWindow();
    // The screen of the focus window sets the top limit, so a window on a second monitor is not
    // measured against the primary one.
    const QScreen* screen = focus && focus->screen() ? focus->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    QRect focusGeometry;
    // The dialog may hold the focus itself by now; placing it over itself would be meaningless, so
    // it is then centred on the screen.
    if (focus && focus != windowHandle())
        focusGeometry = focus->geometry();
    move(placement(focus && focus != windowHandle() ? &focusGeometry : nullptr, size(), area));
    QDialog::showEvent(event);
}
