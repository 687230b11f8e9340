// Bookmark HTML import: folders and links are recognised in htmlcxx's tree by their attributes,
// nested by tree depth and by the position of the list that follows each folder, and put under
// the bookmark bar. Runs on a pool thread while the GUI thread waits (the store has no lock).
#include "BookmarkManager.h"

#include "FaviconManager.h"

#include <htmlcxx/html/ParserDom.h>

#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHash>
#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using bookmark::Record;

namespace {

struct Item {
    int position = 0;
    int extent = 0;
    int depth = 0;
    QString date_added;
    QString name;
    QString type;
    QString date_modified;
    QList<Item> children;
    // Folders: the list holding their entries; none when no list follows (-1).
    int listPosition = -1;
    int listExtent = 0;
    QString url;
    QString icon;
};

struct TextEntry {
    int position;
    int extent;
    QString text;
};

using Tree = tree<htmlcxx::HTML::Node>;

// Text with its character references (&amp;, &#39;, &#x4E2D;, ...) decoded; an unknown or broken
// reference stays as it stands.
QString decodeReferences(const QString& text)
{
    if (!text.contains(QLatin1Char('&')))
        return text;
    static const QHash<QString, QString> named{
        {QStringLiteral("amp"), QStringLiteral("&")},   {QStringLiteral("lt"), QStringLiteral("<")},
        {QStringLiteral("gt"), QStringLiteral(">")},    {QStringLiteral("quot"), QStringLiteral("\"")},
        {QStringLiteral("apos"), QStringLiteral("'")},  {QStringLiteral("nbsp"), QString(QChar(0xA0))}};
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const int end = text.at(i) == QLatin1Char('&') ? text.indexOf(QLatin1Char(';'), i + 1) : -1;
        if (end > i + 1 && end - i <= 10) {
            const QStringRef name = text.midRef(i + 1, end - i - 1);
            QString decoded;
            if (name.startsWith(QLatin1Char('#'))) {
                bool ok = false;
                const bool hex = name.size() > 1 && (name.at(1) == QLatin1Char('x') || name.at(1) == QLatin1Char('X'));
                const uint code = name.mid(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
                if (ok && code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF))
                    decoded = QString::fromUcs4(&code, 1);
            } else {
                decoded = named.value(name.toString());
            }
            if (!decoded.isEmpty()) {
                out += decoded;
                i = end;
                continue;
            }
        }
        out += text.at(i);
    }
    return out;
}

QString attributeText(const std::pair<bool, std::string>& attribute)
{
    return decodeReferences(QString::fromUtf8(attribute.second.data(), int(attribute.second.size())));
}

bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Removes every occurrence of pattern, compared without regard to ASCII case, in one forward scan.
// A pattern that begins with a character without case ("<", a line break) is looked for by that
// character alone, and the text between its places is moved at once.
void removeAll(std::string& text, const char* pattern)
{
    const size_t n = std::strlen(pattern);
    const char first = asciiLower(pattern[0]);
    const bool caseless = first == pattern[0] && !(first >= 'a' && first <= 'z');
    size_t out = 0;
    size_t i = 0;
    while (i < text.size()) {
        if (caseless && text[i] != first) {
            const void* found = std::memchr(text.data() + i, first, text.size() - i);
            const size_t next = found ? size_t(static_cast<const char*>(found) - text.data()) : text.size();
            std::memmove(&text[out], text.data() + i, next - i);
            out += next - i;
            i = next;
            continue;
        }
        if (asciiLower(text[i]) == first && i + n <= text.size()) {
            size_t k = 1;
            while (k < n && asciiLower(text[i + k]) == asciiLower(pattern[k]))
                ++k;
            if (k == n) {
                i += n;
                continue;
            }
        }
        text[out++] = text[i++];
    }
    text.resize(out);
}

// The tag name without surrounding blanks.
std::pair<const char*, size_t> trimmedName(const std::string& name)
{
    size_t from = 0;
    size_t to = name.size();
    while (from < to && isAsciiSpace(name[from]))
        ++from;
    while (to > from && isAsciiSpace(name[to - 1]))
        --to;
    return {name.data() + from, to - from};
}

bool isListTag(const htmlcxx::HTML::Node& node)
{
    if (!node.isTag())
        return false;
    const auto name = trimmedName(node.tagName());
    return name.second == 2 && asciiLower(name.first[0]) == 'd' && asciiLower(name.first[1]) == 'l';
}

bool isTag(const htmlcxx::HTML::Node& node, const char* lowerName)
{
    const auto name = trimmedName(node.tagName());
    if (name.second != std::strlen(lowerName))
        return false;
    for (size_t i = 0; i < name.second; ++i) {
        if (asciiLower(name.first[i]) != lowerName[i])
            return false;
    }
    return true;
}

bool isHeadingTag(const htmlcxx::HTML::Node& node)
{
    const auto name = trimmedName(node.tagName());
    return name.second > 0 && asciiLower(name.first[0]) == 'h';
}

bool blank(const std::string& text)
{
    for (char c : text) {
        if (!isAsciiSpace(c))
            return false;
    }
    return true;
}

Record toRecord(const Item& item)
{
    Record record;
    record.guid = BookmarkManager::createGuid();
    record.id = QStringLiteral("0");
    record.date_added = item.date_added;
    record.name = item.name;
    record.type = item.type;
    record.url = item.url;
    record.date_modified = item.date_modified;
    for (const Item& child : item.children)
        record.children.append(toRecord(child));
    return record;
}

} // namespace

bool BookmarkManager::importHtmlBookmarks(const QString& path, QString& error)
{
    const HtmlImport import = readHtmlBookmarks(path);
    if (!import.ok) {
        error = import.error;
        return false;
    }
    placeHtmlImport(import);
    return true;
}

void BookmarkManager::importHtmlBookmarksInBackground(const QString& path, QObject* context,
                                                      std::function<void(bool, const QString&)> done)
{
    auto* watcher = new QFutureWatcher<HtmlImport>(context);
    QObject::connect(watcher, &QFutureWatcher<HtmlImport>::finished, context, [watcher, done] {
        const HtmlImport import = watcher->result();
        watcher->deleteLater();
        if (import.ok)
            BookmarkManager::instance()->placeHtmlImport(import);
        if (done)
            done(import.ok, import.error);
    });
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [path] { return readHtmlBookmarks(path); }));
}

void BookmarkManager::placeHtmlImport(const HtmlImport& import)
{
    if (!import.ok || !import.found)
        return;
    const Record& result = import.result;
    if (isBookmarkBarEmpty()) {
        for (const Record& folder : result.children) {
            if (folder.type != QLatin1String("folder"))
                continue;
            for (const Record& child : folder.children) {
                Record entry = child;
                if (entry.type == QLatin1String("url"))
                    insertRecord(1, entry);
                else if (entry.type == QLatin1String("folder"))
                    insertImportedRecord(entry);
            }
        }
    } else {
        Record whole = result;
        insertImportedRecord(whole);
    }
    FaviconManager::instance()->importIcons(import.icons);
}

BookmarkManager::HtmlImport BookmarkManager::readHtmlBookmarks(const QString& path)
{
    HtmlImport import;
    QString& error = import.error;
    if (!QFileInfo::exists(path)) {
        error = QStringLiteral("The file to be imported does not exist!");
        return import;
    }
    QByteArray raw;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        raw = file.readAll();
        file.close();
    }
    if (raw.isEmpty()) {
        error = QStringLiteral("The file to be imported is empty!");
        return import;
    }
    // Decoded and encoded again, so that malformed sequences reach the parser as replacement
    // characters; the markers are then removed from the bytes (they are plain ASCII).
    std::string text = QString::fromUtf8(raw).toStdString();
    raw.clear();
    removeAll(text, "<DT>");
    removeAll(text, "<p>");
    // A description marker is never closed: the parser would nest all that follows in it and take
    // time quadratic in their number. Descriptions are not imported; their text stays loose.
    removeAll(text, "<DD>");
    removeAll(text, "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">");
    removeAll(text, "\r\n");

    htmlcxx::HTML::ParserDom parser;
    const Tree& dom = parser.parseTree(text);

    // The nodes in document order with their depths, and for each the first list ("DL") after it.
    // A node's depth is its parent's plus one: the parent comes first in document order.
    // The ancestors of the current node stand on a stack; each node is pushed and popped once.
    std::vector<Tree::iterator> nodes;
    std::vector<int> depths;
    std::vector<const void*> ancestors;
    for (Tree::iterator it = dom.begin(); it != dom.end(); ++it) {
        while (!ancestors.empty() && ancestors.back() != it.node->parent)
            ancestors.pop_back();
        nodes.push_back(it);
        depths.push_back(int(ancestors.size()));
        ancestors.push_back(it.node);
    }
    std::vector<int> nextList(nodes.size(), -1);
    for (int i = int(nodes.size()) - 2, following = -1; i >= 0; --i) {
        if (isListTag(*nodes[size_t(i) + 1]))
            following = i + 1;
        nextList[size_t(i)] = following;
    }
    // A folder after which no list follows anywhere gets no entries.
    auto setList = [&](Item& item, size_t index) {
        const int list = nextList[index];
        if (list < 0)
            return;
        item.listPosition = int(nodes[size_t(list)]->offset());
        item.listExtent = int(nodes[size_t(list)]->length());
    };

    std::vector<Item> items;
    std::vector<TextEntry> texts;
    QMap<QString, QString> icons;
    bool topMade = false;
    for (size_t i = 0; i < nodes.size(); ++i) {
        const Tree::iterator it = nodes[i];
        const int position = int(it->offset());
        const int extent = int(it->length());
        const int depth = depths[i];
        if (!it->isTag()) {
            // Only tags carry attributes.
            if (!it->isComment() && !blank(it->text())) {
                const QString content = decodeReferences(QString::fromStdString(it->text()).trimmed());
                if (!content.isEmpty())
                    texts.push_back({position, extent, content});
            }
            continue;
        }
        it->parseAttributes();
        if (!topMade && isHeadingTag(*it)) {
            topMade = true;
            Item top;
            top.position = position;
            top.extent = extent;
            top.depth = depth;
            top.name = BookmarkManager::tr("Imported");
            top.type = QStringLiteral("folder");
            top.date_added = currentTimeText(false);
            top.date_modified = top.date_added;
            setList(top, i);
            items.push_back(std::move(top));
        }
        static const std::string kDate("date"), kModified("modified"), kHref("href"), kIcon("icon");
        const auto date = it->attribute(kDate);
        const auto modified = it->attribute(kModified);
        const auto href = it->attribute(kHref);
        // Every folder heading and every link counts, whatever dates it carries.
        if ((date.first && modified.first) || isTag(*it, "h3")) {
            Item folder;
            folder.position = position;
            folder.extent = extent;
            folder.depth = depth;
            folder.date_added = date.first ? attributeText(date).trimmed() : currentTimeText(false);
            folder.date_modified = modified.first ? attributeText(modified).trimmed() : folder.date_added;
            folder.type = QStringLiteral("folder");
            setList(folder, i);
            items.push_back(std::move(folder));
        }
        if (href.first && (date.first || isTag(*it, "a"))) {
            Item link;
            link.position = position;
            link.extent = extent;
            link.depth = depth;
            link.type = QStringLiteral("url");
            link.date_added = date.first ? attributeText(date) : currentTimeText(false);
            link.url = attributeText(href);
            const auto icon = it->attribute(kIcon);
            if (icon.first) {
                link.icon = attributeText(icon);
                icons.insert(link.url, link.icon);
            }
            items.push_back(std::move(link));
        }
    }
    import.ok = true;
    if (items.empty())
        return import;

    // Names: the first text inside the element. Text entries are in document order, so by position.
    for (Item& item : items) {
        if (!item.name.isEmpty())
            continue;
        const auto first = std::upper_bound(texts.begin(), texts.end(), item.position,
                                            [](int position, const TextEntry& entry) { return position < entry.position; });
        if (first != texts.end() && first->position < item.position + item.extent)
            item.name = first->text;
    }

    // Deepest first; stable, so siblings keep their document order.
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.depth > b.depth; });
    // Items of one depth stand together, in document order, so a folder's entries are one run of
    // the next deeper group, found by position.
    QHash<int, std::pair<int, int>> groups;
    for (int i = 0; i < int(items.size()); ++i) {
        auto group = groups.find(items[size_t(i)].depth);
        if (group == groups.end())
            groups.insert(items[size_t(i)].depth, {i, i + 1});
        else
            group->second = i + 1;
    }
    for (Item& folder : items) {
        if (folder.type != QLatin1String("folder") || folder.listPosition < 0)
            continue;
        const auto group = groups.constFind(folder.depth + 1);
        if (group == groups.constEnd())
            continue;
        const int from = folder.listPosition;
        const int to = folder.listPosition + folder.listExtent;
        auto entry = std::upper_bound(items.cbegin() + group->first, items.cbegin() + group->second, from,
                                      [](int position, const Item& item) { return position < item.position; });
        for (; entry != items.cbegin() + group->second && entry->position < to; ++entry)
            folder.children.append(*entry);
    }
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.depth < b.depth; });
    import.found = true;
    import.result = toRecord(items.front());
    import.icons = std::move(icons);
    return import;
}
