/*
 * Reads a bookmark file in one forward pass over its bytes, building records as it goes.
 * readBookmarkFile clears the result and hands it to a Reader, whose file method walks the top
 * level and calls record for each root; record calls itself for children. All the reading methods
 * share one cursor, p_: a value reader starts with it on the value's first byte and leaves it just
 * behind the last. object and array handle the punctuation and leave each value to a callback,
 * which must consume it. The first false ends the whole read; nothing backs up or resumes.
 */
#include "BookmarkFileReader.h"

#include <QByteArray>

#include <cstring>

namespace bookmark {

namespace {

// Levels of objects and arrays taken; deeper files go to the general reader, which takes more.
constexpr int kMaxDepth = 512;

// Exactly the four blanks JSON allows between tokens; std::isspace would also accept form feeds
// and vertical tabs.
bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// One UTF-8 sequence at s (before end) of a lead byte of 0x80 or more: its length, or 0 when it is
// broken, overlong, a surrogate, above U+10FFFF or a noncharacter.
int sequenceLength(const unsigned char* s, const unsigned char* end)
{
    const unsigned c = s[0];
    // The bound is tested before the byte is read, so a sequence cut off by the end of the input
    // fails without reading past it.
    auto cont = [&](int i) { return s + i < end && (s[i] & 0xC0) == 0x80; };
    // C0 and C1 are left out because they could only start overlong forms of ASCII characters.
    if (c >= 0xC2 && c <= 0xDF)
        return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(1) || !cont(2))
            return 0;
        // E2 82 AC gives (2 << 12) | (2 << 6) | 0x2C = 0x20AC. The lead byte alone does not rule
        // out overlong forms: E0 80 80 has the right shape but yields 0, which the test below
        // 0x800 refuses.
        const unsigned u = ((c & 0x0F) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3Fu);
        if (u < 0x800 || (u >= 0xD800 && u <= 0xDFFF) || (u >= 0xFDD0 && u <= 0xFDEF) || (u & 0xFFFE) == 0xFFFE)
            return 0;
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3))
            return 0;
        // The mask 0xFFFE catches the last two code points of every plane, such as 0x1FFFE and
        // 0x1FFFF. The upper limit is needed because F4 90 80 80 has the right shape but yields
        // 0x110000.
        const unsigned u = ((c & 0x07) << 18) | ((s[1] & 0x3Fu) << 12) | ((s[2] & 0x3Fu) << 6) | (s[3] & 0x3Fu);
        if (u < 0x10000 || u > 0x10FFFF || (u & 0xFFFE) == 0xFFFE)
            return 0;
        return 4;
    }
    // Left over are stray continuation bytes (80 to BF), C0, C1 and F5 upwards, none of which can
    // start a character.
    return 0;
}

// Three bytes are enough here: decode passes the value of a single four-digit escape, with
// surrogates already refused. For example 0xE9 becomes C3 A9.
void appendUtf8(QByteArray& out, unsigned u)
{
    if (u < 0x80) {
        out += char(u);
    } else if (u < 0x800) {
        out += char(0xC0 | (u >> 6));
        out += char(0x80 | (u & 0x3F));
    } else {
        out += char(0xE0 | (u >> 12));
        out += char(0x80 | ((u >> 6) & 0x3F));
        out += char(0x80 | (u & 0x3F));
    }
}

// Keeps only pointers into the caller's bytes, which must stay alive while it reads. The cursor
// never moves back, so one Reader reads one file.
class Reader {
public:
    Reader(const char* begin, const char* end) : p_(begin), end_(end) {}

    bool file(FileContent& out);

private:
    enum Field { Unknown, Children, DateAdded, DateModified, Guid, Id, Name, Type, Url };

    // True means a byte is left and *p_ may be read; false means the input has ended. Callers rely
    // on this before they look at *p_.
    bool skipSpace()
    {
        // Most of a saved file is indentation: eight blanks at a time.
        static const char blanks[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
        for (;;) {
            while (end_ - p_ >= 8 && std::memcmp(p_, blanks, 8) == 0)
                p_ += 8;
            if (p_ >= end_ || !isSpace(*p_))
                return p_ < end_;
            ++p_;
        }
    }
    // Does not consume c. The blanks before it are skipped even when the answer is false.
    bool at(char c) { return skipSpace() && *p_ == c; }
    // The raw bytes of a string at p_ (which is its opening quote), checked; hasEscapes tells
    // whether they need decoding. p_ ends behind the closing quote.
    bool rawString(const char*& text, int& size, bool& ascii, bool& hasEscapes);
    // A string value into out (checked only when out is null).
    bool string(QString* out);
    // text must have passed rawString: that guarantees a byte behind every backslash, which decode
    // reads without a check of its own.
    bool decode(const char* text, int size, QString& out);
    // depth is the level the value would have if it is an object or array; object and array
    // compare it with kMaxDepth, which bounds the recursion.
    bool skipValue(int depth);
    // Calls member(key, keySize) for each member of the object at p_ with p_ at the value; the
    // member reads the value.
    template<typename Member>
    bool object(int depth, Member&& member);
    template<typename Element>
    bool array(int depth, Element&& element);
    bool record(Record& out, std::vector<int>& ids, int depth);
    static Field field(const char* key, int size);

    const char* p_;
    const char* end_;
};

bool Reader::rawString(const char*& text, int& size, bool& ascii, bool& hasEscapes)
{
    ++p_;
    text = p_;
    ascii = true;
    hasEscapes = false;
    const auto* s = reinterpret_cast<const unsigned char*>(p_);
    const auto* end = reinterpret_cast<const unsigned char*>(end_);
    while (s < end) {
        const unsigned c = *s;
        if (c == '"') {
            size = int(reinterpret_cast<const char*>(s) - text);
            p_ = reinterpret_cast<const char*>(s) + 1;
            return true;
        }
        // JSON allows control characters in a string only as escapes.
        if (c < 0x20)
            return false;
        // Steps over the escaped byte as well, so that \" does not end the string. Whether the
        // escape is a known one is left to decode.
        if (c == '\\') {
            hasEscapes = true;
            if (s + 1 >= end)
                return false;
            s += 2;
        } else if (c >= 0x80) {
            ascii = false;
            const int n = sequenceLength(s, end);
            if (n == 0)
                return false;
            s += n;
        } else {
            ++s;
        }
    }
    // The input ended before the closing quote.
    return false;
}

bool Reader::decode(const char* text, int size, QString& out)
{
    QByteArray utf8;
    utf8.reserve(size);
    const char* s = text;
    const char* end = text + size;
    while (s < end) {
        if (*s != '\\') {
            utf8 += *s++;
            continue;
        }
        const char c = s[1];
        s += 2;
        switch (c) {
        case '"': utf8 += '"'; break;
        case '\\': utf8 += '\\'; break;
        case '/': utf8 += '/'; break;
        case 'b': utf8 += '\b'; break;
        case 'f': utf8 += '\f'; break;
        case 'n': utf8 += '\n'; break;
        case 'r': utf8 += '\r'; break;
        case 't': utf8 += '\t'; break;
        case 'u': {
            // end is this string's closing quote, so a short escape cannot borrow digits from the
            // text behind it.
            if (end - s < 4)
                return false;
            unsigned u = 0;
            for (int i = 0; i < 4; ++i, ++s) {
                const char h = *s;
                const int digit = h >= '0' && h <= '9'   ? h - '0'
                                  : h >= 'a' && h <= 'f' ? h - 'a' + 10
                                  : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                         : -1;
                if (digit < 0)
                    return false;
                u = u * 16 + unsigned(digit);
            }
            // Surrogates (pairs too) and the rarest characters are left to the general reader.
            if (u == 0 || (u >= 0xD800 && u <= 0xDFFF) || (u >= 0xFDD0 && u <= 0xFDEF) || u >= 0xFFFE)
                return false;
            appendUtf8(utf8, u);
            break;
        }
        default:
            return false;
        }
    }
    out = QString::fromUtf8(utf8);
    return true;
}

bool Reader::string(QString* out)
{
    const char* text = nullptr;
    int size = 0;
    bool ascii = true;
    bool hasEscapes = false;
    if (!rawString(text, size, ascii, hasEscapes))
        return false;
    // A skipped string must still be valid. rawString has checked everything but the escapes, so
    // only those need a trial decode.
    if (!out) {
        QString ignored;
        return !hasEscapes || decode(text, size, ignored);
    }
    if (hasEscapes)
        return decode(text, size, *out);
    *out = ascii ? QString::fromLatin1(text, size) : QString::fromUtf8(text, size);
    return true;
}

template<typename Member>
bool Reader::object(int depth, Member&& member)
{
    if (depth > kMaxDepth)
        return false;
    ++p_;
    // The empty object is handled before the loop, because the loop demands a key each time round;
    // this is what refuses a comma before the closing brace.
    if (at('}')) {
        ++p_;
        return true;
    }
    for (;;) {
        if (!at('"'))
            return false;
        const char* key = nullptr;
        int size = 0;
        bool ascii = true;
        bool hasEscapes = false;
        // Keys written with escapes are left to the general reader.
        if (!rawString(key, size, ascii, hasEscapes) || hasEscapes || !at(':'))
            return false;
        ++p_;
        // The callback gets p_ on a readable byte. It must consume exactly one value, since a
        // comma or the closing brace is expected next.
        if (!skipSpace() || !member(key, size))
            return false;
        if (!skipSpace())
            return false;
        if (*p_ == '}') {
            ++p_;
            return true;
        }
        if (*p_ != ',')
            return false;
        ++p_;
    }
}

template<typename Element>
bool Reader::array(int depth, Element&& element)
{
    if (depth > kMaxDepth)
        return false;
    ++p_;
    if (at(']')) {
        ++p_;
        return true;
    }
    for (;;) {
        // After a trailing comma element() finds itself at the closing bracket; the callbacks pass
        // that to skipValue, which refuses it.
        if (!skipSpace() || !element())
            return false;
        if (!skipSpace())
            return false;
        if (*p_ == ']') {
            ++p_;
            return true;
        }
        if (*p_ != ',')
            return false;
        ++p_;
    }
}

bool Reader::skipValue(int depth)
{
    // Reads *p_ unchecked, so callers must have made sure that a byte is left.
    switch (*p_) {
    case '"':
        return string(nullptr);
    case '{':
        return object(depth, [&](const char*, int) { return skipValue(depth + 1); });
    case '[':
        return array(depth, [&] { return skipValue(depth + 1); });
    default:
        // Numbers, literals and whatever else.
        return false;
    }
}

Reader::Field Reader::field(const char* key, int size)
{
    static const struct {
        const char* name;
        Field field;
    } fields[] = {{"children", Children}, {"date_added", DateAdded}, {"date_modified", DateModified},
                  {"guid", Guid},         {"id", Id},                {"name", Name},
                  {"type", Type},         {"url", Url}};
    // The key is not null-terminated, so the lengths are compared first; that also keeps a longer
    // key from matching by its beginning.
    for (const auto& f : fields) {
        if (int(std::strlen(f.name)) == size && std::memcmp(f.name, key, size_t(size)) == 0)
            return f.field;
    }
    return Unknown;
}

bool Reader::record(Record& out, std::vector<int>& ids, int depth)
{
    // The types every record has share one text.
    static const QString folderType = QStringLiteral("folder");
    static const QString urlType = QStringLiteral("url");
    // One bit for each Field already met; a second occurrence fails the read instead of choosing
    // between the two values.
    unsigned seen = 0;
    bool hasChildren = false;
    // Children and the change date are held aside because members come in any order: the type that
    // decides whether they count may follow them.
    QList<Record> children;
    // The range of ids that the children add. The record's own id is appended only after the whole
    // object is read, so the range stays contiguous.
    size_t childIdsFrom = 0;
    size_t childIdsTo = 0;
    QString dateModified = QStringLiteral("");
    const bool ok = object(depth, [&](const char* key, int size) {
        const Field f = field(key, size);
        if (f == Unknown)
            return skipValue(depth + 1);
        if (seen & (1u << f))
            return false;
        seen |= 1u << f;
        if (f == Children) {
            // Set even when the value is not an array; such a folder has no children but still
            // keeps its change date.
            hasChildren = true;
            if (*p_ != '[')
                return skipValue(depth + 1);
            childIdsFrom = ids.size();
            const bool read = array(depth + 1, [&] {
                // Strings and arrays among the children are skipped and add no record.
                if (*p_ != '{')
                    return skipValue(depth + 2);
                // The record is filled in place. The reference stays good during the call, because
                // the nested record collects its own children in its own list.
                children.append(Record());
                return record(children.last(), ids, depth + 2);
            });
            childIdsTo = ids.size();
            return read;
        }
        // An object or array where text is expected is skipped and the field keeps its default; a
        // number makes skipValue fail.
        if (*p_ != '"')
            return skipValue(depth + 1);
        switch (f) {
        case DateAdded: return string(&out.date_added);
        case DateModified: return string(&dateModified);
        case Guid: return string(&out.guid);
        case Id: return string(&out.id);
        case Name: return string(&out.name);
        case Url: return string(&out.url);
        case Type:
            // The quotes are part of the comparison, so a longer type that merely begins with
            // "folder" does not match.
            if (end_ - p_ >= 8 && std::memcmp(p_, "\"folder\"", 8) == 0) {
                out.type = folderType;
                p_ += 8;
                return true;
            }
            if (end_ - p_ >= 5 && std::memcmp(p_, "\"url\"", 5) == 0) {
                out.type = urlType;
                p_ += 5;
                return true;
            }
            return string(&out.type);
        default:
            return false;
        }
    });
    if (!ok)
        return false;
    // An id that is not a decimal int stays in the record but adds nothing to ids.
    if (seen & (1u << Id)) {
        bool isNumber = false;
        const int n = out.id.toInt(&isNumber, 10);
        if (isNumber)
            ids.push_back(n);
    }
    // Only a folder's children count, and its change date only beside them.
    if (hasChildren && out.type == folderType) {
        out.children.swap(children);
        out.date_modified = dateModified;
    } else {
        // Takes back the ids of the dropped children. With ids 1, 7, 8, 9, where 7 and 8 came from
        // the children, the range 1 to 3 is erased and 1, 9 remain. Without children the range is
        // empty.
        ids.erase(ids.begin() + std::ptrdiff_t(childIdsFrom), ids.begin() + std::ptrdiff_t(childIdsTo));
    }
    return true;
}

bool Reader::file(FileContent& out)
{
    if (!skipSpace() || *p_ != '{')
        return false;
    static const char* const rootKeys[3] = {"bookmark_bar", "other", "synced"};
    // Roots are read into fixed slots in whatever order the file has them and appended in the
    // order of rootKeys at the end.
    Record roots[3];
    bool found[3] = {false, false, false};
    bool hasRoots = false;
    const bool ok = object(1, [&](const char* key, int size) {
        auto is = [&](const char* name) { return int(std::strlen(name)) == size && std::memcmp(name, key, size_t(size)) == 0; };
        if (is("checksum") || is("version")) {
            bool& has = is("checksum") ? out.hasChecksum : out.hasVersion;
            // The flags of the result double as the marks for repeated members, which works
            // because readBookmarkFile has just reset it.
            if (has)
                return false;
            has = true;
            QString* text = is("checksum") ? &out.checksum : &out.version;
            if (*p_ != '"')
                return skipValue(2);
            return string(text);
        }
        if (!is("roots"))
            return skipValue(2);
        if (hasRoots || *p_ != '{')
            return false;
        hasRoots = true;
        return object(2, [&](const char* name, int nameSize) {
            for (int i = 0; i < 3; ++i) {
                if (int(std::strlen(rootKeys[i])) == nameSize && std::memcmp(rootKeys[i], name, size_t(nameSize)) == 0) {
                    if (found[i] || *p_ != '{')
                        return false;
                    found[i] = true;
                    // Depth 3, as the file's object is level 1 and "roots" level 2.
                    return record(roots[i], out.ids, 3);
                }
            }
            return skipValue(3);
        });
    });
    // Anything but blanks behind the closing brace fails the read. An empty "roots" object is
    // accepted and gives no roots.
    if (!ok || !hasRoots || skipSpace())
        return false;
    for (int i = 0; i < 3; ++i) {
        if (found[i])
            out.roots.append(roots[i]);
    }
    return true;
}

} // namespace

bool readBookmarkFile(const char* begin, const char* end, FileContent& out)
{
    // On failure out may hold whatever was read up to that point, so its content counts only when
    // true is returned.
    out = FileContent();
    Reader reader(begin, end);
    return reader.file(out);
}

} // namespace bookmark
