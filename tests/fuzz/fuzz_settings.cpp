// The settings files' INI format. Two ways in: the input as a file (what parses must save and parse
// again to the same entries), and the input as entries (UTF-16 keys and texts, any code unit:
// every one must save and read back whole).

#include "FuzzCheck.h"
#include "IniSettingsFormat.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringList>

namespace {

// Values whose saved form names their type; others (numbers kept as "@Variant") are not compared.
bool comparable(const QVariant &v)
{
    switch (v.userType()) {
    case QMetaType::UnknownType:
    case QMetaType::QString:
    case QMetaType::QStringList:
    case QMetaType::QByteArray:
    case QMetaType::QRect:
    case QMetaType::QSize:
    case QMetaType::QPoint:
        return true;
    case QMetaType::QVariantList:
        for (const QVariant &e : v.toList())
            if (!comparable(e))
                return false;
        return v.toList().size() != 1;  // a list of one is saved as its element
    default:
        return false;
    }
}

void roundTrip(const QSettings::SettingsMap &map, bool utf8, const char *what)
{
    const QByteArray text = IniSettingsFormat::serialize(map, utf8);
    QSettings::SettingsMap back;
    QString why;
    FUZZ_CHECK(IniSettingsFormat::parse(text, utf8, &back, &why), "%s: saved text does not read back (%s):\n%s", what,
               qPrintable(why), text.constData());
    FUZZ_CHECK(back.size() == map.size(), "%s: %d entries saved, %d read back:\n%s", what, int(map.size()),
               int(back.size()), text.constData());
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        FUZZ_CHECK(back.contains(it.key()), "%s: key %s lost:\n%s", what, qPrintable(it.key()), text.constData());
        if (comparable(it.value()))
            FUZZ_CHECK(back.value(it.key()) == it.value(), "%s: value of %s changed:\n%s", what,
                       qPrintable(it.key()), text.constData());
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const bool utf8 = data[0] & 1;
    const QByteArray text(reinterpret_cast<const char *>(data) + 1, int(size - 1));

    // The input as a file.
    QSettings::SettingsMap parsed;
    if (IniSettingsFormat::parse(text, utf8, &parsed)) {
        QSettings::SettingsMap kept;
        for (auto it = parsed.constBegin(); it != parsed.constEnd(); ++it)
            if (comparable(it.value()))
                kept.insert(it.key(), it.value());
        roundTrip(kept, utf8, "file");
    }

    // The input as entries: UTF-16 code units, key and text apart by U+0001, entries by U+0002.
    const QString units(reinterpret_cast<const QChar *>(text.constData()), text.size() / 2);
    QSettings::SettingsMap entries;
    for (const QString &entry : units.split(QChar(2))) {
        const int cut = entry.indexOf(QChar(1));
        const QString key = cut < 0 ? entry : entry.left(cut);
        if (key.isEmpty())
            continue;
        const QString value = cut < 0 ? QString() : entry.mid(cut + 1);
        if (value.contains(QChar(1)))
            entries.insert(key, value.split(QChar(1)));
        else
            entries.insert(key, value);
    }
    roundTrip(entries, true, "entries, UTF-8");
    roundTrip(entries, false, "entries, escaped");
    return 0;
}
