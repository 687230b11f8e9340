/*
 * Constructs the row's widget, to which no child or layout is added here.
 */
#include "NotifyListUiItem.h"

NotifyListUiItem::NotifyListUiItem(QWidget* parent) : QWidget(parent) {}
