#include "SysInfo.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStorageInfo>
#include <QWebEngineProfile>

namespace {

QByteArray readSmallFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    // procfs files report size 0: read until the end.
    return file.read(1 << 20);
}

} // namespace

SysInfo::~SysInfo() = default;

QString SysInfo::productName() const
{
    return QString::fromUtf8(readSmallFile(QStringLiteral("/sys/class/dmi/id/product_name"))).trimmed();
}

QString SysInfo::cpuName() const
{
    return cpuNameFromCpuInfo(readSmallFile(QStringLiteral("/proc/cpuinfo")));
}

SysInfo::Space SysInfo::memory() const
{
    return memoryFromMemInfo(readSmallFile(QStringLiteral("/proc/meminfo")));
}

SysInfo::Space SysInfo::disks() const
{
    Space sum;
    QSet<QByteArray> seen;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        // Block devices only: tmpfs, proc, overlays and the like are not disks. Bind mounts and
        // sub-volumes of one device show the same device, so each is counted once.
        if (!volume.isValid() || !volume.isReady() || !volume.device().startsWith("/dev/"))
            continue;
        if (volume.fileSystemType() == "squashfs" || seen.contains(volume.device()))
            continue;
        seen.insert(volume.device());
        sum.available += volume.bytesAvailable();
        sum.total += volume.bytesTotal();
    }
    if (seen.isEmpty()) {
        // A container sees no block device: its root file system stands for the disk.
        const QStorageInfo root = QStorageInfo::root();
        if (root.isValid() && root.isReady()) {
            sum.available = root.bytesAvailable();
            sum.total = root.bytesTotal();
        }
    }
    return sum;
}

QString SysInfo::engineVersion() const
{
    // An off-the-record profile: asking leaves nothing on disk and changes no profile in use.
    const QWebEngineProfile probe;
    return chromiumVersionFromUserAgent(probe.httpUserAgent());
}

std::shared_ptr<const SysInfo> SysInfo::system()
{
    static const std::shared_ptr<const SysInfo> machine = std::make_shared<SysInfo>();
    return machine;
}

QString SysInfo::cpuNameFromCpuInfo(const QByteArray& cpuinfo)
{
    // x86 says "model name"; other processors name the chip under other keys.
    for (const char* key : {"model name", "Model", "cpu model", "Processor", "cpu"}) {
        for (const QByteArray& line : cpuinfo.split('\n')) {
            const int colon = line.indexOf(':');
            if (colon < 0 || line.left(colon).trimmed() != key)
                continue;
            const QString value = QString::fromUtf8(line.mid(colon + 1)).simplified();
            if (!value.isEmpty())
                return value;
        }
    }
    return QString();
}

SysInfo::Space SysInfo::memoryFromMemInfo(const QByteArray& meminfo)
{
    Space space;
    for (const QByteArray& line : meminfo.split('\n')) {
        const int colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray key = line.left(colon).trimmed();
        QByteArray value = line.mid(colon + 1).trimmed();
        const bool kiB = value.endsWith(" kB");
        if (kiB)
            value.chop(3);
        bool ok = false;
        const qint64 number = value.trimmed().toLongLong(&ok);
        if (!ok)
            continue;
        const qint64 bytes = kiB ? number * 1024 : number;
        if (key == "MemTotal")
            space.total = bytes;
        else if (key == "MemAvailable")
            space.available = bytes;
    }
    return space;
}

QString SysInfo::chromiumVersionFromUserAgent(const QString& userAgent)
{
    static const QRegularExpression chrome(QStringLiteral("Chrome/([0-9][0-9.]*)"));
    return chrome.match(userAgent).captured(1);
}
