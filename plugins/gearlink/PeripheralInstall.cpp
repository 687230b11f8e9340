/*
 * Takes one device through library download, unpacking, driver download and installer start as a
 * single chain of nested calls. installPeripheral starts it; both downloads hand their result to
 * installPeripheralDriver, which tells them apart by bit 1 of m_status, and the library half leads
 * on to the driver half by itself. notifyFinish collects the outcome of the steps in m_status and
 * m_ok, which nothing here resets, so an object serves one device. m_digest belongs to the latest
 * download and must be checked before the next one starts.
 */
#include "PeripheralInstall.h"

#include "DeviceManage.h"
#include "DevicePaths.h"
#include "DownloadProgress.h"
#include "FsFileUtils.h"
#include "PeripheralModel.h"
#include "ServiceAddress.h"
#include "file_utils.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QUrlQuery>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

namespace {

constexpr int kDownloadAttempts = 3;

QString today() { return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")); }

QString withQuery(const QString& base, const QList<QPair<QString, QString>>& items)
{
    QUrlQuery query;
    // Encoded beforehand so that characters QUrlQuery would leave alone survive as data: the value
    // A+1 goes out as A%2B1, since a bare plus is commonly read as a space.
    for (const auto& item : items)
        query.addQueryItem(item.first, QString::fromLatin1(QUrl::toPercentEncoding(item.second)));
    return base + QLatin1Char('?') + query.toString(QUrl::FullyEncoded);
}

} // namespace

PeripheralInstall::PeripheralInstall(QObject* parent) : QObject(parent) {}

PeripheralInstall::~PeripheralInstall() = default;

QString PeripheralInstall::libraryAddress(const PeripheralModel& model)
{
    return withQuery(DeviceManage::serviceUrl()
                         + QStringLiteral("/korvantaMg/equipmentManageRestService/getEquipmentFileForKorvanta"),
                     {{QStringLiteral("equId"), model.peripheralId()},
                      {QStringLiteral("comId"), model.peripheralBusinessLibId()}});
}

// downloadDriver chooses digits: 2 goes with peripheralDriverAnyName, 1 with
// peripheralDriver64Name and 0 with peripheralDriver86Name.
QString PeripheralInstall::driverAddress(const PeripheralModel& model, int digits)
{
    return withQuery(DeviceManage::serviceUrl()
                         + QStringLiteral("/korvantaMg/equipmentManageRestService/getEquipmentDriverForKorvanta"),
                     {{QStringLiteral("equId"), model.peripheralId()},
                      {QStringLiteral("driverDigits"), QString::number(digits)}});
}

// Blocks until the whole chain has run. With a model given, progress must not be null, because the
// download steps use it unchecked. A null model leaves status 64 and returns false.
bool PeripheralInstall::installPeripheral(PeripheralModel* model, DownloadProgress* progress)
{
    qInfo() << "PeripheralInstall::installPeripheral";
    m_progress = progress;
    if (!model) {
        notifyFinish(-1, 64, QStringLiteral("Model is null"));
        return false;
    }
    m_model = model;
    downloadBussnessLib();
    // The registry records the installation once every step has succeeded, so a device whose
    // driver failed is not shown as installed and keeps its update mark.
    if (m_ok && model->isInstalled())
        emit modifyPeripheralData(model);
    return m_ok;
}

// Sets the step's bit on failure as well as on success, so m_status tells which steps were reached
// and m_ok whether they went well. A device that needs no driver ends at 1 + 2 + 4 + 8 = 15, the
// same as one whose driver was started.
void PeripheralInstall::notifyFinish(int code, int bit, const QString& text)
{
    m_status |= bit;
    if (code != 0) {
        // A failed step is shown and makes the device's installation fail.
        m_ok = false;
        qWarning() << "PeripheralInstall::notifyFinish" << code << bit << text;
        if (m_progress)
            m_progress->downloadStatus(text);
    }
    if ((m_status & 0xff) && (m_status & 0x1fe) && (m_status & 0x3fc) && (m_status & 0x7f8))
        qInfo() << "complete notifyFinish end";
}

// Waits for the transfer in a local event loop while the slots of m_progress handle the data. The
// digest is emptied first and filled only on success, so a package is never compared with the
// digest of an earlier one.
int PeripheralInstall::download(const QString& url, const QString& filePath)
{
    m_digest.clear();
    if (!service_address::isAllowed(url)) {
        // A file address would copy a local file in as a package, and plain http beyond loopback
        // lets the network choose it.
        qWarning() << "PeripheralInstall: refused a package address that is neither https nor loopback";
        return -1;
    }
    if (!m_network)
        m_network.reset(new QNetworkAccessManager);
    int code = -1;
    for (int attempt = 1; attempt <= kDownloadAttempts; ++attempt) {
        if (QThread::currentThread()->isInterruptionRequested())
            return -1;
        QNetworkRequest request{QUrl(url)};
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        QNetworkReply* reply = m_network->get(request);
        QByteArray digest;
        // Read before the receiver lets the reply go.
        connect(reply, &QNetworkReply::finished, reply, [reply, &digest] { digest = reply->rawHeader(kDigestHeader); });
        m_progress->setReply(reply);
        m_progress->setFilePath(filePath);
        connect(reply, &QNetworkReply::finished, m_progress, &DownloadProgress::downloadFinished);
        connect(reply, &QNetworkReply::downloadProgress, m_progress, &DownloadProgress::downloadProgress);
        connect(reply, &QNetworkReply::readyRead, m_progress, &DownloadProgress::downloadRead);
        connect(reply, &QNetworkReply::errorOccurred, m_progress, &DownloadProgress::downloadError);
        QEventLoop loop;
        // Connected last: slots on one thread run in connection order, so the digest has been read
        // and downloadFinished has run before the wait ends. The isFinished() test avoids waiting
        // for a signal that was already sent.
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec();
        const QNetworkReply::NetworkError error = reply->error();
        if (error == QNetworkReply::NoError && m_progress->lastAttemptSucceeded()) {
            m_digest = digest.trimmed().toLower();
            return 0;
        }
        code = error != QNetworkReply::NoError ? int(error) : -1;
        // Client errors will not change on a new attempt.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A 404 ends the loop after one attempt, while a 503 is tried up to three times. Without
        // an HTTP answer toInt() gives 0, so that case is retried as well.
        if (status >= 400 && status < 500)
            break;
    }
    return code;
}

// Hashes the file as stored on disk, not the bytes as they arrived. toHex() yields lower-case
// digits, which is why download() trims and lowers the header value; a missing digest, an
// unreadable file and a mismatch all give false.
bool PeripheralInstall::verified(const QString& filePath) const
{
    if (m_digest.isEmpty()) {
        qWarning() << "PeripheralInstall: no digest came with" << QFileInfo(filePath).fileName() << "- not used";
        return false;
    }
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return false;
    const bool match = hash.result().toHex() == m_digest;
    if (!match)
        qWarning() << "PeripheralInstall: digest mismatch for" << QFileInfo(filePath).fileName() << "- not used";
    return match;
}

void PeripheralInstall::downloadBussnessLib()
{
    qInfo() << "PeripheralInstall::downloadBussnessLib";
    const QString package = m_model->peripheralBusinessLibPackageName();
    const QString path = device_paths::isPlainPart(package)
                             ? device_paths::inside(device_paths::downloadFolder(), package)
                             : QString();
    if (path.isEmpty()) {
        notifyFinish(-1, 1, QStringLiteral("download fail"));
        return;
    }
    if (file_utils::isFileExist(path))
        file_utils::removeFile(path);
    if (file_utils::isFileExist(path)) {
        // Kept from before, without a digest from the service: it fails the check below.
        m_digest.clear();
        m_progress->downloadProgress(100, 100);
        emit m_progress->OnDownloadFinished(path, true);
        installPeripheralDriver(path, m_model, 0);
        return;
    }
    const QString url = libraryAddress(*m_model);
    qInfo() << "PeripheralInstall::downloadBussnessLib" << QUrl(url).path();
    installPeripheralDriver(path, m_model, download(url, path));
}

// The first non-empty name wins, in the order any, 64, 86, and just one driver is fetched. With no
// name at all both driver bits are recorded as done, so the device can still succeed.
void PeripheralInstall::downloadDriver()
{
    qInfo() << "PeripheralInstall::downloadDriver";
    QString driver;
    int digits = 0;
    if (!m_model->peripheralDriverAnyName().isEmpty()) {
        driver = m_model->peripheralDriverAnyName();
        digits = 2;
    } else if (!m_model->peripheralDriver64Name().isEmpty()) {
        // This is a 64-bit program.
        driver = m_model->peripheralDriver64Name();
        digits = 1;
    } else if (!m_model->peripheralDriver86Name().isEmpty()) {
        driver = m_model->peripheralDriver86Name();
        digits = 0;
    }
    if (driver.isEmpty()) {
        notifyFinish(0, 4, QStringLiteral("not nead download"));
        notifyFinish(0, 8, QStringLiteral("not nead install"));
        return;
    }
    const QString path = device_paths::isPlainPart(driver)
                             ? device_paths::inside(device_paths::downloadFolder(), driver)
                             : QString();
    if (path.isEmpty()) {
        notifyFinish(-1, 4, QStringLiteral("download fail"));
        return;
    }
    if (file_utils::isFileExist(path) && m_model->isUpdate())
        file_utils::removeFile(path);
    // Also over a copy already on disk: the new one replaces it only once it is complete.
    installPeripheralDriver(path, m_model, download(driverAddress(*m_model, digits), path));
}

// Receives both download results. The first call finds bit 1 unset and handles the library; that
// leads through installPeripheralBussnessLib and downloadDriver back into this method, where the
// driver half now runs. Bit 1 must therefore be set before unpacking, or the driver would be
// treated as a library archive.
void PeripheralInstall::installPeripheralDriver(const QString& filePath, QObject* tag, int code)
{
    auto* model = qobject_cast<PeripheralModel*>(tag);
    if (!model)
        return;
    if (!(m_status & 1)) {
        if (code != 0) {
            notifyFinish(code, 1, QStringLiteral("download fail"));
            return;
        }
        notifyFinish(0, 1, QStringLiteral("download success"));
        if (!file_utils::isFileExist(filePath)) {
            installPeripheralBussnessLib(QString(), model);
            return;
        }
        if (!verified(filePath)) {
            // An unverified package is kept but neither unpacked nor followed by its driver.
            notifyFinish(-1, 2, QStringLiteral("install fail"));
            return;
        }
        const QString devices = device_paths::devicesFolder();
        bool unpacked = false;
        const QStringList files = extractInside(filePath, devices, &unpacked);
        // An archive holding just folders yields no files and counts as failed. setInstalled(true)
        // comes before the next step, which writes the installation date only for an installed
        // model.
        if (unpacked && !files.isEmpty()) {
            model->setInstalled(true);
            installPeripheralBussnessLib(files.first(), model);
        } else {
            installPeripheralBussnessLib(QString(), model);
        }
        return;
    }
    if (m_status & 4)
        return;
    if (code != 0) {
        notifyFinish(code, 4, QStringLiteral("download fail"));
        return;
    }
    if (!verified(filePath)) {
        notifyFinish(-1, 4, QStringLiteral("download fail"));
        return;
    }
    notifyFinish(0, 4, QStringLiteral("download success"));
    qInfo() << "PeripheralInstall::installPeripheralDriver" << filePath;
    if (file_utils::isFileExist(filePath)) {
        // The verified installer is started as a program of its own.
        QFile::setPermissions(filePath, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The signal hands the installer over and no result comes back to this object, so bit 8
        // means started rather than completed.
        emit OnExecutable(filePath);
        model->setInstalled(true);
    }
    if (model->isInstalled())
        model->setPeripheralInstalledTime(today());
    notifyFinish(0, 8, QStringLiteral("install success"));
}

// An empty path reports a failed library, yet the driver is still attempted; m_ok stays false, so
// installPeripheral returns false even when the driver works.
void PeripheralInstall::installPeripheralBussnessLib(const QString& path, PeripheralModel* model)
{
    if (!model || path.isEmpty()) {
        notifyFinish(-1, 2, QStringLiteral("install fail"));
        downloadDriver();
        return;
    }
    qInfo() << "PeripheralInstall::installPeripheralBussnessLib" << path;
    // The first unpacked file fixes the folder: with devices/reader/a.dll a script is looked for
    // in devices/reader, so the order of the archive's entries matters.
    const QString folder = QFileInfo(path).absolutePath();
    const QString kind = model->peripheralCLSId();
    if (kind == QLatin1String("7777")) {
        // Only the first of the comma-separated names counts: "run.bat,x.dll" gives run.bat, while
        // "x.dll,run.bat" starts nothing.
        const QString first = model->peripheralBusinessLibName().split(QLatin1Char(',')).value(0);
        if (first.contains(QLatin1String(".bat"))) {
            const QString script = device_paths::isPlainPart(first) ? device_paths::inside(folder, first) : QString();
            if (!script.isEmpty())
                emit OnExecutable(script);
        }
    } else if (kind == QLatin1String("8888") || kind == QLatin1String("9999")) {
        const QString programFolder = QFileInfo(file_utils::getAppFilePath(QString(), QFileInfo(path).fileName())).absolutePath();
        file_utils::copyFileToPath(path, programFolder, true);
    }
    model->setPeripheralUpdateTime(QDateTime::currentSecsSinceEpoch());
    if (model->isInstalled())
        model->setPeripheralInstalledTime(today());
    notifyFinish(0, 2, QStringLiteral("install success"));
    downloadDriver();
}

// Works in two passes, first mapping the entries to targets and then writing. A failure in the
// second pass returns the files finished so far with ok false and leaves them on disk; folders are
// created but not listed.
QStringList PeripheralInstall::extractInside(const QString& archive, const QString& folder, bool* ok)
{
    *ok = false;
    QStringList files;
    QuaZip zip(archive);
    if (!zip.open(QuaZip::mdUnzip))
        return files;
    // Every entry is checked before anything is written.
    QList<QPair<QString, QString>> entries; // name in the archive, target path
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        const QString name = zip.getCurrentFileName();
        QString relative = name;
        // The trailing slash is dropped only for the path check; the list keeps the original name,
        // because the slash marks a folder later and setCurrentFile looks the entry up by that
        // name.
        while (relative.endsWith(QLatin1Char('/')))
            relative.chop(1);
        const QString target = device_paths::inside(folder, relative);
        if (target.isEmpty()) {
            qWarning() << "PeripheralInstall: archive entry leads outside its folder, package refused";
            return QStringList();
        }
        entries.append({name, target});
    }
    for (const auto& entry : entries) {
        if (entry.first.endsWith(QLatin1Char('/'))) {
            QDir().mkpath(entry.second);
            continue;
        }
        if (!zip.setCurrentFile(entry.first))
            return files;
        QuaZipFile in(&zip);
        if (!in.open(QIODevice::ReadOnly))
            return files;
        QuaZipFileInfo64 info;
        in.getFileInfo(&info);
        QDir().mkpath(QFileInfo(entry.second).absolutePath());
        // Checked again now that the folders exist: a link made by an earlier entry could lead out.
        if (device_paths::inside(folder, QDir(folder).relativeFilePath(entry.second)).isEmpty())
            return files;
        QFile out(entry.second);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return files;
        while (!in.atEnd()) {
            const QByteArray block = in.read(1 << 16);
            if (block.isEmpty() && in.getZipError() != UNZ_OK)
                return files;
            if (out.write(block) != block.size())
                return files;
        }
        in.close();
        // A checksum mismatch is reported when the entry is closed, so the error is read again
        // here, before the file is listed as unpacked.
        if (in.getZipError() != UNZ_OK)
            return files;
        const QFile::Permissions mode = info.getPermissions();
        out.close();
        // Rights for group and others are dropped: a stored 0755 becomes 0700. An entry without
        // stored rights keeps what the system gave the new file.
        if (mode != QFile::Permissions())
            QFile::setPermissions(entry.second, mode & (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                        | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser));
        files.append(entry.second);
    }
    *ok = true;
    return files;
}
