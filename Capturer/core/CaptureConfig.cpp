/*
 * Keeps the settings as one JSON document in memory and mirrors it to disk. The constructor works
 * out the file path and calls load, which parses the file, lets merge fill the gaps from
 * settingTable, and only then connects changed to save. From there the setters write through a
 * reference into the document and emit changed, and that signal writes the whole document out
 * again. Code that alters a value directly through operator[] has to emit changed itself, or
 * nothing is saved until the next change.
 */
#include "CaptureConfig.h"

#include "CheckedWrite.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <utility>
#include <vector>

namespace {

// One row of the defaults: the keys leading from the document's root to the value, and the value
// used when none is stored. {"gif", "framerate"} with 6 stands for {"gif": {"framerate": 6}}.
struct Setting {
    std::vector<std::string> path;
    json value;
};

std::string base64Utf8(const QString &text)
{
    return text.toUtf8().toBase64().toStdString();
}

QString picturesFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
}

// The settings in the order they are filled in; the savepath default is the Pictures folder.
const std::vector<Setting> &settingTable()
{
    // A new setting needs a row here to get a default and a type check. No path may run through
    // another row's value, since merge would replace that value with an object.
    static const std::vector<Setting> table = {
        {{"savepath"}, ""},
        {{"detectwindow"}, true},
        {{"snip", "selector", "border", "width"}, 2},
        {{"snip", "selector", "border", "color"}, "#409EFF"},
        {{"snip", "selector", "border", "style"}, 4},
        {{"snip", "selector", "mask", "color"}, "#88000000"},
        {{"record", "selector", "border", "width"}, 2},
        {{"record", "selector", "border", "color"}, "#ffff5500"},
        {{"record", "selector", "border", "style"}, 4},
        {{"record", "selector", "mask", "color"}, "#88000000"},
        {{"gif", "selector", "border", "width"}, 2},
        {{"gif", "selector", "border", "color"}, "#ffff00ff"},
        {{"gif", "selector", "border", "style"}, 4},
        {{"gif", "selector", "mask", "color"}, "#88000000"},
        {{"snip", "hotkey"}, "Ctrl+Shift+Alt+S"},
        {{"pin", "hotkey"}, "Ctrl+F8"},
        {{"pin", "visiable", "hotkey"}, "Shift+F8"},
        {{"record", "hotkey"}, "Ctrl+Shift+Alt+V"},
        {{"gif", "hotkey"}, "Ctrl+Shift+Alt+G"},
        {{"record", "framerate"}, 30},
        {{"gif", "framerate"}, 6},
    };
    return table;
}

json defaultValue(const Setting &setting)
{
    // The Pictures folder is looked up at run time and stored encoded, so the table's savepath
    // entry is a placeholder that only supplies the string type.
    if (setting.path.front() == "savepath")
        return base64Utf8(picturesFolder());
    return setting.value;
}

// Whether a stored value can stand where the default stands: readers take numbers as numbers,
// whatever their JSON kind.
bool sameKind(const json &value, const json &def)
{
    // The parser stores a non-negative integer such as 30 as unsigned, while the table's 30 is
    // signed. Comparing type() alone would throw away valid stored numbers.
    if (def.is_number())
        return value.is_number();
    return value.type() == def.type();
}

std::string dotted(const std::vector<std::string> &path)
{
    std::string text;
    for (const std::string &part : path)
        text += (text.empty() ? "" : ".") + part;
    return text;
}

// Fills in every missing setting; a value (or an object on the way to one) of the wrong type
// is replaced by its default, so readers never meet a type they cannot read.
void merge(json &settings)
{
    // settings must already be an object, because operator[] with a string key throws on arrays
    // and plain values. Both callers make sure of that.
    for (const Setting &setting : settingTable()) {
        json *node = &settings;
        for (size_t i = 0; i + 1 < setting.path.size(); ++i) {
            // operator[] inserts a null member for a missing key, so null here means "absent" and
            // is replaced without a warning. For {"snip": 5} the 5 is logged, replaced by an
            // object, and the rows below snip then fill it with defaults.
            json &child = (*node)[setting.path[i]];
            if (!child.is_object()) {
                if (!child.is_null())
                    qWarning() << "[Capturer] setting of a wrong type replaced:" << setting.path[i].c_str();
                child = json::object();
            }
            node = &child;
        }
        json &leaf = (*node)[setting.path.back()];
        const json def = defaultValue(setting);
        if (!leaf.is_null() && !sameKind(leaf, def))
            qWarning() << "[Capturer] setting of a wrong type replaced:" << dotted(setting.path).c_str();
        if (leaf.is_null() || !sameKind(leaf, def))
            leaf = def;
    }
}

} // namespace

CaptureConfig &CaptureConfig::instance()
{
    static CaptureConfig config;
    return config;
}

CaptureConfig::CaptureConfig(QObject *parent)
    : QObject(parent), filename(QStringLiteral("capture_config.json")), settings(json::object())
{
    // This creates the configuration folder only. The settings file goes under the data location,
    // whose folder save creates when it writes.
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
    const QString folder = settingsFolder(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
                                          QCoreApplication::applicationName());
    path = QFileInfo(QDir(folder), filename).absoluteFilePath();
    qInfo().noquote() << "[Capturer] config file path: " + path;
    load();
}

QString CaptureConfig::settingsFolder(const QString &dataLocation, const QString &applicationName)
{
    // With the application name "App", "C:/Data/App/App" gives "C:/Data/App", while
    // "C:/Data/Org/App" stays as it is. cleanPath removes a trailing slash, which would otherwise
    // make fileName() empty and defeat the comparison.
    const QFileInfo data(QDir::cleanPath(dataLocation));
    const QString last = data.fileName();
    const QString parentPath = data.path();
    const QString parent = QFileInfo(parentPath).fileName();
    if (!parent.isEmpty() && last == parent && last == applicationName)
        return parentPath;
    return data.filePath();
}

void CaptureConfig::load()
{
    bool canWrite = true;
    QFile file(path);
    if (file.exists()) {
        QByteArray text;
        if (file.open(QIODevice::ReadOnly))
            text = file.readAll();
        file.close();
        // The last argument turns exceptions off, so broken text gives a discarded value instead
        // of a throw. Valid JSON that is not an object, such as [1, 2], is refused as well,
        // because merge needs an object.
        json parsed = json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
        if (!parsed.is_discarded() && parsed.is_object()) {
            settings = std::move(parsed);
        } else if (!text.trimmed().isEmpty()) {
            // The user's file is kept, never overwritten by the defaults.
            const QString aside = path + QStringLiteral(".unreadable-")
                + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmsszzz"));
            if (QFile::rename(path, aside)) {
                qWarning().noquote() << "[Capturer] config file cannot be read as a JSON object, kept as" << aside;
            } else {
                qWarning().noquote() << "[Capturer] config file cannot be read and not be moved aside:" << path;
                // While the unreadable file still sits at path, saving would destroy it, so
                // changed is not connected to save and later changes last only as long as the
                // process.
                canWrite = false;
            }
        }
    }
    merge(settings);
    // Connecting before the emit below means the completed document is written at start-up too,
    // which creates the file on a first run.
    if (canWrite)
        connect(this, &CaptureConfig::changed, this, &CaptureConfig::save);
    emit changed();
}

json &CaptureConfig::operator[](const std::string &key)
{
    if (settings.is_null())
        settings = json::object();
    // A key that does not exist is added with a null value, so even a lookup can change the
    // document.
    return settings[key];
}

// ref has to be a reference into this object's document. A json held elsewhere would be assigned
// and announced, but never reach the file.
void CaptureConfig::set(json &ref, const QColor &value)
{
    ref = value.name(QColor::HexArgb).toStdString();
    emit changed();
}

void CaptureConfig::set(json &ref, const QKeySequence &value)
{
    ref = value.toString(QKeySequence::PortableText).toStdString();
    emit changed();
}

void CaptureConfig::set(json &ref, int value)
{
    ref = value;
    emit changed();
}

void CaptureConfig::set(json &ref, bool value)
{
    ref = value;
    emit changed();
}

// Callers must pass a QString, not a string literal: a const char* converts to bool more readily
// than to QString and would pick the bool overload.
void CaptureConfig::set(json &ref, const QString &value)
{
    ref = value.toStdString();
    emit changed();
}

QString CaptureConfig::savePath()
{
    json &stored = (*this)["savepath"];
    QString folder;
    if (stored.is_string())
        folder = QString::fromUtf8(QByteArray::fromBase64(QByteArray::fromStdString(stored.get<std::string>())));
    // Reading the path can therefore write the file and make every receiver of changed run. The
    // folder is stored before the emit so that a receiver asking for the path finds it already
    // set.
    if (folder.isEmpty()) {
        folder = picturesFolder();
        stored = base64Utf8(folder);
        emit changed();
    }
    return folder;
}

// Folders go through here and not through set, because savePath decodes what it finds as Base64
// and would turn a plain path into something else.
void CaptureConfig::setSavePath(const QString &folder)
{
    (*this)["savepath"] = base64Utf8(folder);
    emit changed();
}

// A value that is not a string gives an invalid colour, which callers can detect with isValid().
QColor CaptureConfig::toColor(const json &value)
{
    if (!value.is_string())
        return QColor();
    return QColor(QString::fromStdString(value.get<std::string>()));
}

QKeySequence CaptureConfig::toKeySequence(const json &value)
{
    if (!value.is_string())
        return QKeySequence();
    return QKeySequence(QString::fromStdString(value.get<std::string>()));
}

json CaptureConfig::defaults()
{
    // Merging into an empty object uses the same code as loading, so the defaults cannot drift
    // from what a missing file produces. The live settings are not touched.
    json document = json::object();
    merge(document);
    return document;
}

void CaptureConfig::save()
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    if (!QDir().mkpath(folder))
        return;
    QString error;
    // A failed write is logged and leaves the document in memory as it is, so the next changed
    // tries again with everything.
    if (!checked_write::writeFile(path, QByteArray::fromStdString(settings.dump(4)), &error)) {
        qWarning().noquote() << "[Capturer] config file not saved:" << path << error;
        return;
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}
