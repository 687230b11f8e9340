/*
 * Answers questions about the computer from the live system, except for the identifier, which is
 * kept in a file. The network answers come in two steps: Qt's interface list is copied into plain
 * InterfaceInfo records, then a filter that touches no system state picks from them. The
 * identifier is sought in the machine-wide file, then created there, then sought in the per-user
 * file and last created there. The two path overrides are the only shared state, and a read-write
 * lock guards them.
 */
#include "system_utils.h"

#include "paths.h"
#include "statics.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QReadWriteLock>
#include <QSaveFile>
#include <QSysInfo>
#include <QUuid>

namespace system_utils {

namespace {

QReadWriteLock g_pathLock;
QString g_machinePathOverride;
QString g_userPathOverride;

// Machine-wide, written by an administrator (the installer) or on first use by root.
const char kMachineUuidPath[] = "/var/lib/korvanta/kvappuuid";

// Presence is reported apart from the text, because an empty return can also come from a file that
// cannot be opened or holds nothing. The text is returned as stored, neither trimmed nor checked.
QString readUuidFile(const QString& path, bool* exists)
{
    *exists = QFileInfo(path).isFile();
    if (!*exists)
        return QString();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// Stores a fresh identifier at path; "" when the file cannot be created.
QString createUuidFile(const QString& path)
{
    // The result can be ignored: if the folder is still missing, the open below fails and the
    // caller gets "".
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file and renames it on commit, so a reader never meets a
    // half-written identifier. A failed write also makes commit fail, which is why write's own
    // result is not looked at.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    const QString uuid = QUuid::createUuid().toString(QUuid::Id128);
    file.write(uuid.toUtf8());
    if (!file.commit())
        return QString();
    // Mode 0644: other accounts must be able to read an identifier that one account created.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                    | QFileDevice::ReadOther);
    return uuid;
}

} // namespace

QString GetIP()
{
    return detail::joinIPv4(detail::systemInterfaces());
}

QString GetMac(bool md5)
{
    const QString mac = detail::firstMac(detail::systemInterfaces());
    if (!md5)
        return mac;
    // The hash covers the text with its colons and letter case, so any change of notation would
    // change the result.
    return QString::fromLatin1(QCryptographicHash::hash(mac.toLocal8Bit(), QCryptographicHash::Md5).toHex());
}

QString GetWindowsUuid()
{
    const QString machinePath = machineUuidFilePath();
    bool exists = false;
    const QString machine = readUuidFile(machinePath, &exists);
    // Presence decides here, not content: an existing file ends the search, and no second
    // identifier is made beside it.
    if (exists)
        return machine;
    qDebug() << "system_utils::GetWindowsUuid" << "The file is not exist!";
    const QString created = createUuidFile(machinePath);
    if (!created.isEmpty())
        return created;
    // Without the rights to create the machine-wide file, a per-user identifier keeps the answer
    // stable from one run to the next.
    const QString userPath = userUuidFilePath();
    const QString user = readUuidFile(userPath, &exists);
    if (exists)
        return user;
    return createUuidFile(userPath);
}

bool Is64BitSystem()
{
    // Asks for the processor the program runs on, not the one it was built for, so a 32-bit build
    // can still get "x86_64".
    const QString arch = QSysInfo::currentCpuArchitecture();
    return arch == QLatin1String("x86_64") || arch == QLatin1String("ia64") || arch == QLatin1String("arm64");
}

QString machineUuidFilePath()
{
    QReadLocker lock(&g_pathLock);
    return g_machinePathOverride.isEmpty() ? QString::fromLatin1(kMachineUuidPath) : g_machinePathOverride;
}

QString userUuidFilePath()
{
    {
        // The inner block gives the lock back before the default path is worked out, so a waiting
        // writer is not held up by that call.
        QReadLocker lock(&g_pathLock);
        if (!g_userPathOverride.isEmpty())
            return g_userPathOverride;
    }
    return QString::fromStdString(GetAppDataPathByName(kProductName.toStdString())) + QStringLiteral("/kvappuuid");
}

void setUuidFilePathsForTesting(const QString& machinePath, const QString& userPath)
{
    QWriteLocker lock(&g_pathLock);
    g_machinePathOverride = machinePath;
    g_userPathOverride = userPath;
}

namespace detail {

QList<InterfaceInfo> systemInterfaces()
{
    QList<InterfaceInfo> result;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& iface : interfaces) {
        InterfaceInfo info;
        const auto flags = iface.flags();
        info.valid = iface.isValid();
        info.up = flags.testFlag(QNetworkInterface::IsUp);
        info.running = flags.testFlag(QNetworkInterface::IsRunning);
        info.canBroadcast = flags.testFlag(QNetworkInterface::CanBroadcast);
        info.canMulticast = flags.testFlag(QNetworkInterface::CanMulticast);
        info.loopBack = flags.testFlag(QNetworkInterface::IsLoopBack);
        info.isVirtual = iface.type() == QNetworkInterface::Virtual;
        info.hardwareAddress = iface.hardwareAddress();
        const QList<QNetworkAddressEntry> entries = iface.addressEntries();
        for (const QNetworkAddressEntry& entry : entries)
            info.addresses.append(entry.ip().toString());
        result.append(info);
    }
    return result;
}

QString joinIPv4(const QList<InterfaceInfo>& interfaces)
{
    QStringList addresses;
    for (const InterfaceInfo& iface : interfaces) {
        if (!iface.up)
            continue;
        for (const QString& text : iface.addresses) {
            // Text that is IPv6 or no address at all yields another protocol and is skipped.
            const QHostAddress address(text);
            if (address.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            const QString dotted = address.toString();
            if (dotted == QLatin1String("0.0.0.0") || dotted == QLatin1String("127.0.0.1"))
                continue;
            addresses.append(dotted);
        }
    }
    return addresses.isEmpty() ? QStringLiteral("127.0.0.1") : addresses.join(QLatin1Char(';'));
}

QString firstMac(const QList<InterfaceInfo>& interfaces)
{
    for (const InterfaceInfo& iface : interfaces) {
        // The first match in list order wins, so the answer can change when a card is added or
        // stops running.
        if (iface.valid && iface.up && iface.running && iface.canBroadcast && iface.canMulticast && !iface.loopBack
            && !iface.isVirtual && !iface.hardwareAddress.isEmpty())
            return iface.hardwareAddress;
    }
    return QString();
}

} // namespace detail

} // namespace system_utils
