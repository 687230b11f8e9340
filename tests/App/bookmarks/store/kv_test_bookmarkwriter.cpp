// Adds bookmarks and saves the store in a loop until it is killed; prints "ready" after the first
// save.
#include "BookmarkManager.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kvbookmarks"));
    BookmarkManager* store = BookmarkManager::instance();
    QTextStream out(stdout);
    for (qint64 i = 0;; ++i) {
        bookmark::Record link;
        link.guid = BookmarkManager::createGuid();
        link.date_added = BookmarkManager::currentTimeText(false);
        link.name = QStringLiteral("page %1").arg(i);
        link.type = QStringLiteral("url");
        link.url = QStringLiteral("http://example.test/%1").arg(i);
        store->insertRecord(1 + int(i % 2), link);
        emit store->bookmarksChanged();
        if (i == 0)
            out << "ready" << Qt::endl;
    }
}
