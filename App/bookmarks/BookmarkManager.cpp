/*
 * Holds the bookmark tree in memory as nested records under one root that is not saved itself, and
 * mirrors it to Bookmark.json. Loading tries a direct reader first and a general JSON document
 * second; both fill root_ and the id table ids_, which has to be sorted before it is searched or
 * extended. Edits address records by numeric id, walk the tree recursively and keep the table in
 * step with it. They change memory alone: the file is rewritten as a whole when bookmarksChanged
 * is emitted or writeToFile is called.
 */
#include "BookmarkManager.h"

#include "BookmarkFileReader.h"
#include "paths.h"
#include "StoreFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QUuid>
#include <algorithm>
#include <cstring>
#include <vector>

using bookmark::Record;

BookmarkManager* BookmarkManager::instance_ = nullptr;
// Guards creation and deletion of the instance; the records are not covered by it.
QMutex BookmarkManager::mutex_;

namespace {

// Member names under "roots" in the file; in this order they belong to the fixed ids 1, 2 and 3.
const char kBarKey[] = "bookmark_bar";
const char kOtherKey[] = "other";
const char kSyncedKey[] = "synced";

// Ids are decimal text; anything that is not a number counts as 0, which never matches.
int idNumber(const QString& text)
{
    bool ok = false;
    const int n = text.toInt(&ok, 10);
    return ok ? n : 0;
}

// A missing member and one of another type, such as a number, both give an empty string, so an
// incomplete node still loads.
QString stringMember(const QJsonObject& node, const char* key)
{
    const QJsonValue value = node.value(QLatin1String(key));
    return value.isString() ? value.toString() : QStringLiteral("");
}

// Drops one slash at most: "x/" becomes "x", and "x//" becomes "x/".
QString withoutTrailingSlash(const QString& url)
{
    return url.endsWith(QLatin1Char('/')) ? url.left(url.size() - 1) : url;
}

// The guid and both dates are made anew on each call, so two calls for the same root give
// different folders.
QJsonObject emptyRootFolder(const QString& id, const QString& name)
{
    const QString now = BookmarkManager::currentTimeText(false);
    QJsonObject folder;
    folder.insert(QStringLiteral("children"), QJsonArray());
    folder.insert(QStringLiteral("date_added"), now);
    folder.insert(QStringLiteral("date_modified"), now);
    folder.insert(QStringLiteral("guid"), BookmarkManager::createGuid());
    folder.insert(QStringLiteral("id"), id);
    folder.insert(QStringLiteral("name"), name);
    folder.insert(QStringLiteral("type"), QStringLiteral("folder"));
    return folder;
}

// Any key but the first two yields the root with id 3, so callers must pass one of the three root
// keys.
QJsonObject defaultRoot(const char* key)
{
    if (qstrcmp(key, kBarKey) == 0)
        return emptyRootFolder(QStringLiteral("1"), QStringLiteral("书签栏"));
    if (qstrcmp(key, kOtherKey) == 0)
        return emptyRootFolder(QStringLiteral("2"), QStringLiteral("其他书签"));
    return emptyRootFolder(QStringLiteral("3"), QStringLiteral("移动设备书签"));
}


// Bookmark.json as QJsonDocument::toJson(Indented) writes it (sorted keys, four blanks a level),
// written straight from the records: building the JSON objects first took most of a save's time.
// Text that would need escapes beyond quote and backslash (control characters, lone surrogates)
// sets ok to false, and the caller takes the general path instead.
class DocumentText {
public:
    QByteArray out;
    // Once false, out lacks a text and must not be saved, even though later calls go on appending
    // to it.
    bool ok = true;

    void indent(int level) { out.append(4 * level, ' '); }
    // Scans the UTF-16 units first and appends nothing if one is unfit. Otherwise the UTF-8 form
    // goes out between quotes, in one piece unless the scan met a quote or a backslash.
    void string(const QString& text)
    {
        const int n = text.size();
        const QChar* chars = text.constData();
        bool plain = true;
        for (int i = 0; i < n; ++i) {
            const ushort u = chars[i].unicode();
            if (u < 0x20) {
                ok = false;
                return;
            }
            if (QChar::isHighSurrogate(u)) {
                if (i + 1 >= n || !QChar::isLowSurrogate(chars[i + 1].unicode())) {
                    ok = false;
                    return;
                }
                // The low half has been checked along with its high half; without this step the
                // next round would take it for a lone surrogate.
                ++i;
            } else if (QChar::isLowSurrogate(u)) {
                ok = false;
                return;
            } else if (u == '"' || u == '\\') {
                plain = false;
            }
        }
        out += '"';
        const QByteArray utf8 = text.toUtf8();
        if (plain) {
            out += utf8;
        } else {
            // Escaping byte by byte is sound in UTF-8, because every byte of a multi-byte
            // character is 0x80 or above and cannot look like a quote or backslash.
            for (char c : utf8) {
                if (c == '"' || c == '\\')
                    out += '\\';
                out += c;
            }
        }
        out += '"';
    }
    // The key is written unescaped, so it must be plain text. JSON allows no comma after the final
    // member of an object, hence last.
    void member(int level, const char* key, const QString& value, bool last)
    {
        indent(level);
        out += '"';
        out += key;
        out += "\": ";
        string(value);
        out += last ? "\n" : ",\n";
    }
    // A record whose key stands at level.
    void record(int level, const Record& record)
    {
        // The caller has written the indent or key before this brace, and adds the comma or line
        // end after the closing one.
        out += "{\n";
        // The members follow in alphabetical order by hand, from children down to type or url, to
        // match the sorted keys of the general path. A record of any type but "folder" is written
        // in the link form.
        if (record.type == QLatin1String("folder")) {
            indent(level + 1);
            out += "\"children\": [\n";
            for (int i = 0; i < record.children.size(); ++i) {
                indent(level + 2);
                // The parameter hides the method of the same name, so the recursive call needs
                // this->.
                this->record(level + 2, record.children.at(i));
                out += i + 1 < record.children.size() ? ",\n" : "\n";
            }
            indent(level + 1);
            out += "],\n";
            member(level + 1, "date_added", record.date_added, false);
            member(level + 1, "date_modified", record.date_modified, false);
            member(level + 1, "guid", record.guid, false);
            member(level + 1, "id", record.id, false);
            member(level + 1, "name", record.name, false);
            member(level + 1, "type", record.type, true);
        } else {
            member(level + 1, "date_added", record.date_added, false);
            member(level + 1, "guid", record.guid, false);
            member(level + 1, "id", record.id, false);
            member(level + 1, "name", record.name, false);
            member(level + 1, "type", record.type, false);
            member(level + 1, "url", record.url, true);
        }
        indent(level);
        out += '}';
    }
};

// Children and url stay unset, since a default root has neither.
Record defaultRootRecord(const char* key)
{
    const QJsonObject node = defaultRoot(key);
    Record record;
    record.date_added = node.value(QStringLiteral("date_added")).toString();
    record.date_modified = node.value(QStringLiteral("date_modified")).toString();
    record.guid = node.value(QStringLiteral("guid")).toString();
    record.id = node.value(QStringLiteral("id")).toString();
    record.name = node.value(QStringLiteral("name")).toString();
    record.type = node.value(QStringLiteral("type")).toString();
    return record;
}

} // namespace

BookmarkManager* BookmarkManager::instance()
{
    if (instance_)
        return instance_;
    QMutexLocker lock(&mutex_);
    // Tested again under the lock: another caller may have created the instance while this one
    // waited.
    if (!instance_)
        instance_ = new BookmarkManager();
    return instance_;
}

// Neither this nor the destructor saves, so unsaved edits are gone afterwards. Pointers handed out
// earlier dangle, and a later instance() call builds a new object that loads the file again.
void BookmarkManager::release()
{
    QMutexLocker lock(&mutex_);
    delete instance_;
    instance_ = nullptr;
}

BookmarkManager::BookmarkManager()
{
    // Registered by name so that these types can be carried as arguments of queued signals.
    qRegisterMetaType<bookmark::BookmarkData>("bookmark::BookmarkData");
    qRegisterMetaType<bookmark::Record>("bookmark::Record");
    // 0 is the unsaved root and 1 to 3 are the saved ones; removing, renaming and moving refuse
    // these ids.
    fixedIds_ = {0, 1, 2, 3};
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [] { BookmarkManager::release(); });
    filePath_ = QDir(QString::fromStdString(GetAppDataPath())).filePath(QStringLiteral("Bookmark.json"));
    connect(this, &BookmarkManager::bookmarksChanged, this, &BookmarkManager::writeToFile);
    // Comes after filePath_ is set, because loading may also create the file or move it aside.
    readFromFile();
}

BookmarkManager::~BookmarkManager()
{
    qInfo().noquote() << "BookmarkManager::~BookmarkManager";
}

// ---- Persistence ----

QString BookmarkManager::createGuid()
{
    // A random (version 4) identifier from the global generator, which the system seeds once:
    // asking the system for each one made a large import spend most of its time here.
    quint32 words[4];
    QRandomGenerator::global()->fillRange(words);
    uchar bytes[sizeof(words)];
    std::memcpy(bytes, words, sizeof(words));
    // The upper half of byte 6 becomes 4, the version, and the top two bits of byte 8 become 10,
    // the variant: 0xB7 turns into 0x47 and 0xF1 into 0xB1. The other 122 bits stay random.
    bytes[6] = uchar((bytes[6] & 0x0f) | 0x40);
    bytes[8] = uchar((bytes[8] & 0x3f) | 0x80);
    // Written straight into its text (xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx): an import makes one
    // for every record.
    static const char digits[] = "0123456789abcdef";
    // The text starts uninitialised, so the loop has to fill exactly 36 characters: 32 digits from
    // 16 bytes, plus four dashes.
    QString text(36, Qt::Uninitialized);
    QChar* out = text.data();
    for (int i = 0; i < 16; ++i) {
        // A dash before bytes 4, 6, 8 and 10 gives groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            *out++ = QLatin1Char('-');
        *out++ = QLatin1Char(digits[bytes[i] >> 4]);
        *out++ = QLatin1Char(digits[bytes[i] & 0x0f]);
    }
    return text;
}

QString BookmarkManager::currentTimeText(bool inMilliseconds)
{
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    // Whole seconds drop the fraction: 1999 milliseconds give "1".
    return QString::number(inMilliseconds ? ms : ms / 1000);
}

// The general path of a save, taken when DocumentText gives up: Qt's JSON writer does the escaping
// and puts the keys in sorted order.
QByteArray BookmarkManager::documentBytes(const QJsonObject& roots) const
{
    QJsonObject top;
    top.insert(QStringLiteral("checksum"), checksum_);
    top.insert(QStringLiteral("roots"), roots);
    top.insert(QStringLiteral("version"), version_);
    return QJsonDocument(top).toJson(QJsonDocument::Indented);
}

// Writes three empty roots to disk without touching root_ or ids_; readFromFile parses the new
// file afterwards to fill them. That caller ignores the result, as a failure shows when it opens
// the file.
bool BookmarkManager::createFile()
{
    QJsonObject roots;
    for (const char* key : {kBarKey, kOtherKey, kSyncedKey})
        roots.insert(QLatin1String(key), defaultRoot(key));
    QJsonObject top;
    top.insert(QStringLiteral("checksum"), QStringLiteral(""));
    top.insert(QStringLiteral("roots"), roots);
    top.insert(QStringLiteral("version"), QStringLiteral("1"));
    QString error;
    if (!StoreFile::write(filePath_, QJsonDocument(top).toJson(QJsonDocument::Indented), &error)) {
        qInfo().noquote() << "BookmarkManager::createFile" << "Can't create bookmark file:" << filePath_ << error;
        return false;
    }
    return true;
}

// A file the direct reader accepts goes through takeFileContent, any other through a JSON document
// and loadRecord. A missing file, or an unusable one that was moved aside, is replaced by a fresh
// one, which is then parsed like any other. The early returns come before resetRoot and leave the
// tree as it was.
void BookmarkManager::readFromFile()
{
    QElapsedTimer timer;
    timer.start();

    QFile file(filePath_);
    QJsonDocument doc;
    // Parsed once: the checks below keep the document when it is usable.
    bool parsed = false;
    if (!file.exists()) {
        createFile();
    } else if (file.open(QIODevice::ReadOnly)) {
        const QByteArray content = file.readAll();
        file.close();
        // The store's own files are read straight into the records; whatever that reader leaves
        // goes through the JSON document below.
        bookmark::FileContent read;
        // read is local and goes unused when the reader refuses the file, so the general path
        // starts with the tree untouched.
        if (bookmark::readBookmarkFile(content.constBegin(), content.constEnd(), read)) {
            takeFileContent(read);
            qInfo().noquote() << "BookmarkManager::readFromFile" << ":" << timer.elapsed() << "milliseconds";
            return;
        }
        qDebug().noquote() << "BookmarkManager::readFromFile" << "read as a general JSON document";
        QJsonParseError error;
        doc = QJsonDocument::fromJson(content, &error);
        QString why;
        // The order picks the most telling reason: an empty file would also count as a parse
        // error, and a document that parses may still lack its roots.
        if (content.isEmpty())
            why = QStringLiteral("empty file");
        else if (error.error != QJsonParseError::NoError)
            why = error.errorString();
        else if (!doc.isObject() || !doc.object().contains(QStringLiteral("roots")))
            why = QStringLiteral("no \"roots\"");
        // A file we cannot use is moved aside, never written over: the user's bookmarks in it
        // may still be recovered by hand.
        if (!why.isEmpty()) {
            if (StoreFile::keepAside(filePath_, why).isEmpty()) {
                qWarning().noquote() << "BookmarkManager::readFromFile" << "Can't move unreadable bookmark file aside:"
                           << filePath_;
                // writeToFile tests this flag and refuses to save, which keeps the unreadable file
                // from being overwritten; nothing below clears it.
                keepExistingFile_ = true;
                return;
            }
            createFile();
        } else {
            parsed = true;
        }
    }

    // Reached after createFile, and also when the file exists but did not open above; the second
    // attempt then decides.
    if (!parsed) {
        if (!file.open(QIODevice::ReadOnly)) {
            qInfo().noquote() << "BookmarkManager::readFromFile" << "Can't open bookmark file:" << filePath_;
            return;
        }
        QJsonParseError error;
        doc = QJsonDocument::fromJson(file.readAll(), &error);
        if (error.error != QJsonParseError::NoError) {
            qDebug().noquote() << "BookmarkManager::readFromFile" << "json error!";
            return;
        }
    }
    const QJsonObject top = doc.object();
    if (!top.contains(QStringLiteral("roots")))
        return;
    // The checksum is carried along and written back as it stands; it is not compared with
    // anything here.
    if (top.contains(QStringLiteral("checksum")))
        checksum_ = stringMember(top, "checksum");

    resetRoot();
    const QJsonObject roots = top.value(QStringLiteral("roots")).toObject();
    // The roots are appended in this order whatever their order in the file. One that is missing
    // stays out of the tree, and writeToFile puts a default in its place when saving.
    for (const char* key : {kBarKey, kOtherKey, kSyncedKey}) {
        const QLatin1String name(key);
        if (roots.contains(name))
            root_.children.append(loadRecord(roots.value(name).toObject(), false));
    }
    // loadRecord pushed the ids in tree order, duplicates included. hasId searches by halving and
    // nextId takes the last entry for the largest, so both depend on this call.
    sortIds();
    // A version that is empty or no string becomes "1"; without the member, version_ keeps its
    // value.
    if (top.contains(QStringLiteral("version"))) {
        version_ = stringMember(top, "version");
        if (version_.isEmpty())
            version_ = QStringLiteral("1");
    }
    qInfo().noquote() << "BookmarkManager::readFromFile" << ":" << timer.elapsed() << "milliseconds";
}

// The root is a container: writeToFile saves its children and not the node itself. Its id 0 counts
// as no id in every lookup, so nothing can be inserted directly under it.
void BookmarkManager::resetRoot()
{
    root_ = Record();
    root_.guid = createGuid();
    root_.id = QStringLiteral("0");
    root_.date_added = currentTimeText(false);
    root_.name = QStringLiteral("所有书签");
    root_.type = QStringLiteral("folder");
}

void BookmarkManager::sortIds()
{
    // Sorting brings equal ids together, which std::unique needs in order to drop them: 5, 1, 5
    // becomes 1, 5.
    std::sort(ids_.begin(), ids_.end());
    ids_.erase(std::unique(ids_.begin(), ids_.end()), ids_.end());
}

// Valid while ids_ is sorted; nextId keeps it so by appending the largest id plus one, and
// removeFromFolder by erasing without reordering.
bool BookmarkManager::hasId(int id) const { return std::binary_search(ids_.cbegin(), ids_.cend(), id); }

// Swaps the records and ids in instead of copying them. Afterwards read holds the empty list and
// the former id table, so it no longer describes the file.
void BookmarkManager::takeFileContent(bookmark::FileContent& read)
{
    if (read.hasChecksum)
        checksum_ = read.checksum;
    resetRoot();
    root_.children.swap(read.roots);
    ids_.swap(read.ids);
    sortIds();
    if (read.hasVersion) {
        version_ = read.version;
        if (version_.isEmpty())
            version_ = QStringLiteral("1");
    }
}

// Builds a record and, by recursion, its children; imported decides how ids are treated, and it
// applies to the whole subtree.
Record BookmarkManager::loadRecord(const QJsonObject& node, bool imported)
{
    Record record;
    record.date_added = stringMember(node, "date_added");
    record.guid = stringMember(node, "guid");
    // A stored node keeps its id text even if that is no number. Numbers go to ids_ unsorted, so
    // the caller must run sortIds once the whole tree is loaded.
    if (!imported) {
        record.id = stringMember(node, "id");
        bool ok = false;
        const int n = record.id.toInt(&ok, 10);
        if (ok)
            ids_.push_back(n);
    } else if (node.contains(QStringLiteral("id"))) {
        int n = idNumber(stringMember(node, "id"));
        // An id already in the table is replaced: with 9 as the highest one taken, an imported 9
        // becomes 10.
        if (hasId(n))
            n = nextId();
        record.id = QString::number(n);
    }
    record.name = stringMember(node, "name");
    record.type = stringMember(node, "type");
    // Entries of children that are no objects are skipped. The change date is read inside this
    // branch, so a folder without a children member loads with that date unset.
    if (record.type == QLatin1String("folder") && node.contains(QStringLiteral("children"))) {
        const QJsonValue children = node.value(QStringLiteral("children"));
        if (children.isArray()) {
            for (const QJsonValue& child : children.toArray()) {
                if (child.isObject())
                    record.children.append(loadRecord(child.toObject(), imported));
            }
        }
        record.date_modified = stringMember(node, "date_modified");
    }
    record.url = stringMember(node, "url");
    return record;
}

// Clashing ids are replaced on the way, so the id table can grow although nothing has entered the
// tree yet.
Record BookmarkManager::recordFromJson(const QJsonObject& node)
{
    return loadRecord(node, true);
}

// The order of the inserts does not matter, since QJsonObject keeps its keys sorted. A record of
// any type but "folder" ends with its url; a folder gets its change date and its converted
// children.
QJsonObject BookmarkManager::recordToJson(const Record& record)
{
    QJsonObject node;
    node.insert(QStringLiteral("guid"), record.guid);
    node.insert(QStringLiteral("id"), record.id);
    node.insert(QStringLiteral("date_added"), record.date_added);
    node.insert(QStringLiteral("name"), record.name);
    node.insert(QStringLiteral("type"), record.type);
    if (record.type != QLatin1String("folder")) {
        node.insert(QStringLiteral("url"), record.url);
        return node;
    }
    node.insert(QStringLiteral("date_modified"), record.date_modified);
    QJsonArray children;
    for (const Record& child : record.children)
        children.append(recordToJson(child));
    node.insert(QStringLiteral("children"), children);
    return node;
}

// Saves exactly three roots, whatever the tree holds: folders directly under root_ are matched by
// id text, absent ones get a default, and any with another id are left out. False means that the
// save was refused or failed, with the cause in the log.
bool BookmarkManager::writeToFile()
{
    if (keepExistingFile_) {
        qWarning().noquote() << "BookmarkManager::writeToFile" << "Not saved: the unreadable bookmark file is kept:"
                   << filePath_;
        return false;
    }
    // The roots by id; a later root of the same id replaces an earlier one.
    const Record* byKey[3] = {nullptr, nullptr, nullptr};
    // The collected pointers lead into root_.children, which must not change until the bytes are
    // built.
    for (const Record& child : root_.children) {
        if (child.type != QLatin1String("folder"))
            continue;
        if (child.id == QLatin1String("1"))
            byKey[0] = &child;
        else if (child.id == QLatin1String("2"))
            byKey[1] = &child;
        else if (child.id == QLatin1String("3"))
            byKey[2] = &child;
    }
    const char* const keys[3] = {kBarKey, kOtherKey, kSyncedKey};
    Record defaults[3];
    for (int i = 0; i < 3; ++i) {
        // The default goes into the saved text alone. root_ still lacks that root, so each save
        // gives it a new guid and new dates.
        if (!byKey[i]) {
            defaults[i] = defaultRootRecord(keys[i]);
            byKey[i] = &defaults[i];
        }
    }
    DocumentText text;
    text.out.reserve(1 << 16);
    text.out += "{\n";
    text.member(1, "checksum", checksum_, false);
    text.out += "    \"roots\": {\n";
    for (int i = 0; i < 3; ++i) {
        text.indent(2);
        text.out += '"';
        text.out += keys[i];
        text.out += "\": ";
        text.record(2, *byKey[i]);
        text.out += i < 2 ? ",\n" : "\n";
    }
    text.out += "    },\n";
    text.member(1, "version", version_, true);
    text.out += "}\n";
    QByteArray bytes = text.out;
    // One unfit string anywhere spoils the whole text, so all three roots are converted again from
    // the records.
    if (!text.ok) {
        QJsonObject roots;
        for (int i = 0; i < 3; ++i)
            roots.insert(QLatin1String(keys[i]), recordToJson(*byKey[i]));
        bytes = documentBytes(roots);
    }
    QString error;
    if (!StoreFile::write(filePath_, bytes, &error)) {
        qWarning().noquote() << "BookmarkManager::writeToFile" << "Can't save bookmark file:" << filePath_ << error;
        return false;
    }
    return true;
}

// ---- Ids ----

int BookmarkManager::nextId()
{
    // An empty table (a file without usable ids) starts above the fixed ids.
    const int id = ids_.empty() ? 4 : ids_.back() + 1;
    // Appending the highest id plus one keeps the table sorted without a sort. With 1, 2, 3, 9 the
    // next id is 10 and the gap stays; once 9 has been removed, 4 comes next, so a freed highest
    // id can be handed out again.
    ids_.push_back(id);
    return id;
}

// A parent is numbered before its children: with 9 as the highest id, a folder of two links gets
// 10 and the links 11 and 12. The former ids are overwritten but not taken out of ids_.
void BookmarkManager::renumber(Record& record)
{
    record.id = QString::number(nextId());
    for (Record& child : record.children)
        renumber(child);
}

// ---- Tree operations ----

namespace {

// The node an insertion under id would land in: the first one, depth first, that is no link.
const Record* insertionTarget(const Record& node, int id)
{
    if (node.type == QLatin1String("url"))
        return nullptr;
    const int n = idNumber(node.id);
    // 0 stands for id text that is no usable number, so such a record is not matched even if 0 is
    // asked for.
    if (n != 0 && n == id)
        return &node;
    for (const Record& child : node.children) {
        if (const Record* found = insertionTarget(child, id))
            return found;
    }
    return nullptr;
}

} // namespace

// The first match decides. If it is neither link nor folder the answer is null, without a look at
// later nodes of the same id, because appendToFolder would stop at that same node.
const Record* BookmarkManager::findFolder(int id) const
{
    for (const Record& root : root_.children) {
        if (const Record* found = insertionTarget(root, id))
            return found->type == QLatin1String("folder") ? found : nullptr;
    }
    return nullptr;
}

// Gives the record and everything below it new ids, in the caller's own object, and stores a copy
// under pId. Success returns the renumbered record, refusal a default one.
Record BookmarkManager::insertRecord(int pId, Record& record)
{
    // The check covers the top record; entries inside a folder are stored as they stand.
    if ((record.type != QLatin1String("folder") && record.type != QLatin1String("url"))
        || (record.type == QLatin1String("url") && record.url.isEmpty())) {
        qInfo().noquote() << "BookmarkManager::insertRecord" << "Failed!the inserted record is meaningless!";
        return Record();
    }
    if (pId < 1) {
        qInfo().noquote() << "BookmarkManager::insertRecord" << QStringLiteral("Failed!pId: %1 is illegal!").arg(pId);
        return Record();
    }
    // Checked before any id is handed out, so a refused insert leaves the id table as it was and
    // the caller cannot mistake the renumbered copy for a stored record.
    if (!findFolder(pId)) {
        qInfo().noquote() << "BookmarkManager::insertRecord"
                << QStringLiteral("Failed!pId: %1 names no folder!").arg(pId);
        return Record();
    }
    // Has to precede the append: the tree receives a copy, which later changes to record do not
    // reach.
    renumber(record);
    for (Record& folder : root_.children) {
        if (appendToFolder(folder, pId, record))
            break;
    }
    return record;
}

// Walks and matches just as insertionTarget does. The two must stay alike, or insertRecord would
// check one node and append to another.
bool BookmarkManager::appendToFolder(Record& node, int pId, const Record& record)
{
    if (node.type == QLatin1String("url"))
        return false;
    const int id = idNumber(node.id);
    if (id != 0 && id == pId) {
        node.children.append(record);
        return true;
    }
    for (Record& child : node.children) {
        if (appendToFolder(child, pId, record))
            return true;
    }
    return false;
}

namespace {
// Folders an import may nest: each level is two levels of the saved JSON, and a file nested deeper
// than the reader takes (1024) would be kept aside, every bookmark with it, at the next start.
constexpr int kMaxImportedFolderDepth = 200;

// Every link and folder below `children`, in order, as one flat list (folders emptied). Without
// recursion: an import may nest tens of thousands of folders.
QList<Record> flattened(const QList<Record>& children)
{
    QList<Record> flat;
    // A stack filled in reverse, so that the first child lies on top; inner entries are pushed the
    // same way. For a folder A holding x, followed by y, the result is A, x, y.
    std::vector<Record> pending(children.crbegin(), children.crend());
    while (!pending.empty()) {
        Record record = std::move(pending.back());
        pending.pop_back();
        // Taken before the clear, or the entries would be lost; the folder itself goes into the
        // flat list empty.
        const QList<Record> inner = record.children;
        record.children.clear();
        flat.append(record);
        for (auto it = inner.crbegin(); it != inner.crend(); ++it)
            pending.push_back(*it);
    }
    return flat;
}

// Keeps every link: what lies deeper than the limit is taken into the deepest folder kept.
void capFolderDepth(Record& folder, int depth)
{
    // The imported record counts as depth 1. A folder at depth 200 keeps its entries in one flat
    // list, where former subfolders stand empty at depth 201; the recursion ends there too.
    if (depth >= kMaxImportedFolderDepth) {
        folder.children = flattened(folder.children);
        return;
    }
    for (Record& child : folder.children)
        if (child.type != QLatin1String("url"))
            capFolderDepth(child, depth + 1);
}
} // namespace

void BookmarkManager::insertImportedRecord(Record& record)
{
    // Comes before the insertion, because renumber and the later tree walks recurse once per level
    // and rely on this bound.
    capFolderDepth(record, 1);
    if (record.type != QLatin1String("url")) {
        QStringList names;
        barFolderNames(names);
        // A clash is looked for among the folders directly in the bookmark bar. With "Imported"
        // and "Imported (1)" present, another "Imported" becomes "Imported (2)".
        if (names.contains(record.name)) {
            int n = 1;
            while (names.contains(QStringLiteral("%1 (%2)").arg(record.name).arg(n)))
                ++n;
            record.name = QStringLiteral("%1 (%2)").arg(record.name).arg(n);
        }
    }
    insertRecord(1, record);
}

// True also covers an id that is not in the table, as there is nothing to remove. False means a
// fixed id, or one in the table that the walk did not find.
bool BookmarkManager::removeRecord(int id)
{
    if (!hasId(id)) {
        qInfo().noquote() << "BookmarkManager::removeRecord" << QStringLiteral("Failed!,cant'find id: %1 in bookmarks!").arg(id);
        return true;
    }
    if (fixedIds_.contains(id)) {
        qInfo().noquote() << "BookmarkManager::removeRecord" << QStringLiteral("Failed!,id: %1 can't be removed!").arg(id);
        return false;
    }
    for (Record& folder : root_.children) {
        if (removeFromFolder(folder, id))
            return true;
    }
    return false;
}

// Checks the folder's own entries before going deeper and stops at the first match. The folder
// passed in is not compared itself.
bool BookmarkManager::removeFromFolder(Record& folder, int id)
{
    for (int i = 0; i < folder.children.size(); ++i) {
        const int childId = idNumber(folder.children.at(i).id);
        if (childId == 0 || childId != id)
            continue;
        // The whole subtree gives up its ids while it can still be walked. freed is sorted for the
        // binary search, and remove_if keeps the remaining ids in order, so ids_ stays sorted.
        QList<int> freed;
        collectIds(folder.children.at(i), freed);
        std::sort(freed.begin(), freed.end());
        ids_.erase(std::remove_if(ids_.begin(), ids_.end(),
                                  [&](int n) { return std::binary_search(freed.cbegin(), freed.cend(), n); }),
                   ids_.end());
        folder.children.removeAt(i);
        return true;
    }
    for (Record& child : folder.children) {
        if (child.type == QLatin1String("folder") && removeFromFolder(child, id))
            return true;
    }
    return false;
}

// Adds to the list without clearing it, parent before children; ids that are no usable number are
// left out.
void BookmarkManager::collectIds(const Record& record, QList<int>& ids)
{
    const int id = idNumber(record.id);
    if (id != 0)
        ids.append(id);
    for (const Record& child : record.children)
        collectIds(child, ids);
}

// Renames in place, so id, position and dates stay. An unknown or fixed id is logged, and the
// caller gets no result to test.
void BookmarkManager::updateRecord(int id, const QString& name)
{
    if (!hasId(id)) {
        qInfo().noquote() << "BookmarkManager::updateRecord" << QStringLiteral("Failed!,cant'find id: %1 in bookmarks!").arg(id);
        return;
    }
    if (fixedIds_.contains(id)) {
        qInfo().noquote() << "BookmarkManager::updateRecord"
                << QStringLiteral("Failed!,name can't be modified which id is %1!").arg(id);
        return;
    }
    for (Record& folder : root_.children) {
        if (renameInList(folder.children, id, name))
            return;
    }
}

// Depth first in list order; a folder's own name is compared before its entries are searched.
bool BookmarkManager::renameInList(QList<Record>& list, int id, const QString& name)
{
    for (Record& record : list) {
        const int n = idNumber(record.id);
        if (n != 0 && n == id) {
            record.name = name;
            return true;
        }
        if (record.type == QLatin1String("folder") && renameInList(record.children, id, name))
            return true;
    }
    return false;
}

// Sets name and address and moves the record in one step. Even if pId is its present folder, it
// lands at the end there, and ids are given out anew for it and all below it: with 9 as the
// highest id, moving link 5 makes it 10. Callers must go on with the id of the returned record.
Record BookmarkManager::updateRecordUrl(int id, int pId, const QString& name, const QString& url)
{
    if (pId == 0) {
        qInfo().noquote() << "BookmarkManager::updateRecordUrl" << "Failed!,can't update record to be a child of root!";
        return Record();
    }
    if (!hasId(id)) {
        qInfo().noquote() << "BookmarkManager::updateRecordUrl" << QStringLiteral("Failed!,can't find id: %1 in bookmarks!").arg(id);
        return Record();
    }
    if (fixedIds_.contains(id)) {
        qInfo().noquote() << "BookmarkManager::updateRecordUrl"
                << QStringLiteral("Failed!,pId can't be modified which id is %1!").arg(id);
        return Record();
    }
    Record record;
    // Fetches a copy with all its children, which outlives the removal from the tree below.
    if (!findRecord(id, record))
        return Record();
    // The move is a removal followed by an insertion: the target is checked first, so that a
    // move that cannot land never loses the record.
    QList<int> moved;
    collectIds(record, moved);
    // moved holds the record's own id and all ids below it. Moving folder 5 into its subfolder 7
    // is refused, since removing 5 would take the target away as well.
    if (!findFolder(pId) || moved.contains(pId)) {
        qInfo().noquote() << "BookmarkManager::updateRecordUrl"
                << QStringLiteral("Failed!,pId: %1 is no folder outside the moved record!").arg(pId);
        return Record();
    }
    record.name = name;
    record.url = url;
    removeRecord(id);
    return insertRecord(pId, record);
}

// out is written on a match and otherwise left as it was. Asking the id table first spares the
// walk for an unknown id.
bool BookmarkManager::findRecord(int id, Record& out) const
{
    if (!hasId(id))
        return false;
    for (const Record& folder : root_.children) {
        if (findInRecord(folder, id, out))
            return true;
    }
    return false;
}

// Compares the record itself before its children, so the root folders can be found too, unlike in
// removeFromFolder.
bool BookmarkManager::findInRecord(const Record& record, int id, Record& out)
{
    const int n = idNumber(record.id);
    if (n != 0 && n == id) {
        out = record;
        return true;
    }
    if (record.type != QLatin1String("folder"))
        return false;
    for (const Record& child : record.children) {
        if (findInRecord(child, id, out))
            return true;
    }
    return false;
}

// One trailing slash is ignored on both sides, so "x" and "x/" match, while letter case counts.
// Ids are appended and the result tests the whole list, so it must be empty on entry for the
// answer to be about this address.
bool BookmarkManager::findIdsByUrl(const QString& url, QList<int>& ids) const
{
    const QString wanted = withoutTrailingSlash(url);
    for (const Record& folder : root_.children)
        collectIdsByUrl(folder, wanted, ids);
    return !ids.isEmpty();
}

// Expects url with its trailing slash already removed; the record's own address is trimmed here
// for each comparison.
void BookmarkManager::collectIdsByUrl(const Record& record, const QString& url, QList<int>& ids)
{
    if (record.type != QLatin1String("url")) {
        for (const Record& child : record.children)
            collectIdsByUrl(child, url, ids);
        return;
    }
    if (withoutTrailingSlash(record.url) == url)
        ids.append(idNumber(record.id));
}

QMap<int, QString> BookmarkManager::folderNames() const
{
    QMap<int, QString> names;
    for (const Record& folder : root_.children)
        collectFolderNames(folder, names);
    return names;
}

// The numeric id is the key, so the map is ordered by id and not by place in the tree. Of several
// folders with the same id, the last one visited supplies the name.
void BookmarkManager::collectFolderNames(const Record& record, QMap<int, QString>& names)
{
    if (record.type == QLatin1String("folder"))
        names.insert(idNumber(record.id), record.name);
    for (const Record& child : record.children)
        collectFolderNames(child, names);
}

// Appends the names of folders directly in the bar, without descending; insertImportedRecord uses
// them to choose a free name.
void BookmarkManager::barFolderNames(QStringList& names) const
{
    for (const Record& root : root_.children) {
        if (root.type != QLatin1String("folder") || root.id != QLatin1String("1"))
            continue;
        for (const Record& child : root.children) {
            if (child.type == QLatin1String("folder"))
                names.append(child.name);
        }
    }
}

// Without a bookmark bar in the tree the answer is false, and placeHtmlImport then treats the
// import as one into a filled bar.
bool BookmarkManager::isBookmarkBarEmpty() const
{
    for (const Record& root : root_.children) {
        if (root.type == QLatin1String("folder") && root.id == QLatin1String("1"))
            return root.children.isEmpty();
    }
    return false;
}
