/*
 * Builds the watermark form and edits a private copy of the watermark parameter. Each finished
 * edit or dialog choice goes into that copy and redraws the preview; the manager and Config see
 * the copy only when Save passes it to WatermarkManager::setParameter. The enable switch takes a
 * separate path: it is stored and announced at the click, without saving the other fields.
 * updateControls carries values from the copy to the fields, and the edit handlers carry them
 * back.
 */
#include "WatermarkWidget.h"

#include "Config.h"
#include "Kv_Widget_AppSettings.h"
#include "Watermark.h"
#include "WatermarkManager.h"

#include <QColorDialog>
#include <QDebug>
#include <QFontDialog>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>

namespace Ui {
// The section's form; object names are what the application style sheet addresses.
struct WatermarkWidget {
    QGridLayout *gridLayout;
    QLabel *label_4;
    QGridLayout *gridLayout_5;
    QLabel *label_3;
    QToolButton *toolButtonEnableWatermark;
    QFrame *line;
    QLabel *labelDisplay;
    QVBoxLayout *vl;
    QVBoxLayout *verticalLayout;
    QLabel *label_5;
    QLineEdit *lineEditContent;
    QVBoxLayout *verticalLayout_6;
    QLabel *label_6;
    QLineEdit *lineEditRotation;
    QGridLayout *gridLayout_3;
    QLabel *label_2;
    QLineEdit *lineEditColor;
    QPushButton *buttonColor;
    QGridLayout *gridLayout_4;
    QLabel *label;
    QLineEdit *lineEditFont;
    QPushButton *buttonFont;
    QToolButton *buttonSave;

    void setupUi(QWidget *w);
};

// Creates the widgets as children of |w|, which therefore deletes them; the struct only holds
// plain pointers. In the grid the notice fills row 0 across four columns, the switch and the input
// fields stand in column 0, the preview in column 3 and Save below it.
void WatermarkWidget::setupUi(QWidget *w)
{
    auto named = [](auto *o, const char *name) {
        o->setObjectName(QLatin1String(name));
        return o;
    };
    auto spacer = [] { return new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum); };
    auto fixedEdit = [&](const char *name) {
        QLineEdit *e = named(new QLineEdit(w), name);
        e->setMinimumSize(300, 28);
        e->setMaximumWidth(300);
        return e;
    };
    w->resize(618, 366);
    gridLayout = named(new QGridLayout(w), "gridLayout");
    QMargins margins = gridLayout->contentsMargins();
    margins.setTop(8);
    margins.setBottom(8);
    gridLayout->setContentsMargins(margins);

    label_4 = named(new QLabel(w), "label_4");
    label_4->setWordWrap(true);
    gridLayout->addWidget(label_4, 0, 0, 1, 4);

    gridLayout_5 = named(new QGridLayout(), "gridLayout_5");
    gridLayout_5->setVerticalSpacing(0);
    gridLayout_5->setContentsMargins(0, 0, 0, 0);
    label_3 = named(new QLabel(w), "label_3");
    label_3->setWordWrap(true);
    toolButtonEnableWatermark = named(new QToolButton(w), "toolButtonEnableWatermark");
    toolButtonEnableWatermark->setMinimumSize(32, 32);
    toolButtonEnableWatermark->setCheckable(true);
    gridLayout_5->addWidget(label_3, 0, 0);
    gridLayout_5->addItem(spacer(), 0, 1);
    gridLayout_5->addWidget(toolButtonEnableWatermark, 0, 2);
    gridLayout->addLayout(gridLayout_5, 1, 0);

    line = named(new QFrame(w), "line");
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    gridLayout->addWidget(line, 1, 1, 3, 2);
    labelDisplay = named(new QLabel(w), "labelDisplay");
    labelDisplay->setFixedSize(200, 200);
    gridLayout->addWidget(labelDisplay, 1, 3, 2, 1);

    vl = named(new QVBoxLayout(), "vl");
    verticalLayout = named(new QVBoxLayout(), "verticalLayout");
    verticalLayout->setSpacing(6);
    verticalLayout->setContentsMargins(0, 0, 0, 8);
    label_5 = named(new QLabel(w), "label_5");
    label_5->setFixedHeight(20);
    lineEditContent = named(new QLineEdit(w), "lineEditContent");
    lineEditContent->setMinimumHeight(28);
    verticalLayout->addWidget(label_5);
    verticalLayout->addWidget(lineEditContent);
    vl->addLayout(verticalLayout);

    verticalLayout_6 = named(new QVBoxLayout(), "verticalLayout_6");
    verticalLayout_6->setSpacing(6);
    verticalLayout_6->setContentsMargins(0, 0, 0, 8);
    label_6 = named(new QLabel(w), "label_6");
    lineEditRotation = fixedEdit("lineEditRotation");
    verticalLayout_6->addWidget(label_6);
    verticalLayout_6->addWidget(lineEditRotation);
    vl->addLayout(verticalLayout_6);

    gridLayout_3 = named(new QGridLayout(), "gridLayout_3");
    gridLayout_3->setVerticalSpacing(0);
    gridLayout_3->setContentsMargins(0, 0, 0, 0);
    label_2 = named(new QLabel(w), "label_2");
    label_2->setMinimumWidth(100);
    lineEditColor = fixedEdit("lineEditColor");
    buttonColor = named(new QPushButton(w), "buttonColor");
    buttonColor->setMinimumHeight(32);
    gridLayout_3->addWidget(label_2, 0, 1);
    gridLayout_3->addWidget(lineEditColor, 1, 1);
    gridLayout_3->addWidget(buttonColor, 1, 3);
    gridLayout_3->addItem(spacer(), 1, 4);
    vl->addLayout(gridLayout_3);

    gridLayout_4 = named(new QGridLayout(), "gridLayout_4");
    gridLayout_4->setVerticalSpacing(0);
    gridLayout_4->setContentsMargins(0, 0, 0, 0);
    label = named(new QLabel(w), "label");
    lineEditFont = fixedEdit("lineEditFont");
    // The font is chosen through the dialog only; the field shows QFont::toString, which is not
    // parsed back.
    lineEditFont->setReadOnly(true);
    buttonFont = named(new QPushButton(w), "buttonFont");
    buttonFont->setMinimumHeight(32);
    gridLayout_4->addWidget(label, 1, 0);
    gridLayout_4->addWidget(lineEditFont, 2, 0);
    gridLayout_4->addWidget(buttonFont, 2, 2);
    gridLayout_4->addItem(spacer(), 2, 3);
    vl->addLayout(gridLayout_4);
    vl->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    gridLayout->addLayout(vl, 2, 0, 2, 1);

    buttonSave = named(new QToolButton(w), "buttonSave");
    buttonSave->setMinimumSize(100, 28);
    QFont saveFont = buttonSave->font();
    saveFont.setPointSize(14);
    buttonSave->setFont(saveFont);
    gridLayout->addWidget(buttonSave, 3, 2, 1, 2);

    // The leading :: is needed: inside namespace Ui the plain name means this struct, which has no
    // tr.
    label_4->setText(::WatermarkWidget::tr("When turning on or off the watermark, updating the watermark, etc., the "
                                           "watermark information needs to be updated when the webpage is loaded"));
    label_3->setText(::WatermarkWidget::tr("Enable watermark"));
    label_5->setText(::WatermarkWidget::tr("Please enter the watermark content"));
    label_6->setText(::WatermarkWidget::tr("Rotation angle, value between -360 and 360"));
    label_2->setText(::WatermarkWidget::tr("Content color value, expressed in hexadecimal ARGB"));
    buttonColor->setText(::WatermarkWidget::tr("..."));
    label->setText(::WatermarkWidget::tr("Content Font"));
    buttonFont->setText(::WatermarkWidget::tr("..."));
    buttonSave->setText(::WatermarkWidget::tr("Save"));
}
} // namespace Ui

WatermarkWidget::WatermarkWidget(Kv_Widget_AppSettings *parent)
    : QWidget(parent), ui(new Ui::WatermarkWidget), parameter(WatermarkManager::instance()->parameter())
{
    setObjectName(QStringLiteral("WatermarkWidget"));
    // This grey serves the preview: setParameter puts its own stored background back over whatever
    // the section passes in.
    parameter.backgroundColor = QColor(230, 230, 230);
    ui->setupUi(this);
    // A flat button draws no background of its own in most styles; auto-fill paints it with the
    // palette's Button brush, which updateColorSwatch sets.
    ui->buttonColor->setAutoFillBackground(true);
    ui->buttonColor->setFlat(true);
    // The handler below hangs on clicked, which setChecked does not emit, so loading the state
    // writes nothing to Config.
    ui->toolButtonEnableWatermark->setChecked(Config::getEnableWatermark());

    connect(ui->buttonSave, &QToolButton::clicked, this, &WatermarkWidget::OnButtonSaveClicked);
    connect(ui->buttonColor, &QPushButton::clicked, this, &WatermarkWidget::OnButtonColorClicked);
    connect(ui->buttonFont, &QPushButton::clicked, this, &WatermarkWidget::OnButtonFontClicked);
    connect(ui->toolButtonEnableWatermark, &QToolButton::clicked, this, &WatermarkWidget::onEnableToggled);
    // Enter emits both signals, leaving the field emits editingFinished alone. The handlers only
    // read the field again, so running twice gives the same result.
    connect(ui->lineEditColor, &QLineEdit::editingFinished, this, &WatermarkWidget::onColorEdited);
    connect(ui->lineEditColor, &QLineEdit::returnPressed, this, &WatermarkWidget::onColorEdited);
    connect(ui->lineEditContent, &QLineEdit::editingFinished, this, &WatermarkWidget::onContentEdited);
    connect(ui->lineEditContent, &QLineEdit::returnPressed, this, &WatermarkWidget::onContentEdited);
    connect(ui->lineEditRotation, &QLineEdit::editingFinished, this, &WatermarkWidget::onRotationEdited);
    connect(ui->lineEditRotation, &QLineEdit::returnPressed, this, &WatermarkWidget::onRotationEdited);

    updateEnabledState();
    updateControls();
}

// Frees the struct alone; the widgets it points to are deleted by the QWidget base as its
// children.
WatermarkWidget::~WatermarkWidget() { delete ui; }

void WatermarkWidget::updateControls()
{
    // rgba() packs the colour as AARRGGBB. Leading zeros are not written: opaque red gives
    // FFFF0000, fully transparent blue just FF, which onColorEdited reads back as the same value.
    ui->lineEditColor->setText(QString::number(parameter.color.rgba(), 16).toUpper());
    ui->lineEditContent->setText(parameter.text);
    // At most six significant digits: 123.4567 is shown as 123.457. setText does not emit
    // editingFinished, so parameter is not touched by this.
    ui->lineEditRotation->setText(QString::number(parameter.rotation, 'g', 6));
    ui->lineEditFont->setText(parameter.font.toString());
    updateColorSwatch();
    updatePreview();
}

void WatermarkWidget::updateColorSwatch()
{
    // All three groups are set so that the colour also shows while the button is disabled or the
    // window inactive. Text in the same colour hides the "..." label.
    QPalette swatch = palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        swatch.setBrush(group, QPalette::Button, QBrush(parameter.color));
        swatch.setBrush(group, QPalette::ButtonText, QBrush(parameter.color));
    }
    ui->buttonColor->setPalette(swatch);
}

void WatermarkWidget::updatePreview()
{
    // Any field of WatermarkParameter not copied below stays at its default in the preview.
    WatermarkParameter preview;
    preview.font = parameter.font;
    preview.text = parameter.text;
    preview.color = parameter.color;
    preview.backgroundColor = parameter.backgroundColor;
    preview.rotation = parameter.rotation;
    ui->labelDisplay->setPixmap(Watermark::GenerateSVGForPixmap(preview));
}

void WatermarkWidget::updateEnabledState()
{
    const bool enabled = ui->toolButtonEnableWatermark->isChecked();
    // The switch itself is left out, or a disabled section could not be switched on again.
    for (QWidget *w : std::initializer_list<QWidget *>{ui->lineEditColor, ui->lineEditContent, ui->lineEditRotation,
                                                       ui->lineEditFont, ui->buttonColor, ui->buttonFont,
                                                       ui->buttonSave})
        w->setEnabled(enabled);
}

void WatermarkWidget::onColorEdited()
{
    bool ok = false;
    uint v = ui->lineEditColor->text().toUInt(&ok, 16);
    // Text that is no hexadecimal number, or exceeds 32 bits, counts as 0, a fully transparent
    // black. The field keeps what was typed.
    if (!ok)
        v = 0;
    // The top byte is alpha: 80FF0000 gives red 255 and alpha 128. Six digits such as FF0000 leave
    // alpha at 0, so the colour is fully transparent.
    parameter.color = QColor((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF, v >> 24);
    updatePreview();
    updateColorSwatch();
}

void WatermarkWidget::onContentEdited()
{
    parameter.text = ui->lineEditContent->text();
    updatePreview();
}

void WatermarkWidget::onRotationEdited()
{
    // A fraction is kept: "45.5" turns the tile by 45.5 degrees.
    bool ok = false;
    const double rotation = ui->lineEditRotation->text().trimmed().toDouble(&ok);
    parameter.rotation = ok && qIsFinite(rotation) ? rotation : 0;
    updatePreview();
}

void WatermarkWidget::OnButtonColorClicked()
{
    // Shown without blocking: the dialog lives on the heap, deletes itself on closing, and
    // delivers the choice later to onColorSelected. Cancelling sends no colour, so the old one
    // stays.
    auto *dialog = new QColorDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowFlags(dialog->windowFlags() | Qt::WindowStaysOnTopHint);
    connect(dialog, &QColorDialog::colorSelected, this, &WatermarkWidget::onColorSelected);
    dialog->show();
}

void WatermarkWidget::onColorSelected(const QColor &color)
{
    // The dialog runs without its alpha option, so the chosen colour is opaque and replaces any
    // transparency typed before.
    parameter.color = color;
    updateControls();
}

void WatermarkWidget::OnButtonFontClicked()
{
    // Unlike the colour dialog this one blocks in exec() and so can live on the stack; on cancel
    // nothing changes.
    QFontDialog dialog(this);
    dialog.setWindowFlags(dialog.windowFlags() | Qt::WindowStaysOnTopHint);
    if (dialog.exec() == QDialog::Accepted) {
        parameter.font = dialog.selectedFont();
        updateControls();
    }
}

void WatermarkWidget::OnButtonSaveClicked()
{
    qDebug() << "WatermarkWidget::OnButtonSaveClicked";
    WatermarkManager::instance()->setParameter(parameter);
}

void WatermarkWidget::onEnableToggled(bool checked)
{
    // Stored before the notice: pages ask Config for the switch through the manager's hook, so a
    // page that loads in response must find the new value.
    Config::setEnableWatermark(checked);
    updateEnabledState();
    WatermarkManager::instance()->notifyWindows(checked);
}
