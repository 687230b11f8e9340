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
#include <array>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

using bookmark::Record;

namespace {

// A folder or link found in the document, with where it stands; its record gets its children once
// every deeper item is complete.
struct Item {
    int position = 0;
    int extent = 0;
    int depth = 0;
    // Folders: the list holding their entries; none when no list follows (-1).
    int listPosition = -1;
    int listExtent = 0;
    // Set once the record stands in a folder: a second folder listing it gets a copy of its own.
    bool placed = false;
    Record record;
};

using Tree = tree<htmlcxx::HTML::Node>;

// The attributes a folder or link is made of, each absent or its value as the tag gives it.
enum AttributeKey { kDateKey, kModifiedKey, kHrefKey, kIconKey, kAttributeKeys };
struct AttributeValue {
    bool present = false;
    const char* data = nullptr;
    size_t size = 0;
};
using ItemAttributes = std::array<AttributeValue, kAttributeKeys>;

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

QString attributeText(const AttributeValue& value)
{
    return decodeReferences(QString::fromUtf8(value.data, int(value.size)));
}

bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Removes every occurrence of pattern, compared without regard to ASCII case, in one forward scan
// that jumps from one possible first character to the next.
void removeAll(std::string& text, const char* pattern)
{
    const size_t n = std::strlen(pattern);
    const char lower = asciiLower(pattern[0]);
    const char upper = lower >= 'a' && lower <= 'z' ? char(lower - 'a' + 'A') : lower;
    char* const data = &text[0];
    const size_t size = text.size();
    size_t out = 0;
    size_t from = 0;
    size_t i = 0;
    while (i < size) {
        const void* l = std::memchr(data + i, lower, size - i);
        const void* u = upper == lower ? nullptr : std::memchr(data + i, upper, size - i);
        if (!l && !u)
            break;
        const size_t at = size_t(static_cast<const char*>(!l ? u : !u ? l : std::min(l, u)) - data);
        size_t k = 1;
        while (k < n && at + k < size && asciiLower(data[at + k]) == asciiLower(pattern[k]))
            ++k;
        if (k < n) {
            i = at + 1;
            continue;
        }
        std::memmove(data + out, data + from, at - from);
        out += at - from;
        from = i = at + n;
    }
    std::memmove(data + out, data + from, size - from);
    text.resize(out + size - from);
}

// Makes text what the parser gets: well-formed UTF-8 stays as it stands, anything else is decoded
// and encoded again, so that malformed sequences become replacement characters. Either way a
// leading byte order mark is dropped and the text ends at the first NUL, as the decoder has it.
void toParserText(std::string& text)
{
    text.resize(std::strlen(text.c_str()));
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    const size_t from = size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
    for (size_t i = from; i < size;) {
        // Plain ASCII eight bytes at a time.
        quint64 word;
        if (i + sizeof(word) <= size) {
            std::memcpy(&word, bytes + i, sizeof(word));
            if ((word & 0x8080808080808080ULL) == 0) {
                i += sizeof(word);
                continue;
            }
        }
        const unsigned char c = bytes[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        // Lead byte: the length, and the range the second byte must lie in (no overlong forms,
        // no surrogates, nothing above U+10FFFF).
        size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0)
                low = 0xA0;
            else if (c == 0xED)
                high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0)
                low = 0x90;
            else if (c == 0xF4)
                high = 0x8F;
        }
        bool valid = length > 0 && i + length <= size && bytes[i + 1] >= low && bytes[i + 1] <= high;
        for (size_t k = 2; valid && k < length; ++k)
            valid = (bytes[i + k] & 0xC0) == 0x80;
        if (!valid) {
            text = QString::fromUtf8(text.data(), int(size)).toStdString();
            return;
        }
        i += length;
    }
    text.erase(0, from);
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

// Tag names alike without regard to surrounding blanks and ASCII case.
bool sameTagName(const std::string& a, const std::string& b)
{
    const auto x = trimmedName(a);
    const auto y = trimmedName(b);
    if (x.second != y.second)
        return false;
    for (size_t i = 0; i < x.second; ++i) {
        if (asciiLower(x.first[i]) != asciiLower(y.first[i]))
            return false;
    }
    return true;
}

// The parser's tree without the leaves the walk passes over: blank text, comments, and end tags
// that close nothing open (the parser keeps those as comments). They name and hold nothing, and
// in a bookmark file they are more than half of all nodes, each built, walked and freed.
class ItemTreeParser : public htmlcxx::HTML::ParserDom {
protected:
    void foundTag(htmlcxx::HTML::Node node, bool isEnd) override
    {
        if (isEnd && !closesOpenElement(node))
            return;
        ParserDom::foundTag(std::move(node), isEnd);
    }
    void foundText(htmlcxx::HTML::Node node) override
    {
        if (!blank(node.text()))
            ParserDom::foundText(std::move(node));
    }
    void foundComment(htmlcxx::HTML::Node) override {}

private:
    // Whether an element of that name is open; when in doubt the tag goes to the parser.
    bool closesOpenElement(const htmlcxx::HTML::Node& end)
    {
        for (Tree::iterator open = mCurrentState;; open = mHtmlTree.parent(open)) {
            if (sameTagName(open->tagName(), end.tagName()))
                return true;
            if (open == mHtmlTree.begin())
                return false;
        }
    }
};

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

void setIfAbsent(ItemAttributes& out, const char* key, size_t keySize, const char* value, size_t valueSize)
{
    static const char* const names[kAttributeKeys] = {"date", "modified", "href", "icon"};
    for (int k = 0; k < kAttributeKeys; ++k) {
        const char* name = names[k];
        if (std::strlen(name) != keySize)
            continue;
        size_t i = 0;
        while (i < keySize && asciiLower(key[i]) == name[i])
            ++i;
        if (i == keySize && !out[size_t(k)].present)
            out[size_t(k)] = {true, value, valueSize};
    }
}

// Reads a tag of the plain form the bookmark files use, <NAME KEY="VALUE" ...> with keys of
// letters joined by '_' and values without quotes or angle brackets, as the parser's own reading
// has it: each '_'-separated part of a key is a key of its own, in lower case, all but the last
// with an empty value, and the first of a repeated key counts. False for any other form (the
// parser then reads it): its own reading builds a map of every attribute, which costs more than
// the rest of the import.
bool readPlainAttributes(const std::string& tag, ItemAttributes& out)
{
    const char* text = tag.data();
    const size_t end = tag.size() - 1;
    if (tag.size() < 3 || text[0] != '<' || text[end] != '>')
        return false;
    size_t i = 1;
    while (i < end && (isAsciiLetter(text[i]) || (text[i] >= '0' && text[i] <= '9')))
        ++i;
    if (i == 1)
        return false;
    for (;;) {
        const size_t spaced = i;
        while (i < end && text[i] == ' ')
            ++i;
        if (i == end)
            return true;
        if (i == spaced)
            return false;
        size_t part = i;
        for (;;) {
            while (i < end && isAsciiLetter(text[i]))
                ++i;
            if (i == part || i == end)
                return false;
            if (text[i] == '=')
                break;
            if (text[i] != '_')
                return false;
            setIfAbsent(out, text + part, i - part, text + i, 0);
            part = ++i;
        }
        const size_t keyEnd = i;
        if (text[++i] != '"')
            return false;
        const size_t value = ++i;
        while (i < end && text[i] != '"') {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c < 0x20 || c == 0x7F || c == '\'' || c == '<' || c == '>')
                return false;
            ++i;
        }
        // The parser trims a value's blanks.
        if (i == end || (i > value && (text[value] == ' ' || text[i - 1] == ' ')))
            return false;
        setIfAbsent(out, text + part, keyEnd - part, text + value, i - value);
        ++i;
    }
}

// A copy of record with guids of its own throughout, for a record that a second folder lists.
Record withFreshGuids(const Record& record)
{
    Record copy = record;
    std::vector<Record*> pending{&copy};
    while (!pending.empty()) {
        Record* r = pending.back();
        pending.pop_back();
        r->guid = BookmarkManager::createGuid();
        for (Record& child : r->children)
            pending.push_back(&child);
    }
    return copy;
}

// Whether text holds word (lower case), compared without regard to ASCII case.
bool containsWord(const std::string& text, const char* word)
{
    const size_t n = std::strlen(word);
    for (size_t i = 0; i + n <= text.size(); ++i) {
        size_t k = 0;
        while (k < n && asciiLower(text[i + k]) == word[k])
            ++k;
        if (k == n)
            return true;
    }
    return false;
}

} // namespace

bool BookmarkManager::importHtmlBookmarks(const QString& path, QString& error)
{
    HtmlImport import = readHtmlBookmarks(path);
    if (!import.ok) {
        error = import.error;
        return false;
    }
    placeHtmlImport(std::move(import));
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

void BookmarkManager::placeHtmlImport(HtmlImport import)
{
    if (!import.ok || !import.found)
        return;
    Record& result = import.result;
    if (isBookmarkBarEmpty()) {
        for (Record& folder : result.children) {
            if (folder.type != QLatin1String("folder"))
                continue;
            for (Record& entry : folder.children) {
                if (entry.type == QLatin1String("url"))
                    insertRecord(1, entry);
                else if (entry.type == QLatin1String("folder"))
                    insertImportedRecord(entry);
            }
        }
    } else {
        insertImportedRecord(result);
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
    std::string text;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        // Read straight into the parser's text: the file is as large as the whole import.
        text.resize(size_t(std::max<qint64>(file.size(), 0)));
        const qint64 got = text.empty() ? 0 : file.read(&text[0], qint64(text.size()));
        text.resize(size_t(std::max<qint64>(got, 0)));
        // What lies beyond the size known at opening (a file that grew, one of no known size).
        const QByteArray rest = file.readAll();
        text.append(rest.constData(), size_t(rest.size()));
        file.close();
    }
    if (text.empty()) {
        error = QStringLiteral("The file to be imported is empty!");
        return import;
    }
    toParserText(text);
    // The markers are plain ASCII: removed from the bytes.
    removeAll(text, "<DT>");
    removeAll(text, "<p>");
    // A description marker is never closed: the parser would nest all that follows in it and take
    // time quadratic in their number. Descriptions are not imported; their text stays loose.
    removeAll(text, "<DD>");
    removeAll(text, "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">");
    removeAll(text, "\r\n");

    ItemTreeParser parser;
    const Tree& dom = parser.parseTree(text);
    // The nodes hold their own texts: the file's bytes go now, not after the tree's many nodes.
    std::string().swap(text);

    // One walk in document order. A node's depth is its parent's plus one: the ancestors of the
    // current node stand on a stack, each node pushed and popped once. A folder's list is the
    // first list ("DL") after it, and an item's name the first text after it, if that lies
    // inside the element: items wait for them on their own lists.
    // A deque: items stay where they are as more come.
    std::deque<Item> items;
    std::vector<const void*> ancestors;
    std::vector<size_t> waitingForList;
    std::vector<size_t> waitingForName;
    QMap<QString, QString> icons;
    bool topMade = false;
    auto addItem = [&](Item&& item, bool folder, bool named) {
        if (folder)
            waitingForList.push_back(items.size());
        if (!named)
            waitingForName.push_back(items.size());
        item.record.guid = createGuid();
        item.record.id = QStringLiteral("0");
        items.push_back(std::move(item));
    };
    for (Tree::iterator it = dom.begin(); it != dom.end(); ++it) {
        while (!ancestors.empty() && ancestors.back() != it.node->parent)
            ancestors.pop_back();
        const int depth = int(ancestors.size());
        ancestors.push_back(it.node);
        const int position = int(it->offset());
        const int extent = int(it->length());
        if (!it->isTag()) {
            // Only tags carry attributes.
            if (!waitingForName.empty() && !it->isComment() && !blank(it->text())) {
                const QString content = decodeReferences(QString::fromStdString(it->text()).trimmed());
                if (!content.isEmpty()) {
                    for (size_t index : waitingForName) {
                        Item& item = items[index];
                        if (position < item.position + item.extent)
                            item.record.name = content;
                    }
                    waitingForName.clear();
                }
            }
            continue;
        }
        if (isListTag(*it)) {
            for (size_t index : waitingForList) {
                items[index].listPosition = position;
                items[index].listExtent = extent;
            }
            waitingForList.clear();
        }
        if (!topMade && isHeadingTag(*it)) {
            topMade = true;
            Item top;
            top.position = position;
            top.extent = extent;
            top.depth = depth;
            top.record.name = BookmarkManager::tr("Imported");
            top.record.type = QStringLiteral("folder");
            top.record.date_added = currentTimeText(false);
            top.record.date_modified = top.record.date_added;
            addItem(std::move(top), true, true);
        }
        const bool heading = isTag(*it, "h3");
        const std::string& tagText = it->text();
        ItemAttributes values;
        if (!readPlainAttributes(tagText, values)) {
            // A tag that names no date and no address and is no folder heading is neither a
            // folder nor a link: the parser need not read its attributes.
            if (!heading && !containsWord(tagText, "date") && !containsWord(tagText, "href"))
                continue;
            it->parseAttributes();
            const std::map<std::string, std::string>& attributes = it->attributes();
            static const std::string names[kAttributeKeys] = {"date", "modified", "href", "icon"};
            for (int k = 0; k < kAttributeKeys; ++k) {
                const auto found = attributes.find(names[k]);
                if (found != attributes.end())
                    values[size_t(k)] = {true, found->second.data(), found->second.size()};
            }
        }
        const AttributeValue* date = values[kDateKey].present ? &values[kDateKey] : nullptr;
        const AttributeValue* modified = values[kModifiedKey].present ? &values[kModifiedKey] : nullptr;
        const AttributeValue* href = values[kHrefKey].present ? &values[kHrefKey] : nullptr;
        // Every folder heading and every link counts, whatever dates it carries.
        if ((date && modified) || heading) {
            Item folder;
            folder.position = position;
            folder.extent = extent;
            folder.depth = depth;
            Record& record = folder.record;
            record.date_added = date ? attributeText(*date).trimmed() : currentTimeText(false);
            record.date_modified = modified ? attributeText(*modified).trimmed() : record.date_added;
            record.type = QStringLiteral("folder");
            addItem(std::move(folder), true, false);
        }
        if (href && (date || isTag(*it, "a"))) {
            Item link;
            link.position = position;
            link.extent = extent;
            link.depth = depth;
            Record& record = link.record;
            record.type = QStringLiteral("url");
            record.date_added = date ? attributeText(*date) : currentTimeText(false);
            record.url = attributeText(*href);
            // The last icon given for an address counts; an empty one stands for none.
            if (values[kIconKey].present) {
                const AttributeValue& icon = values[kIconKey];
                const QString value = icon.size == 0 ? QString() : attributeText(icon);
                if (!value.isEmpty())
                    icons.insert(record.url, value);
                else if (!icons.isEmpty())
                    icons.remove(record.url);
            }
            addItem(std::move(link), false, false);
        }
    }
    import.ok = true;
    if (items.empty())
        return import;

    // The items by depth, each depth in document order (a counting sort): a folder's entries are
    // one run of the next deeper depth, found by position.
    int deepest = 0;
    for (const Item& item : items)
        deepest = std::max(deepest, item.depth);
    std::vector<int> groupStart(size_t(deepest) + 2, 0);
    for (const Item& item : items)
        ++groupStart[size_t(item.depth) + 1];
    for (size_t d = 1; d < groupStart.size(); ++d)
        groupStart[d] += groupStart[d - 1];
    std::vector<int> order(items.size());
    {
        std::vector<int> next(groupStart.begin(), groupStart.end() - 1);
        for (size_t i = 0; i < items.size(); ++i)
            order[size_t(next[size_t(items[i].depth)]++)] = int(i);
    }
    // Deepest first, so that every entry is complete when its folder takes it.
    for (int d = deepest - 1; d >= 0; --d) {
        const auto entriesBegin = order.cbegin() + groupStart[size_t(d) + 1];
        const auto entriesEnd = order.cbegin() + groupStart[size_t(d) + 2];
        for (int g = groupStart[size_t(d)]; g < groupStart[size_t(d) + 1]; ++g) {
            Item& folder = items[size_t(order[size_t(g)])];
            if (folder.record.type != QLatin1String("folder") || folder.listPosition < 0)
                continue;
            const int from = folder.listPosition;
            const int to = folder.listPosition + folder.listExtent;
            auto entry = std::upper_bound(entriesBegin, entriesEnd, from, [&items](int position, int index) {
                return position < items[size_t(index)].position;
            });
            for (; entry != entriesEnd && items[size_t(*entry)].position < to; ++entry) {
                Item& child = items[size_t(*entry)];
                folder.record.children.append(child.placed ? withFreshGuids(child.record) : child.record);
                child.placed = true;
            }
        }
    }
    import.found = true;
    import.result = items[size_t(order.front())].record;
    import.icons = std::move(icons);
    return import;
}
