#pragma once
// The forced-upgrade file, <data folder>/force_upgrade_config.json: the packages of a forced
// update, written by the update selection and read at the next start. Plain functions; GUI thread.

#include "UpgradeInfo.h"

#include <QList>
#include <QString>

QString forceUpgradeConfigPath();
// Writes the list (in its order) as a JSON array; does nothing for an empty list.
void writeForceUpgradeConfig(const QString& path, const QList<UpgradeInfo*>& list);
// Appends one new record per array element (the caller owns them); false only for an empty text.
bool readPackageList(const QString& text, QList<UpgradeInfo*>& list);
