// Least body until the bookmark pane lands.
#include "Kv_Widget_Bookmark.h"

#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

Kv_Widget_Bookmark::Kv_Widget_Bookmark(QWidget* parent) : QWidget(parent)
{
    setFixedWidth(350);
    auto* layout = new QVBoxLayout(this);
    pinButton = new QToolButton(this);
    pinButton->setObjectName("pin_btn_");
    layout->addWidget(pinButton, 0, Qt::AlignRight);
    layout->addWidget(new QLabel(tr("Bookmarks"), this));
    layout->addStretch();
    connect(pinButton, &QToolButton::clicked, this, &Kv_Widget_Bookmark::pinOrCloseClicked);
    setPinMode(0);
}

Kv_Widget_Bookmark::~Kv_Widget_Bookmark() = default;

void Kv_Widget_Bookmark::setPinMode(int mode)
{
    pinMode_ = mode;
    pinButton->setText(mode == 1 ? "x" : "pin");
    pinButton->setToolTip(mode == 1 ? tr("close bookmarks") : tr("pin bookmarks"));
}

void Kv_Widget_Bookmark::addPageToCurrentFolder(const bookmark::BookmarkData&, bool) {}
void Kv_Widget_Bookmark::addPagesToCurrentFolder(const QList<bookmark::BookmarkData>&) {}
void Kv_Widget_Bookmark::addPagesToNewFolder(const QList<bookmark::BookmarkData>&) {}
void Kv_Widget_Bookmark::showBookmarkDialog(const bookmark::BookmarkData&, bool) {}
void Kv_Widget_Bookmark::onExportHtml() {}
