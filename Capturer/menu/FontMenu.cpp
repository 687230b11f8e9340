/*
 * Fills three combo boxes from the system's font database and builds a QFont from their current
 * texts on request. The style list depends on the family, so a new family refills it. The boxes
 * report through changed, and the colour panel keeps the pen as in the other sub-menus.
 */
#include "FontMenu.h"

#include "ColorPanel.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QListView>

namespace {

void giveListView(QComboBox *box)
{
    box->setView(new QListView(box));
    box->view()->window()->setWindowFlag(Qt::NoDropShadowWindowHint);
}

} // namespace

FontMenu::FontMenu(QWidget *parent) : EditMenu(parent)
{
    layout_->setSpacing(3);
    layout_->setContentsMargins(5, 0, 0, 0);
    const QFontDatabase database;
    const QStringList families = database.families();

    family = new QComboBox(this);
    family->setFixedSize(125, height_ - 6);
    giveListView(family);
    family->addItems(families);
    // indexOf gives -1 when the family is not installed, and the box then stays on its first
    // entry.
    const int preferred = families.indexOf(QString::fromUtf8("宋体"));
    if (preferred >= 0)
        family->setCurrentIndex(preferred);
    addWidget(family);

    style = new QComboBox(this);
    style->setFixedSize(100, height_ - 6);
    giveListView(style);
    if (!families.isEmpty())
        style->addItems(database.styles(families.first()));
    connect(style, &QComboBox::currentTextChanged, this, &EditMenu::changed);
    addWidget(style);

    connect(family, &QComboBox::currentTextChanged, this, [this](const QString &name) {
        // Clearing and refilling change the style box's text as well, so one choice of family can
        // emit changed several times.
        style->clear();
        style->addItems(QFontDatabase().styles(name));
        emit changed();
    });

    size = new QComboBox(this);
    size->setFixedSize(80, height_ - 6);
    giveListView(size);
    for (int points : QFontDatabase::standardSizes())
        size->addItem(QString::number(points));
    // Chosen before the connection below, so this default does not emit changed.
    size->setCurrentText(QStringLiteral("16"));
    connect(size, &QComboBox::currentTextChanged, this, &EditMenu::changed);
    addWidget(size);

    addSeparator();
    panel = addColorPanel();
    connect(this, &EditMenu::styleChanged, this, [this]() { panel->setColor(pen_.color()); });
    pen_ = QPen(panel->color());
}

QFont FontMenu::font() const
{
    QFont font;
    font.setFamily(family->currentText());
    font.setStyleName(style->currentText());
    font.setPixelSize(size->currentText().toInt());
    return font;
}
