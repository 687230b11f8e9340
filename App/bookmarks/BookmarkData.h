#pragma once
// Least body until the bookmark store lands: the value form of a bookmark node as signals and
// views carry it.
#include <QMetaType>
#include <QString>

namespace bookmark {
struct BookmarkData {
    QString type;
    QString id;
    QString name;
    QString url;
    QString parentId;
};
} // namespace bookmark
Q_DECLARE_METATYPE(bookmark::BookmarkData)
