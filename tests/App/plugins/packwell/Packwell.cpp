/*
 * Answers its three package calls at once with 0 and does their work on worker threads, whose
 * results go out later as numbered notifications through the delegate. A worker holds workMutex_
 * for its whole job, so jobs never overlap and manifest_ needs no other lock. LoadConfig fills
 * manifest_, and Install and Unload look their packages up in it; until a manifest has loaded,
 * each code they are given ends in a failure notification. Uninit waits for the workers before it
 * drops the delegate they notify through.
 */
#include "Packwell.h"

#include "HttpEngine.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QThread>

namespace {
// The function name the notifications travel under; the browser takes them whatever the name.
const QString kNotifyName = QStringLiteral("packwell-notify");

// Gives 64 lower-case hex digits, which is why Install lowers the manifest's "sha256" before
// comparing. A missing "sha256" becomes an empty text and matches no file.
QByteArray digestOf(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}
} // namespace

// A std::thread destroyed while still joinable ends the program, so the list is emptied here too.
// After Uninit it is normally empty already and this does nothing.
Packwell::~Packwell()
{
    JoinWorkers();
}

void Packwell::Init(plugin::PluginDelegate* delegate)
{
    delegate_ = delegate;
}

void Packwell::Uninit()
{
    // Joined first, because a running job still reads delegate_ in Notify.
    JoinWorkers();
    delegate_ = nullptr;
}

void Packwell::JoinWorkers()
{
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(listMutex_);
        // Takes the threads out under the lock and joins them outside it, so a long job does not
        // keep listMutex_ from Run.
        workers.swap(workers_);
    }
    for (std::thread& t : workers)
        t.join();
}

// Finished threads stay in workers_ until JoinWorkers collects them. listMutex_ guards only that
// list, while workMutex_ is taken inside the new thread, so the caller does not wait for earlier
// jobs.
void Packwell::Run(std::function<void()> work)
{
    std::lock_guard<std::mutex> lock(listMutex_);
    workers_.emplace_back([this, work] {
        std::lock_guard<std::mutex> order(workMutex_);
        work();
    });
}

void Packwell::Notify(int code, const QJsonValue& data)
{
    if (!delegate_)
        return;
    QJsonObject message{{QStringLiteral("code"), code}};
    // A default QJsonValue is null, not undefined, so the codes sent with one carry "data":null;
    // only an undefined value leaves the key out.
    if (!data.isUndefined())
        message.insert(QStringLiteral("data"), data);
    delegate_->SendProcessMessage(kNotifyName,
                                  {QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact))});
}

QString Packwell::StorePath(const QJsonObject& package)
{
    const QString name = package.value(QLatin1String("file")).toString();
    const QDir store(qEnvironmentVariable("KV_PACKWELL_STORE"));
    // A plain name such as "a.bin" passes; "sub/a.bin", ".." and an empty name give an empty path,
    // which callers treat as a failure.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String("..") || name == QLatin1String("."))
        return QString();
    return store.filePath(name);
}

// The first package with this code wins. An unknown code gives an empty object, whose marks read
// as false and whose store path is empty.
QJsonObject Packwell::Package(const QString& rbcode) const
{
    for (const QJsonValue& v : manifest_.value(QLatin1String("files")).toArray()) {
        if (v.toObject().value(QLatin1String("rbcode")).toString() == rbcode)
            return v.toObject();
    }
    return QJsonObject();
}

// The manifest's packages as the browser reads them, installed when their file is in the store.
QJsonObject Packwell::Config() const
{
    QJsonObject config;
    if (manifest_.contains(QLatin1String("supportnum")))
        config.insert(QStringLiteral("supportnum"), manifest_.value(QLatin1String("supportnum")));
    // Without "files" in the manifest the key is left out here as well, which differs from an
    // empty list.
    if (!manifest_.contains(QLatin1String("files")))
        return config;
    QJsonArray files;
    for (const QJsonValue& v : manifest_.value(QLatin1String("files")).toArray()) {
        QJsonObject package = v.toObject();
        const QString path = StorePath(package);
        // An "isinstall" written in the manifest wins over what the store holds.
        if (!package.contains(QLatin1String("isinstall")))
            package.insert(QStringLiteral("isinstall"), !path.isEmpty() && QFileInfo::exists(path));
        files.append(package);
    }
    config.insert(QStringLiteral("files"), files);
    return config;
}

void Packwell::LoadConfig()
{
    const QByteArray body = HttpEngine::Get(qEnvironmentVariable("KV_PACKWELL_MANIFEST"), QByteArray(), false);
    const HttpEngine::Outcome outcome = HttpEngine::LastOutcome();
    if (!outcome.ok) {
        // Status 0 means no HTTP answer came, reported as 9; an answer such as 404 is reported as
        // 2, like a body that is not a JSON object. Either way the previous manifest stays.
        Notify(outcome.httpStatus == 0 ? 9 : 2, QJsonValue());
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject()) {
        Notify(2, QJsonValue());
        return;
    }
    // Stored before "silent" is looked at, so a silent manifest still serves later installs and
    // unloads.
    manifest_ = document.object();
    if (manifest_.value(QLatin1String("silent")).toBool())
        return;
    const int lateMs = manifest_.value(QLatin1String("lateMs")).toInt();
    if (lateMs > 0)
        QThread::msleep(static_cast<unsigned long>(lateMs));
    Notify(1, Config());
    QStringList forced;
    for (const QJsonValue& v : manifest_.value(QLatin1String("files")).toArray()) {
        if (v.toObject().value(QLatin1String("force")).toBool())
            forced << v.toObject().value(QLatin1String("rbcode")).toString();
    }
    if (!forced.isEmpty()) {
        // Codes "a" and "b" go out as "a&b". Install is then called directly, so it runs in this
        // job's turn under the lock already held.
        Notify(13, forced.join(QLatin1Char('&')));
        Install(forced);
    }
}

void Packwell::Install(const QStringList& rbcodes)
{
    for (const QString& rbcode : rbcodes) {
        const QJsonObject package = Package(rbcode);
        // A warning does not stop the install, whereas "busy" skips the package: one with both
        // marks sends 6, then 11.
        if (package.value(QLatin1String("warn")).toBool())
            Notify(6, rbcode);
        if (package.value(QLatin1String("busy")).toBool()) {
            Notify(11, rbcode);
            continue;
        }
        const QString path = StorePath(package);
        const QByteArray expected = package.value(QLatin1String("sha256")).toString().toLatin1().toLower();
        if (path.isEmpty()) {
            Notify(10, rbcode);
            continue;
        }
        QFile existing(path);
        // A stored file with the right digest is reported as 14 without a download; a differing
        // one is fetched again.
        if (existing.open(QIODevice::ReadOnly) && digestOf(existing.readAll()) == expected) {
            Notify(14, rbcode);
            continue;
        }
        const QByteArray body = HttpEngine::Get(package.value(QLatin1String("url")).toString(), QByteArray(), false);
        if (!HttpEngine::LastOutcome().ok) {
            Notify(10, rbcode);
            continue;
        }
        // Only a file whose digest matches the manifest's is kept.
        if (digestOf(body) != expected) {
            Notify(5, rbcode);
            continue;
        }
        QDir().mkpath(QFileInfo(path).absolutePath());
        QSaveFile file(path);
        // QSaveFile writes to a temporary file and replaces the target on commit, so a failed
        // write leaves the old file in place.
        if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size() || !file.commit()) {
            Notify(10, rbcode);
            continue;
        }
        Notify(4, QJsonObject{{QStringLiteral("rbcode"), rbcode}});
    }
    // The list as it now stands, after the batch's last notification.
    Notify(3, Config());
}

void Packwell::Unload(const QStringList& rbcodes)
{
    for (const QString& rbcode : rbcodes) {
        const QJsonObject package = Package(rbcode);
        if (package.value(QLatin1String("busy")).toBool()) {
            Notify(12, rbcode);
            continue;
        }
        const QString path = StorePath(package);
        // A file that is already gone counts as unloaded and is reported as 7.
        if (path.isEmpty() || (QFileInfo::exists(path) && !QFile::remove(path))) {
            Notify(8, rbcode);
            continue;
        }
        Notify(7, rbcode);
    }
    Notify(3, Config());
}

int Packwell::InvokeMethod(const QString& method, const QVariantList& args, plugin::PluginCallback callback)
{
    // Only the part after the last dot counts: "x.y.getPackagesConfigInfo" selects the same action
    // as the bare name.
    const QString action = method.section(QLatin1Char('.'), -1);
    QStringList rbcodes;
    for (const QVariant& v : args)
        rbcodes << v.toString();
    if (action == QLatin1String("getPackagesConfigInfo"))
        Run([this] { LoadConfig(); });
    else if (action == QLatin1String("installSelectedPackages"))
        Run([this, rbcodes] { Install(rbcodes); });
    else if (action == QLatin1String("unloadSelectedPackages"))
        Run([this, rbcodes] { Unload(rbcodes); });
    else
        return PluginInterface::InvokeMethod(method, args, callback);
    // This 0 says the call was taken, not that it succeeded.
    ReplyCallback(0, callback, method);
    return 0;
}
