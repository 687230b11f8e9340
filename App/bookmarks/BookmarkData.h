#pragma once
// The bookmark value types: Record, one node of the bookmark tree (copies are deep), and
// BookmarkData, the flat item that signals, menu actions and QVariants carry. ActionType numbers
// the bookmark actions shared by the bookmark bar and its folder menus. Any thread.
#include <QList>
#include <QMetaType>
#include <QString>

namespace bookmark {

struct Record {
    QString guid = QStringLiteral("");
    QString id = QStringLiteral("");
    QString date_added = QStringLiteral("");
    QString name = QStringLiteral("");
    QString type = QStringLiteral("");
    QList<Record> children;
    QString url = QStringLiteral("");
    QString date_modified = QStringLiteral("");
};

struct BookmarkData {
    QString type = QStringLiteral("");
    QString id = QStringLiteral("");
    QString name = QStringLiteral("");
    QString url = QStringLiteral("");
    QString parentId = QStringLiteral("");
};

// The flat item of a record held by the folder whose id is parentId.
inline BookmarkData toBookmarkData(const Record& record, const QString& parentId)
{
    BookmarkData data;
    data.type = record.type;
    data.id = record.id;
    data.name = record.name;
    data.url = record.url;
    data.parentId = parentId;
    return data;
}

enum ActionType {
    ActionType_None = 1,
    ActionType_OpenInNewWindow = 2,
    ActionType_OpenInNewPage = 3,
    ActionType_Modify = 4,
    ActionType_Rename = 5,
    ActionType_Delete = 6,
    ActionType_NewFolder = 7,
    ActionType_AddBookmark = 8,
    ActionType_ShowBookmarkBar = 9,
};

} // namespace bookmark

Q_DECLARE_METATYPE(bookmark::Record)
Q_DECLARE_METATYPE(bookmark::BookmarkData)
