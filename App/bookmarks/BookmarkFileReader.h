#pragma once
// Bookmark.json read straight from its bytes into records, as the store takes a parsed document
// (the same members, the same defaults), without building the JSON document first: at start-up
// that document and its walk cost more than the records themselves. Any thread.
//
// It takes the JSON the store's files are made of: objects, arrays and strings, in any member
// order, members it does not know skipped. Anything else (numbers and literals, escapes it does not
// know, broken UTF-8, a member twice, deep nesting, any fault) gives false, and the caller reads
// the file through QJsonDocument, which decides what the file holds.
#include "BookmarkData.h"

#include <QString>

#include <vector>

namespace bookmark {

struct FileContent {
    // A member that is no string reads as "".
    bool hasChecksum = false;
    QString checksum = QStringLiteral("");
    bool hasVersion = false;
    QString version = QStringLiteral("");
    // The roots "bookmark_bar", "other" and "synced" that the file has, in that order.
    QList<Record> roots;
    // The numeric ids of the records read (folders' children only where they are taken), unsorted.
    std::vector<int> ids;
};

bool readBookmarkFile(const char* begin, const char* end, FileContent& out);

} // namespace bookmark
