// Least body until the bookmark bar lands.
#include "Kv_Control_BkmkBar.h"

Kv_Control_BkmkBar::Kv_Control_BkmkBar(QWidget* parent) : QWidget(parent)
{
    setObjectName("bookmark_bar");
    setFixedHeight(0);
}

Kv_Control_BkmkBar::~Kv_Control_BkmkBar() = default;

bool Kv_Control_BkmkBar::isBookmarked(const QString&) const { return false; }
void Kv_Control_BkmkBar::setIconScale(double, double) {}
void Kv_Control_BkmkBar::updateBookmarkIcons(const QString&, const QPixmap&) {}
void Kv_Control_BkmkBar::showAddBookmarkPopup(const QPoint&, const QString&, const QString&) {}
void Kv_Control_BkmkBar::showBookmarkDialog(const bookmark::BookmarkData&, bool) {}
void Kv_Control_BkmkBar::showImportDialog() {}
