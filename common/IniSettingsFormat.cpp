/*
 * Gives QSettings two custom ini formats that follow the layout of its own IniFormat but refuse a
 * malformed file as a whole. Reading goes from readStore to parse, which cuts the text into
 * logical lines, unescapes keys and values and builds the QVariants; writing goes from writeStore
 * to serialize, which takes the same steps backwards. Both directions share the escape rules, so a
 * change to one needs its match in the other. A locked set of refused paths links them: before a
 * save replaces such a file, the file is kept aside.
 */
#include "IniSettingsFormat.h"

#include "CheckedWrite.h"
#include "StoreFile.h"

#include <QDataStream>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <QTextCodec>
#include <QSet>
#include <QVector>

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

// ---- keys ---------------------------------------------------------------------------------------

// A "/" is written as "\\" (IniFormat's sub-key form), except a last one: "\\=" would escape the
// "=" and the line would not read back.
void escapeKey(const QString &key, QByteArray &out)
{
    for (int i = 0; i < key.size(); ++i) {
        uint ch = key.at(i).unicode();
        if (ch == '/' && i + 1 < key.size()) {
            out += '\\';
        } else if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_'
                   || ch == '-' || ch == '.') {
            out += char(ch);
        } else if (ch <= 0xFF) {
            // Two digits cover codes up to 0xFF. A backslash in the key itself becomes %5C, so a
            // bare one can only stand for a slash.
            out += '%';
            out += kHexDigits[ch / 16];
            out += kHexDigits[ch % 16];
        } else {
            out += "%U";
            char code[4];
            // Filled from the last digit back, as each step takes the lowest four bits: U+20AC is
            // written %U20AC.
            for (int i = 3; i >= 0; --i) {
                code[i] = kHexDigits[ch % 16];
                ch >>= 4;
            }
            out.append(code, 4);
        }
    }
}

// Undoes escapeKey for the bytes from..to, with to not included. It refuses nothing: a % without
// its hex digits stays a plain %, and an unescaped byte is one Latin-1 character, also in a UTF-8
// file.
QString unescapeKey(const QByteArray &key, int from, int to)
{
    QString result;
    int i = from;
    while (i < to) {
        const uchar ch = uchar(key.at(i));
        if (ch == '\\') {
            result += QLatin1Char('/');
            ++i;
            continue;
        }
        if (ch != '%' || i == to - 1) {
            result += QLatin1Char(char(ch));
            ++i;
            continue;
        }
        int digits = 2;
        int first = i + 1;
        if (key.at(first) == 'U') {
            ++first;
            digits = 4;
        }
        bool ok = false;
        // Digits beyond the range are not read. ok then stays false, only the % is taken, and the
        // bytes after it are read as ordinary ones. %2F gives 47, a slash, and i moves on by
        // three.
        const int code = first + digits <= to ? key.mid(first, digits).toInt(&ok, 16) : 0;
        if (!ok) {
            result += QLatin1Char('%');
            ++i;
            continue;
        }
        result += QChar(code);
        i = first + digits;
    }
    return result;
}

// ---- values -------------------------------------------------------------------------------------

QString variantToString(const QVariant &v)
{
    switch (v.userType()) {
    case QMetaType::UnknownType:
        return QStringLiteral("@Invalid()");
    case QMetaType::QByteArray: {
        const QByteArray a = v.toByteArray();
        return QLatin1String("@ByteArray(") + QLatin1String(a.constData(), a.size()) + QLatin1Char(')');
    }
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
    case QMetaType::Double:
    case QMetaType::QKeySequence: {
        QString result = v.toString();
        // A leading @ is doubled, so "@home" is stored as "@@home" and not mistaken for a special
        // form. A text with a NUL is wrapped instead and not doubled, as the reader takes what is
        // between the brackets as it stands.
        if (result.contains(QChar::Null))
            result = QLatin1String("@String(") + result + QLatin1Char(')');
        else if (result.startsWith(QLatin1Char('@')))
            result.prepend(QLatin1Char('@'));
        return result;
    }
    case QMetaType::QRect: {
        const QRect r = v.toRect();
        return QString::asprintf("@Rect(%d %d %d %d)", r.x(), r.y(), r.width(), r.height());
    }
    case QMetaType::QSize: {
        const QSize s = v.toSize();
        return QString::asprintf("@Size(%d %d)", s.width(), s.height());
    }
    case QMetaType::QPoint: {
        const QPoint p = v.toPoint();
        return QString::asprintf("@Point(%d %d)", p.x(), p.y());
    }
    default: {
        // Date-times keep their zone (UTC, local or offset) only in the newer stream version.
        const bool dateTime = v.userType() == QMetaType::QDateTime;
        QByteArray a;
        {
            QDataStream s(&a, QIODevice::WriteOnly);
            // stringToVariant picks the stream version by the same prefix; the two must agree or
            // the bytes would be decoded differently.
            s.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
            s << v;
        }
        return QLatin1String(dateTime ? "@DateTime(" : "@Variant(") + QLatin1String(a.constData(), a.size())
               + QLatin1Char(')');
    }
    }
}

// "@Rect(1 2 3 4)" and its kind: the blank-separated numbers between the brackets.
bool splitNumbers(const QString &s, int open, int count, QVector<int> *out)
{
    // open is the index of the opening bracket; the caller has checked the closing one. For
    // "@Size(3 4)" open is 5 and the length 10, so mid(6, 3) gives "3 4". A doubled blank yields
    // an empty part and so a wrong count.
    const QStringList parts = s.mid(open + 1, s.size() - open - 2).split(QLatin1Char(' '));
    if (parts.size() != count)
        return false;
    for (const QString &p : parts) {
        bool ok = false;
        out->append(p.toInt(&ok));
        if (!ok)
            return false;
    }
    return true;
}

// The value of one stored text. A special form that is cut or does not decode is refused.
bool stringToVariant(const QString &s, QVariant *out, QString *why)
{
    if (!s.startsWith(QLatin1Char('@'))) {
        *out = s;
        return true;
    }
    // A doubled @ marks an ordinary text that began with one: "@@home" gives "@home".
    if (s.startsWith(QLatin1String("@@"))) {
        *out = s.mid(1);
        return true;
    }
    static const char *const forms[] = {"@ByteArray(", "@String(", "@Variant(", "@DateTime(",
                                        "@Rect(",      "@Size(",   "@Point(",   "@Invalid("};
    const char *form = nullptr;
    for (const char *f : forms)
        if (s.startsWith(QLatin1String(f)))
            form = f;
    if (!form) {
        *out = s;  // IniFormat keeps any other "@..." text as it stands
        return true;
    }
    if (!s.endsWith(QLatin1Char(')'))) {
        *why = QStringLiteral("unclosed %1...)").arg(QLatin1String(form));
        return false;
    }
    const int open = int(qstrlen(form)) - 1;
    const QString name = QLatin1String(form);
    if (name == QLatin1String("@ByteArray(")) {
        *out = s.mid(open + 1, s.size() - open - 2).toLatin1();
    } else if (name == QLatin1String("@String(")) {
        *out = s.mid(open + 1, s.size() - open - 2);
    } else if (name == QLatin1String("@Variant(") || name == QLatin1String("@DateTime(")) {
        QByteArray a = s.mid(open + 1).toLatin1();
        QDataStream stream(&a, QIODevice::ReadOnly);
        stream.setVersion(name == QLatin1String("@DateTime(") ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
        QVariant v;
        stream >> v;
        if (stream.status() == QDataStream::ReadPastEnd) {
            *why = QStringLiteral("cut %1...)").arg(name);
            return false;
        }
        *out = v;
    } else if (name == QLatin1String("@Invalid(")) {
        // Just the exact form stands for an invalid variant; "@Invalid(x)" stays text.
        if (s != QLatin1String("@Invalid()")) {
            *out = s;
            return true;
        }
        *out = QVariant();
    } else {
        const int count = name == QLatin1String("@Rect(") ? 4 : 2;
        QVector<int> n;
        if (!splitNumbers(s, open, count, &n)) {
            *why = QStringLiteral("bad %1...)").arg(name);
            return false;
        }
        if (count == 4)
            *out = QRect(n[0], n[1], n[2], n[3]);
        else if (name == QLatin1String("@Size("))
            *out = QSize(n[0], n[1]);
        else
            *out = QPoint(n[0], n[1]);
    }
    return true;
}

// Appends str to result in the form unescapeValue reads. With a codec, characters from 0x7F up go
// out in its encoding; without one they become \x escapes and the output is ASCII.
void escapeString(const QString &str, QByteArray &result, QTextCodec *codec)
{
    bool needsQuotes = false;
    bool escapeNextIfDigit = false;
    // The characters of these two forms stand for raw bytes, so they are escaped singly even with
    // a codec: byte 0xE9 is written \xe9.
    const bool useCodec = codec && !str.startsWith(QLatin1String("@ByteArray("))
                          && !str.startsWith(QLatin1String("@Variant("));
    const int startPos = result.size();
    const QChar *unicode = str.unicode();
    for (int i = 0; i < str.size(); ++i) {
        const uint ch = unicode[i].unicode();
        if (ch == ';' || ch == ',' || ch == '=')
            needsQuotes = true;
        // The reader takes as many hex digits after \x as follow, and \0 starts an octal number. A
        // digit right behind such an escape is therefore escaped too: U+0001 and "a" become
        // \x1\x61, as \x1a would read as one character. The flag stays set until a character that
        // is no hex digit.
        if (escapeNextIfDigit
            && ((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F'))) {
            result += "\\x" + QByteArray::number(ch, 16);
            continue;
        }
        escapeNextIfDigit = false;
        switch (ch) {
        case '\0':
            result += "\\0";
            escapeNextIfDigit = true;
            break;
        case '\a': result += "\\a"; break;
        case '\b': result += "\\b"; break;
        case '\f': result += "\\f"; break;
        case '\n': result += "\\n"; break;
        case '\r': result += "\\r"; break;
        case '\t': result += "\\t"; break;
        case '\v': result += "\\v"; break;
        case '"':
        case '\\':
            result += '\\';
            result += char(ch);
            break;
        default:
            if (ch <= 0x1F || (ch >= 0x7F && !useCodec)) {
                result += "\\x" + QByteArray::number(ch, 16);
                escapeNextIfDigit = true;
            } else if (useCodec && QChar::isSurrogate(ch)) {
                // A pair is one character of UTF-8; a lone half has none and goes as an escape.
                if (QChar::isHighSurrogate(ch) && i + 1 < str.size() && unicode[i + 1].isLowSurrogate()) {
                    result += codec->fromUnicode(&unicode[i], 2);
                    ++i;
                } else {
                    result += "\\x" + QByteArray::number(ch, 16);
                    escapeNextIfDigit = true;
                }
            } else if (useCodec) {
                result += codec->fromUnicode(&unicode[i], 1);
            } else {
                result += char(ch);
            }
        }
    }
    // Unquoted, a ; would end the line in readLine, a comma would split the value, and blanks at
    // either end would be trimmed. The check starts at startPos because result may already hold
    // earlier list items.
    if (needsQuotes
        || (startPos < result.size() && (result.at(startPos) == ' ' || result.at(result.size() - 1) == ' '))) {
        result.insert(startPos, '"');
        result += '"';
    }
}

// List items are escaped and quoted one by one with bare commas between them: the strings a,b and
// c become "a,b", c. A string list of one item has no comma and reads back as a plain string; an
// empty list reads back as an invalid variant.
QByteArray escapeValue(const QVariant &value, QTextCodec *codec)
{
    QByteArray out;
    // A one-element variant list is written as its element, as IniFormat does.
    if (value.userType() == QMetaType::QStringList
        || (value.userType() == QMetaType::QVariantList && value.toList().size() != 1)) {
        const QVariantList list = value.toList();
        if (list.isEmpty())
            out += "@Invalid()";
        for (int i = 0; i < list.size(); ++i) {
            if (i != 0)
                out += ", ";
            escapeString(variantToString(list.at(i)), out, codec);
        }
    } else {
        escapeString(variantToString(value), out, codec);
    }
    return out;
}

// Text before limit came from quotes or escapes, so its blanks are content. For "a", an escaped
// tab and two plain blanks, the length is 4 and limit 2: the blanks go, the tab stays.
void chopTrailingBlanks(QString &s, int limit)
{
    int n = s.size();
    while (n > limit && (s.at(n - 1) == QLatin1Char(' ') || s.at(n - 1) == QLatin1Char('\t')))
        --n;
    s.truncate(n);
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    // Setting bit 0x20 folds capitals to small letters, so B gives 11 as b does. The caller must
    // have checked isHex.
    return (c | 0x20) - 'a' + 10;
}

// One value's text (bytes from..to) unescaped; a text with unquoted commas is a list.
bool unescapeValue(const QByteArray &str, int from, int to, QTextCodec *codec, QString *text, QStringList *list,
                   bool *isList, QString *why)
{
    static const char escapes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'},  {'n', '\n'},
                                      {'r', '\r'}, {'t', '\t'}, {'v', '\v'},  {'"', '"'},
                                      {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
    *isList = false;
    // inQuotes is the state at the current byte; quoted remembers that the item had quotes at all,
    // which turns off trimming at its end.
    bool inQuotes = false;
    bool quoted = false;
    int i = from;
    auto skipBlanks = [&] {
        while (i < to && (str.at(i) == ' ' || str.at(i) == '\t'))
            ++i;
    };
    skipBlanks();
    int chopLimit = text->size();
    while (i < to) {
        const char c = str.at(i);
        if (c == '\\') {
            ++i;
            if (i >= to) {
                *why = QStringLiteral("a value ends in a backslash");
                return false;
            }
            const char e = str.at(i++);
            bool simple = false;
            for (const auto &pair : escapes) {
                if (e == pair[0]) {
                    *text += QLatin1Char(pair[1]);
                    simple = true;
                    break;
                }
            }
            if (simple) {
                chopLimit = text->size();
                continue;
            }
            // Digits are taken as long as they follow; the first octal one is already in e, so
            // \101 goes 1, 8, 65 and gives A. The limit is tested after each digit, which keeps
            // value from overflowing however many there are.
            if (e == 'x' || (e >= '0' && e <= '7')) {
                const bool hex = e == 'x';
                if (hex && (i >= to || !isHex(str.at(i)))) {
                    *why = QStringLiteral("\\x without digits");
                    return false;
                }
                int value = hex ? 0 : e - '0';
                while (i < to && (hex ? isHex(str.at(i)) : (str.at(i) >= '0' && str.at(i) <= '7'))) {
                    value = hex ? (value << 4) + hexValue(str.at(i)) : (value << 3) + (str.at(i) - '0');
                    if (value > 0xFFFF) {
                        *why = QStringLiteral("an escape beyond 16 bits");
                        return false;
                    }
                    ++i;
                }
                *text += QChar(value);
            } else if (e == '\n' || e == '\r') {
                // A continued line.
                if (i < to && (str.at(i) == '\n' || str.at(i) == '\r') && str.at(i) != e)
                    ++i;
            } else {
                *why = QStringLiteral("unknown escape \\%1").arg(QLatin1Char(e));
                return false;
            }
            chopLimit = text->size();
        } else if (c == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            // Blanks between a closing quote and the next comma or the end are layout, not part of
            // the item.
            if (!inQuotes) {
                skipBlanks();
                chopLimit = text->size();
            }
        } else if (c == ',' && !inQuotes) {
            if (!quoted)
                chopTrailingBlanks(*text, chopLimit);
            // The first unquoted comma makes the value a list. A comma stores the item before it
            // and the last item is stored after the loop, so "a," gives "a" and an empty string.
            if (!*isList) {
                *isList = true;
                list->clear();
            }
            list->append(*text);
            text->clear();
            quoted = false;
            ++i;
            skipBlanks();
            chopLimit = 0;
        } else {
            // The byte at i is taken untested, so a comma inside quotes, which lands here, is text
            // and the loop moves on. Runs end at ASCII bytes, which never occur inside a UTF-8
            // sequence, so no character is split between two runs.
            int j = i + 1;
            while (j < to && str.at(j) != '\\' && str.at(j) != '"' && str.at(j) != ',')
                ++j;
            if (codec) {
                // Each run is a whole text of its own: a U+FEFF at its start is a character, not
                // a byte order mark.
                QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
                *text += codec->toUnicode(str.constData() + i, j - i, &state);
            } else {
                for (int k = i; k < j; ++k)
                    *text += QLatin1Char(str.at(k));
            }
            i = j;
        }
    }
    // readLine lets quoted text run over line ends, so a missing quote shows up here, possibly
    // after the rest of the file was swallowed.
    if (inQuotes) {
        *why = QStringLiteral("an unclosed quote");
        return false;
    }
    if (!quoted)
        chopTrailingBlanks(*text, chopLimit);
    if (*isList)
        list->append(*text);
    return true;
}

// ---- lines --------------------------------------------------------------------------------------

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The next logical line from dataPos, as IniFormat splits them: leading blanks and whole comment
// lines skipped, a quoted or backslash-continued line end kept inside, an unquoted ";" ending it.
bool readLine(const QByteArray &data, int &dataPos, int &lineStart, int &lineLen, int &equalsPos)
{
    // dataPos moves on for the next call, and equalsPos is the first "=" outside quotes or -1. The
    // result is false only at the end of the data, since blank lines and comments are skipped, not
    // returned as empty lines.
    const int dataLen = data.size();
    bool inQuotes = false;
    equalsPos = -1;
    lineStart = dataPos;
    while (lineStart < dataLen && isSpace(data.at(lineStart)))
        ++lineStart;
    int i = lineStart;
    while (i < dataLen) {
        const char ch = data.at(i);
        ++i;
        if (ch == '=') {
            if (!inQuotes && equalsPos == -1)
                equalsPos = i - 1;
        } else if (ch == '\n' || ch == '\r') {
            if (i == lineStart + 1) {
                ++lineStart;
            } else if (!inQuotes) {
                --i;
                break;
            }
        } else if (ch == '\\') {
            // The byte after a backslash is passed over, so an escaped quote or semicolon has no
            // effect here. CR LF after it counts as one line end; otherwise the LF would break the
            // continued line.
            if (i < dataLen) {
                const char c1 = data.at(i++);
                if (i < dataLen) {
                    const char c2 = data.at(i);
                    if ((c1 == '\n' && c2 == '\r') || (c1 == '\r' && c2 == '\n'))
                        ++i;
                }
            }
        } else if (ch == '"') {
            inQuotes = !inQuotes;
        } else if (ch == ';') {
            // A ; as the first byte starts a comment line, and lineStart moves beyond it. One
            // further on ends the line but stays unread: for "a=1 ; note" this call gives "a=1 "
            // and the next drops the rest as a comment.
            if (i == lineStart + 1) {
                while (i < dataLen && data.at(i) != '\n' && data.at(i) != '\r')
                    ++i;
                while (i < dataLen && isSpace(data.at(i)))
                    ++i;
                lineStart = i;
            } else if (!inQuotes) {
                --i;
                break;
            }
        }
    }
    dataPos = i;
    lineLen = i - lineStart;
    return lineLen > 0;
}

// ---- the QSettings side -------------------------------------------------------------------------

// The files whose last read was refused.
QMutex s_refusedLock;
// Guarded by s_refusedLock, as settings objects on several threads can get here. readStore adds
// and removes paths; writeStore removes them after a save.
QSet<QString> s_refused;

QString deviceFileName(const QIODevice &device)
{
    const auto *file = qobject_cast<const QFileDevice *>(&device);
    return file ? file->fileName() : QString();
}

bool readStore(QIODevice &device, QSettings::SettingsMap &map, bool utf8)
{
    const QString path = deviceFileName(device);
    QString why;
    const bool ok = IniSettingsFormat::parse(device.readAll(), utf8, &map, &why);
    if (!ok) {
        qWarning() << "IniSettingsFormat:" << path << "is malformed (" << why << "); its keys are not used";
        // parse inserts line by line, so keys ahead of the bad line are already in the map;
        // clearing it makes a read all or nothing.
        map.clear();
    }
    QMutexLocker lock(&s_refusedLock);
    if (ok)
        s_refused.remove(path);
    else
        s_refused.insert(path);
    return ok;
}

bool writeStore(QIODevice &device, const QSettings::SettingsMap &map, bool utf8)
{
    auto *file = qobject_cast<QFileDevice *>(&device);
    if (!file)
        return false;
    const QString path = file->fileName();
    bool refused = false;
    {
        QMutexLocker lock(&s_refusedLock);
        refused = s_refused.contains(path);
    }
    // The store could not use the file it read: that file is kept, not replaced by a part of it.
    QString why;
    // The file is read again because it may have been replaced since the refusal; it is kept aside
    // only if still malformed. When that fails, the save is given up and the file stays. A path
    // that was not refused costs no extra read.
    if (refused && IniSettingsFormat::isMalformedFile(path, utf8, &why)
        && IniSettingsFormat::keepAside(path, why).isEmpty())
        return false;
    QString error;
    if (!checked_write::writeAll(*file, IniSettingsFormat::serialize(map, utf8), &error)) {
        qWarning() << "IniSettingsFormat: cannot save" << path << ":" << error;
        return false;
    }
    QMutexLocker lock(&s_refusedLock);
    s_refused.remove(path);
    return true;
}

// QSettings takes plain function pointers without a context argument, so each encoding needs its
// own pair.
bool readUtf8(QIODevice &device, QSettings::SettingsMap &map) { return readStore(device, map, true); }
bool writeUtf8(QIODevice &device, const QSettings::SettingsMap &map) { return writeStore(device, map, true); }
bool readEscaped(QIODevice &device, QSettings::SettingsMap &map) { return readStore(device, map, false); }
bool writeEscaped(QIODevice &device, const QSettings::SettingsMap &map) { return writeStore(device, map, false); }

} // namespace

QSettings::Format IniSettingsFormat::utf8()
{
    // Each registration uses up one of QSettings' 16 custom format numbers, so the static
    // registers once and later calls return the same value. Keys are case-sensitive: "Size" and
    // "size" are two settings.
    static const QSettings::Format format =
        QSettings::registerFormat(QStringLiteral("ini"), readUtf8, writeUtf8, Qt::CaseSensitive);
    return format;
}

QSettings::Format IniSettingsFormat::escaped()
{
    // Shares the extension with utf8() and differs in encoding: characters from 0x7F up are
    // written as escapes, and high bytes are read as Latin-1 unless the file starts with a byte
    // order mark.
    static const QSettings::Format format =
        QSettings::registerFormat(QStringLiteral("ini"), readEscaped, writeEscaped, Qt::CaseSensitive);
    return format;
}

// With a null map the text is only checked, as isMalformedFile does; why may be null too. After a
// refusal the map can hold the lines before the bad one, so the caller has to clear it. An empty
// text is valid.
bool IniSettingsFormat::parse(const QByteArray &text, bool utf8, QSettings::SettingsMap *map, QString *why)
{
    QString reason;
    auto refuse = [&](const QString &r, int at) {
        if (why)
            *why = QStringLiteral("%1 at byte %2").arg(r).arg(at);
        return false;
    };
    int dataPos = 0;
    // The byte order mark decides the encoding whatever the caller asked for. It has to be
    // skipped, or it would become part of the first line.
    if (text.startsWith("\xEF\xBB\xBF")) {
        utf8 = true;
        dataPos = 3;
    }
    for (int i = 0; i < text.size(); ++i) {
        const uchar c = uchar(text.at(i));
        if (c == 0)
            return refuse(QStringLiteral("a NUL byte"), i);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            return refuse(QStringLiteral("a control byte"), i);
    }
    QTextCodec *codec = utf8 ? QTextCodec::codecForName("UTF-8") : nullptr;
    if (codec) {
        // The whole text is tried up front because unescapeValue decodes run by run without
        // looking at errors. remainingChars is above zero when the text ends in the middle of a
        // character.
        QTextCodec::ConverterState state;
        codec->toUnicode(text.constData() + dataPos, text.size() - dataPos, &state);
        if (state.invalidChars > 0 || state.remainingChars > 0)
            return refuse(QStringLiteral("bytes that are not UTF-8"), 0);
    }

    QString section;
    int lineStart = 0;
    int lineLen = 0;
    int equalsPos = -1;
    while (readLine(text, dataPos, lineStart, lineLen, equalsPos)) {
        if (text.at(lineStart) == '[') {
            // indexOf searches to the end of the text, so a bracket found behind this line counts
            // as none.
            const int close = text.indexOf(']', lineStart);
            if (close < 0 || close >= lineStart + lineLen)
                return refuse(QStringLiteral("a section without \"]\""), lineStart);
            for (int k = close + 1; k < lineStart + lineLen; ++k)
                if (!isSpace(text.at(k)))
                    return refuse(QStringLiteral("text after a section name"), k);
            const QByteArray name = text.mid(lineStart + 1, close - lineStart - 1).trimmed();
            // [General], in capitals or not, is the root group, so its keys get no prefix. A real
            // group of that name is written [%General] and must be caught before unescapeKey,
            // which would keep the %.
            if (name.compare("general", Qt::CaseInsensitive) == 0) {
                section.clear();
            } else {
                if (name.compare("%general", Qt::CaseInsensitive) == 0)
                    section = QLatin1String(name.constData() + 1);
                else
                    section = unescapeKey(name, 0, name.size());
                // The prefix holds for the lines up to the next header: key "b" under [a] becomes
                // "a/b".
                section += QLatin1Char('/');
            }
            continue;
        }
        if (equalsPos < 0)
            return refuse(QStringLiteral("a line without \"=\""), lineStart);
        int keyEnd = equalsPos;
        while (keyEnd > lineStart && (text.at(keyEnd - 1) == ' ' || text.at(keyEnd - 1) == '\t'))
            --keyEnd;
        if (keyEnd == lineStart)
            return refuse(QStringLiteral("an empty key"), lineStart);
        const QString key = section + unescapeKey(text, lineStart, keyEnd);

        QString value;
        QStringList list;
        bool isList = false;
        if (!unescapeValue(text, equalsPos + 1, lineStart + lineLen, codec, &value, &list, &isList, &reason))
            return refuse(reason, lineStart);
        QVariant variant;
        if (isList) {
            // Items that are all plain texts make a QStringList, with a doubled @ undone right
            // here. One special form is enough for a QVariantList, so "1, @Size(3 4)" keeps its
            // size; there stringToVariant undoes the doubling.
            bool plain = true;
            for (QString &s : list) {
                if (s.startsWith(QLatin1Char('@')) && !s.startsWith(QLatin1String("@@")))
                    plain = false;
            }
            if (plain) {
                for (QString &s : list)
                    if (s.startsWith(QLatin1Char('@')))
                        s.remove(0, 1);
                variant = list;
            } else {
                QVariantList values;
                for (const QString &s : list) {
                    QVariant v;
                    if (!stringToVariant(s, &v, &reason))
                        return refuse(reason, lineStart);
                    values.append(v);
                }
                variant = values;
            }
        } else if (!stringToVariant(value, &variant, &reason)) {
            return refuse(reason, lineStart);
        }
        // insert replaces an earlier value, so of two lines with the same key the later one
        // counts.
        if (map)
            map->insert(key, variant);
    }
    return true;
}

QByteArray IniSettingsFormat::serialize(const QSettings::SettingsMap &map, bool utf8)
{
    // Sections by name (the root group, "", first), keys by name within each: IniFormat's order.
    // A key is split at its first "/" into section and key; one that would leave either empty
    // ("/a", "a/") stays whole in the root section, where its slashes read back as they are.
    QMap<QString, QMap<QString, const QVariant *>> sections;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        const int slash = it.key().indexOf(QLatin1Char('/'));
        const bool split = slash > 0 && slash + 1 < it.key().size();
        const QString name = split ? it.key().left(slash) : QString();
        // Stores the address, not a copy; it stays valid because map does not change in this
        // function. "a/b/c" goes to section "a" as "b/c", which escapeKey writes as b\c.
        sections[name].insert(split ? it.key().mid(slash + 1) : it.key(), &it.value());
    }
    QTextCodec *codec = utf8 ? QTextCodec::codecForName("UTF-8") : nullptr;
    QByteArray out;
    bool first = true;
    for (auto section = sections.constBegin(); section != sections.constEnd(); ++section) {
        QByteArray header;
        // Only the root group's empty name escapes to nothing, so an empty header identifies it.
        escapeKey(section.key(), header);
        if (header.isEmpty())
            header = "[General]";
        else if (header.compare("general", Qt::CaseInsensitive) == 0)
            header = "[%" + header + ']';  // "[general]" would read as the root group; the case stays
        else
            header = '[' + header + ']';
        if (!first)
            out += '\n';
        first = false;
        out += header;
        out += '\n';
        for (auto e = section.value().constBegin(); e != section.value().constEnd(); ++e) {
            escapeKey(e.key(), out);
            out += '=';
            out += escapeValue(*e.value(), codec);
            out += '\n';
        }
    }
    return out;
}

bool IniSettingsFormat::isMalformedFile(const QString &path, bool utf8, QString *why)
{
    // A file that is missing or cannot be opened also gives false, with why left as it was.
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return false;
    return !parse(file.readAll(), utf8, nullptr, why);
}

QString IniSettingsFormat::keepAside(const QString &path, const QString &why)
{
    // writeStore takes an empty result as failure and then does not write.
    return StoreFile::keepAside(path, why);
}
