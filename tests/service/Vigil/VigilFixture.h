#pragma once
// Shared pieces of the update and report tests: the services pointed at a local test server,
// package records, zip archives made on the spot, and the upgrade program's record.

#include "UpgradeInfo.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

namespace kvtest {
class TestHttpServer;
}

namespace vigiltest {

// Gives the test temporary folders of its own (below its home), names the application "Korvanta" (as the browser is named) and points both service bases of
// service.ini at base.
void useServices(const QString& base);

// A package record; md5 of body when md5 is not given.
UpgradeInfo* package(int versionCode, const QString& url, const QByteArray& body, int versionType = 2,
                     const QString& md5 = QStringLiteral("<body>"));

// A zip archive of (name, content) entries; a name ending in "@" is stored as a link to its content.
QByteArray zip(const QList<QPair<QString, QByteArray>>& entries);
QString md5(const QByteArray& data);
// Bytes that do not compress, so an archive of them is as large as they are.
QByteArray noise(int size);

// The file the upgrade program records its start in (set in the environment for the programs
// this test starts), and that record once it is there.
QString upgradeRecordPath();
QJsonObject upgradeRecord();

// Every file below folder, relative to it, sorted.
QStringList filesBelow(const QString& folder);

} // namespace vigiltest
