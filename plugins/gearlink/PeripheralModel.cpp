/*
 * Holds one catalogue record in memory and converts it to and from JSON. Reading goes through
 * textOf, which turns a missing or unsuitable value into empty text, and writing goes through
 * putText, which leaves empty text out, so an absent key and an empty field mean the same in both
 * directions. toOrderedJson builds on toJson and only adds a fixed key order and the layout.
 * Copying comes in two depths: copyFields shares the child pointers, while clone drops them and
 * adds the flags.
 */
#include "PeripheralModel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

namespace {

// Missing keys, null, booleans, arrays and objects all give an empty string, and so does a number
// unless numberAllowed is set.
QString textOf(const QJsonValue& value, bool numberAllowed)
{
    if (value.isString())
        return value.toString();
    // Going through qint64 gives plain digits: 1234567 becomes "1234567", not an exponent form,
    // and a fraction is cut off.
    if (numberAllowed && value.isDouble())
        return QString::number(static_cast<qint64>(value.toDouble()));
    return QString();
}

void putText(QJsonObject& object, const char* key, const QString& value)
{
    if (!value.isEmpty())
        object.insert(QLatin1String(key), value);
}

} // namespace

PeripheralModel::PeripheralModel(QObject* parent) : QObject(parent) {}

void PeripheralModel::setPeripheralId(const QString& value)
{
    if (m_peripheralId != value)
        m_peripheralId = value;
}

void PeripheralModel::setPeripheralName(const QString& value)
{
    if (m_peripheralName != value)
        m_peripheralName = value;
}

// The child list is copied as pointers, so afterwards both records refer to the same children. The
// three flags stay as they were.
void PeripheralModel::copyFields(const PeripheralModel& other)
{
    if (&other == this)
        return;
    setPeripheralId(other.m_peripheralId);
    setPeripheralName(other.m_peripheralName);
    m_peripheralTypeId = other.m_peripheralTypeId;
    m_peripheralTypeName = other.m_peripheralTypeName;
    m_peripheralUpdateTime = other.m_peripheralUpdateTime;
    m_peripheralCLSId = other.m_peripheralCLSId;
    m_peripheralBusinessLibPackageName = other.m_peripheralBusinessLibPackageName;
    m_peripheralBusinessLibVersion = other.m_peripheralBusinessLibVersion;
    m_peripheralBusinessLibName = other.m_peripheralBusinessLibName;
    m_peripheralBusinessLibId = other.m_peripheralBusinessLibId;
    m_peripheralDriver86Name = other.m_peripheralDriver86Name;
    m_peripheralDriver64Name = other.m_peripheralDriver64Name;
    m_peripheralDriverAnyName = other.m_peripheralDriverAnyName;
    m_peripheralIsNeedUpdate = other.m_peripheralIsNeedUpdate;
    m_peripheralInstalledTime = other.m_peripheralInstalledTime;
    m_peripheralChildList = other.m_peripheralChildList;
}

PeripheralModel* PeripheralModel::clone() const
{
    auto* copy = new PeripheralModel;
    copy->copyFields(*this);
    // copyFields has just brought over the child pointers. They are dropped so that the copy does
    // not depend on how long the original's children live.
    copy->m_peripheralChildList.clear();
    copy->m_installed = m_installed;
    copy->m_update = m_update;
    copy->m_checked = m_checked;
    return copy;
}

QJsonObject PeripheralModel::toJson() const
{
    QJsonObject object;
    putText(object, "equId", m_peripheralId);
    putText(object, "equName", m_peripheralName);
    putText(object, "equTypeId", m_peripheralTypeId);
    putText(object, "equType", m_peripheralTypeName);
    // Written as decimal text, because a JSON number is a double and is exact only up to 2^53.
    // readJson accepts both forms.
    if (m_peripheralUpdateTime != 0)
        object.insert(QStringLiteral("lastUpdateTime"), QString::number(m_peripheralUpdateTime));
    putText(object, "comId", m_peripheralBusinessLibId);
    putText(object, "comName", m_peripheralBusinessLibPackageName);
    putText(object, "comVersion", m_peripheralBusinessLibVersion);
    putText(object, "dllName", m_peripheralBusinessLibName);
    putText(object, "clsId", m_peripheralCLSId);
    putText(object, "driver86Name", m_peripheralDriver86Name);
    putText(object, "driver64Name", m_peripheralDriver64Name);
    putText(object, "driverAnyName", m_peripheralDriverAnyName);
    putText(object, "isNeedUpdate", m_peripheralIsNeedUpdate);
    putText(object, "lastInstalledTime", m_peripheralInstalledTime);
    return object;
}

// QJsonObject keeps its keys sorted, not in insertion order, so the text is put together by
// walking the order table. A key that toJson writes but the table lacks would be dropped without
// notice, so a new field has to go into both, and into readJson.
QByteArray PeripheralModel::toOrderedJson(int indent) const
{
    static const char* const order[] = {"equId", "equName", "equTypeId", "equType", "lastUpdateTime",
                                        "comId", "comName", "comVersion", "dllName", "clsId",
                                        "driver86Name", "driver64Name", "driverAnyName", "isNeedUpdate",
                                        "lastInstalledTime"};
    const QJsonObject object = toJson();
    // With indent 4 the keys stand at 8 spaces and the closing brace at 4. The opening brace gets
    // no padding, so the text can follow something already on its line.
    const QByteArray pad(indent + 4, ' ');
    QByteArray text = "{";
    bool first = true;
    for (const char* key : order) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isUndefined())
            continue;
        // Qt's writer escapes the text; the brackets around it go.
        QByteArray escaped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        // For the value A1 the writer gives ["A1"], 6 bytes. Taking 4 from position 1 leaves "A1"
        // with its quotes.
        escaped = escaped.mid(1, escaped.size() - 2);
        text += (first ? "\n" : ",\n") + pad + '"' + key + "\": " + escaped;
        first = false;
    }
    // When no field was written, first is still true and the result is just {}.
    text += first ? "}" : "\n" + QByteArray(indent, ' ') + "}";
    return text;
}

// Every stored field is assigned, so a key missing from the object clears what the record held
// before. Children and flags are not touched.
void PeripheralModel::readJson(const QJsonObject& object)
{
    setPeripheralId(textOf(object.value(QLatin1String("equId")), true));
    setPeripheralName(textOf(object.value(QLatin1String("equName")), false));
    m_peripheralTypeId = textOf(object.value(QLatin1String("equTypeId")), false);
    m_peripheralTypeName = textOf(object.value(QLatin1String("equType")), false);
    // Accepts a number or text. A missing key or text that is no whole number ends as 0, which
    // toJson treats as unset.
    const QJsonValue time = object.value(QLatin1String("lastUpdateTime"));
    m_peripheralUpdateTime = time.isDouble() ? static_cast<qint64>(time.toDouble())
                                             : time.toString().trimmed().toLongLong();
    m_peripheralBusinessLibId = textOf(object.value(QLatin1String("comId")), true);
    m_peripheralBusinessLibPackageName = textOf(object.value(QLatin1String("comName")), false);
    m_peripheralBusinessLibVersion = textOf(object.value(QLatin1String("comVersion")), false);
    m_peripheralBusinessLibName = textOf(object.value(QLatin1String("dllName")), false);
    m_peripheralCLSId = textOf(object.value(QLatin1String("clsId")), false);
    m_peripheralDriver86Name = textOf(object.value(QLatin1String("driver86Name")), false);
    m_peripheralDriver64Name = textOf(object.value(QLatin1String("driver64Name")), false);
    m_peripheralDriverAnyName = textOf(object.value(QLatin1String("driverAnyName")), false);
    m_peripheralIsNeedUpdate = textOf(object.value(QLatin1String("isNeedUpdate")), false);
    m_peripheralInstalledTime = textOf(object.value(QLatin1String("lastInstalledTime")), false);
}
