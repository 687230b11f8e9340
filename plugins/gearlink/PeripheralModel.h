#pragma once
// One device record of the equipment catalogue, with the records grouped under it and three flags
// that are not stored (installed, update, checked).
//
// Threads: created by the registry's refresh on its thread and handed to the plugin's thread with
// the rest of its generation; used on one thread at a time.

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

class PeripheralModel : public QObject {
    Q_OBJECT
public:
    explicit PeripheralModel(QObject* parent = nullptr);

    QString peripheralId() const { return m_peripheralId; }
    QString peripheralName() const { return m_peripheralName; }
    QString peripheralTypeId() const { return m_peripheralTypeId; }
    QString peripheralTypeName() const { return m_peripheralTypeName; }
    qint64 peripheralUpdateTime() const { return m_peripheralUpdateTime; }
    QString peripheralCLSId() const { return m_peripheralCLSId; }
    QString peripheralBusinessLibPackageName() const { return m_peripheralBusinessLibPackageName; }
    QString peripheralBusinessLibVersion() const { return m_peripheralBusinessLibVersion; }
    QString peripheralBusinessLibName() const { return m_peripheralBusinessLibName; }
    QString peripheralBusinessLibId() const { return m_peripheralBusinessLibId; }
    QString peripheralDriver86Name() const { return m_peripheralDriver86Name; }
    QString peripheralDriver64Name() const { return m_peripheralDriver64Name; }
    QString peripheralDriverAnyName() const { return m_peripheralDriverAnyName; }
    QString peripheralIsNeedUpdate() const { return m_peripheralIsNeedUpdate; }
    QString peripheralInstalledTime() const { return m_peripheralInstalledTime; }
    QList<PeripheralModel*> peripheralChildList() const { return m_peripheralChildList; }

    bool isInstalled() const { return m_installed; }
    void setInstalled(bool installed) { m_installed = installed; }
    bool isUpdate() const { return m_update; }
    void setUpdate(bool update) { m_update = update; }
    bool isChecked() const { return m_checked; }
    void setChecked(bool checked) { m_checked = checked; }

    // Copies every stored field and the child list (not the flags).
    void copyFields(const PeripheralModel& other);
    // A parentless copy with the stored fields and the flags, without children.
    PeripheralModel* clone() const;

    // The stored form: keys in the file's order, empty values (and an update time of 0) left out.
    QJsonObject toJson() const;
    // The same as indented JSON text with the keys in the file's order, each line after the first
    // indented by indent spaces.
    QByteArray toOrderedJson(int indent) const;
    // Fills the stored fields from a catalogue or file object (numbers allowed where the service
    // sends them).
    void readJson(const QJsonObject& object);

public slots:
    void setPeripheralId(const QString& value);
    void setPeripheralName(const QString& value);
    void setPeripheralTypeId(const QString& value) { m_peripheralTypeId = value; }
    void setPeripheralTypeName(const QString& value) { m_peripheralTypeName = value; }
    void setPeripheralUpdateTime(qint64 value) { m_peripheralUpdateTime = value; }
    void setPeripheralCLSId(const QString& value) { m_peripheralCLSId = value; }
    void setPeripheralBusinessLibPackageName(const QString& value) { m_peripheralBusinessLibPackageName = value; }
    void setPeripheralBusinessLibVersion(const QString& value) { m_peripheralBusinessLibVersion = value; }
    void setPeripheralBusinessLibName(const QString& value) { m_peripheralBusinessLibName = value; }
    void setPeripheralBusinessLibId(const QString& value) { m_peripheralBusinessLibId = value; }
    void setPeripheralDriver86Name(const QString& value) { m_peripheralDriver86Name = value; }
    void setPeripheralDriver64Name(const QString& value) { m_peripheralDriver64Name = value; }
    void setPeripheralDriverAnyName(const QString& value) { m_peripheralDriverAnyName = value; }
    void setPeripheralIsNeedUpdate(const QString& value) { m_peripheralIsNeedUpdate = value; }
    void setPeripheralInstalledTime(const QString& value) { m_peripheralInstalledTime = value; }
    void setPeripheralChildList(const QList<PeripheralModel*>& value) { m_peripheralChildList = value; }

private:
    QString m_peripheralId;
    QString m_peripheralName;
    QString m_peripheralTypeId;
    QString m_peripheralTypeName;
    qint64 m_peripheralUpdateTime = 0;
    QString m_peripheralCLSId;
    QString m_peripheralBusinessLibPackageName;
    QString m_peripheralBusinessLibVersion;
    QString m_peripheralBusinessLibName;
    QString m_peripheralBusinessLibId;
    QString m_peripheralDriver86Name;
    QString m_peripheralDriver64Name;
    QString m_peripheralDriverAnyName;
    QString m_peripheralIsNeedUpdate;
    QString m_peripheralInstalledTime;
    QList<PeripheralModel*> m_peripheralChildList;

    bool m_installed = false;
    bool m_update = false;
    bool m_checked = false;
};
