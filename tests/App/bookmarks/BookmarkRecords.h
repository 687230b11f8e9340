#pragma once
// Bookmark records as the tests of the bookmark store, bar, pane and dialogs build them: a fresh
// guid and the current time, as the program's own records get them.
#include "BookmarkManager.h"

namespace bookmarktest {

inline bookmark::Record link(const QString& name, const QString& url)
{
    bookmark::Record r;
    r.guid = BookmarkManager::createGuid();
    r.date_added = BookmarkManager::currentTimeText(false);
    r.name = name;
    r.type = QStringLiteral("url");
    r.url = url;
    return r;
}

inline bookmark::Record folder(const QString& name, const QList<bookmark::Record>& children = {})
{
    bookmark::Record r = link(name, QString());
    r.type = QStringLiteral("folder");
    r.date_modified = r.date_added;
    r.children = children;
    return r;
}

} // namespace bookmarktest
