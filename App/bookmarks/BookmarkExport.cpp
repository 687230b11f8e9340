// Bookmark HTML export: a fixed header, then the tree as a DOM body of DT/H3 folders and DT/A
// links; links carry their favicon as bare Base64 of PNG bytes.
#include "BookmarkManager.h"

#include "CheckedWrite.h"
#include "FaviconManager.h"

#include <QBuffer>
#include <QDebug>
#include <QDomDocument>
#include <QFileInfo>
#include <QImage>

using bookmark::Record;

namespace {

QByteArray iconBase64(const QString& url)
{
    const QString file = FaviconManager::instance()->getFavicon(url);
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return QByteArray();
    QImage image;
    if (!image.load(file))
        return QByteArray();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return QByteArray();
    return png.toBase64();
}

// A stored date as the file's seconds since 1970: the store holds seconds, milliseconds (the
// program's own entries) or, from an imported Chrome file, microseconds since 1601.
QString secondsText(const QString& stored)
{
    bool ok = false;
    const qint64 value = stored.trimmed().toLongLong(&ok);
    if (!ok)
        return stored;
    constexpr qint64 kChromeEpochToUnix = 11644473600LL;  // seconds from 1601-01-01 to 1970-01-01
    if (value >= 100000000000000LL)                       // microseconds since 1601
        return QString::number(qMax<qint64>(0, value / 1000000 - kChromeEpochToUnix));
    if (value >= 100000000000LL)                          // milliseconds since 1970
        return QString::number(value / 1000);
    return QString::number(value);
}

} // namespace

void BookmarkManager::exportFolderHtml(QDomDocument& doc, QDomElement& parent, Record folder)
{
    for (const Record& child : folder.children) {
        if (child.type == QLatin1String("folder") && !child.children.isEmpty()) {
            QDomElement dt = doc.createElement(QStringLiteral("DT"));
            QDomElement h3 = doc.createElement(QStringLiteral("H3"));
            h3.appendChild(doc.createTextNode(child.name));
            h3.setAttribute(QStringLiteral("ADD_DATE"), secondsText(child.date_added));
            h3.setAttribute(QStringLiteral("LAST_MODIFIED"), secondsText(child.date_modified));
            bool ok = false;
            const int id = child.id.toInt(&ok, 10);
            if ((ok ? id : 0) < 3)
                h3.setAttribute(QStringLiteral("PERSONAL_TOOLBAR_FOLDER"), QStringLiteral("true"));
            dt.appendChild(h3);
            parent.appendChild(dt);
            QDomElement dl = doc.createElement(QStringLiteral("DL"));
            QDomElement p = doc.createElement(QStringLiteral("P"));
            dl.appendChild(p);
            parent.appendChild(dl);
            exportFolderHtml(doc, p, child);
        } else if (child.type == QLatin1String("url")) {
            QDomElement dt = doc.createElement(QStringLiteral("DT"));
            QDomElement a = doc.createElement(QStringLiteral("A"));
            a.appendChild(doc.createTextNode(child.name));
            a.setAttribute(QStringLiteral("HREF"), child.url);
            a.setAttribute(QStringLiteral("ADD_DATE"), secondsText(child.date_added));
            a.setAttribute(QStringLiteral("ICON"), QString::fromLatin1(iconBase64(child.url)));
            dt.appendChild(a);
            parent.appendChild(dt);
        }
    }
}

bool BookmarkManager::exportHtmlBookmarks(const QString& path) const
{
    if (path.isEmpty())
        return false;
    QDomDocument doc;
    QDomElement title = doc.createElement(QStringLiteral("TITLE"));
    title.appendChild(doc.createTextNode(QStringLiteral("Bookmarks")));
    doc.appendChild(title);
    QDomElement h1 = doc.createElement(QStringLiteral("H1"));
    h1.appendChild(doc.createTextNode(QStringLiteral("Bookmarks")));
    doc.appendChild(h1);
    QDomElement dl = doc.createElement(QStringLiteral("DL"));
    QDomElement p = doc.createElement(QStringLiteral("P"));
    dl.appendChild(p);
    doc.appendChild(dl);
    exportFolderHtml(doc, p, root_);

    QByteArray out("<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
                   "<!--This is an automatically generated file.\n"
                   "    It will be read and overwritten.\n"
                   "    DO NOT EDIT!-->\n"
                   "<META CONTENT=\"text/html; charset=UTF-8\" HTTP-EQUIV=\"Content-Type\">\n");
    out += doc.toByteArray(1);
    // Written in one step, so a failed export never leaves a half-written file in place of one
    // the user already had.
    QString error;
    if (!checked_write::writeFile(path, out, &error)) {
        qWarning().noquote() << "BookmarkManager::exportHtmlBookmarks" << "Can't write bookmark file:" << path
                             << error;
        return false;
    }
    return true;
}
