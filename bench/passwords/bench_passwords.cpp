// One save of the password store on the main thread with 1 000 and 10 000 credentials, against the
// same records serialised to JSON, enciphered by OpenSSL's AES-128-ECB and written with QSaveFile.
#include "BenchResult.h"
#include "BenchSupport.h"

#include "Config.h"
#include "PasswordCipher.h"
#include "PasswordManager.h"
#include "system_utils.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QVector>

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// One entry of the store file's data array. The password is kept in the form the store wrote it
// and is never unprotected here.
struct Record {
    QString frameUrl, username, password;
};

// Copies the result up to its first zero byte, so zero bytes at the end do not reach the JSON
// parser. A non-zero code from aesDecrypt gives an empty array, which parses to no records.
QByteArray decipher(const QByteArray &file, const QByteArray &key)
{
    unsigned char *out = nullptr;
    int length = 0;
    if (aesDecrypt(reinterpret_cast<const unsigned char *>(file.constData()), file.size(), key.constData(), &out, &length) != 0)
        return QByteArray();
    std::unique_ptr<unsigned char[]> owner(out);
    return QByteArray(reinterpret_cast<const char *>(out));
}

// The result is copied by its length, unlike in decipher, because enciphered bytes can hold zeros
// anywhere.
QByteArray encipher(const QByteArray &plain, const QByteArray &key)
{
    unsigned char *out = nullptr;
    int length = 0;
    aesEncrypt(reinterpret_cast<const unsigned char *>(plain.constData()), plain.size(), key.constData(), &out, &length);
    std::unique_ptr<unsigned char[]> owner(out);
    return QByteArray(reinterpret_cast<const char *>(out), length);
}

// The baseline: the records as the store's JSON, OpenSSL's AES-128-ECB, one QSaveFile write.
bool baselineSave(const QString &path, const QString &uuid, const QVector<Record> &records, const QByteArray &key)
{
    QJsonArray data;
    for (const Record &r : records) {
        QJsonObject o;
        o.insert(QStringLiteral("frameUrl"), r.frameUrl);
        o.insert(QStringLiteral("username"), r.username);
        o.insert(QStringLiteral("password"), r.password);
        data.append(o);
    }
    QJsonObject root;
    root.insert(QStringLiteral("uuid"), uuid);
    root.insert(QStringLiteral("data"), data);
    QByteArray json = QJsonDocument(root).toJson(QJsonDocument::Indented);
    // ECB without padding takes whole 16-byte blocks only. A text of 35 bytes leaves 3 over and
    // gets 13 zeros, making 48; a text of 48 gets none, thanks to the outer remainder.
    json.append(QByteArray((16 - json.size() % 16) % 16, '\0'));

    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, reinterpret_cast<const unsigned char *>(key.constData()), nullptr);
    // With padding off and whole blocks as input, EncryptUpdate puts out everything at once. No
    // final call is needed, and n equals the JSON's size.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    QByteArray out(json.size(), Qt::Uninitialized);
    int n = 0;
    EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &n,
                      reinterpret_cast<const unsigned char *>(json.constData()), json.size());

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    // Narrowed to the owner before the first byte is written. The target itself is replaced only
    // by commit(), so a failed write leaves the previous file in place.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return file.write(out.constData(), n) == n && file.commit();
}

// Sorts its own copy and needs at least one value. Of seven rounds it takes index 3; a failed
// round counts as -1 and sorts to the front.
double median(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTemporaryDir ids;
    // Comes before GetWindowsUuid() below, whose result goes into both the store file and the
    // baseline.
    system_utils::setUuidFilePathsForTesting(ids.filePath(QStringLiteral("machine")), ids.filePath(QStringLiteral("user")));
    Config::instance();
    // QFile does not create missing folders. dataFolder() is joined without a separator here, so
    // it has to end in a slash.
    QDir().mkpath(PasswordManager::dataFolder() + QStringLiteral("config"));
    const QString path = PasswordManager::dataFolder() + QStringLiteral("config/pdata");
    const QString basePath = ids.filePath(QStringLiteral("pdata-baseline"));
    const QByteArray key = PasswordManager::cipherKeySetting().toUtf8();
    const QString uuid = system_utils::GetWindowsUuid();
    const int rounds = 7;

    for (int count : {1000, 10000}) {
        // A store file of clear-text values; the first save protects each password once.
        PasswordManager::release();
        QJsonArray data;
        for (int i = 0; i < count; ++i) {
            QJsonObject o;
            // The ward number makes each address unique, while the sites repeat after 97: entry
            // 100 gets ward100 and site3.
            o.insert(QStringLiteral("frameUrl"), QStringLiteral("https://ward%1.site%2.example.test/portal/login").arg(i).arg(i % 97));
            o.insert(QStringLiteral("username"), QStringLiteral("user%1@hospital.example").arg(i));
            o.insert(QStringLiteral("password"), QString::fromLatin1(QStringLiteral("Pw-%1-x7!q").arg(i).toUtf8().toBase64()));
            data.append(o);
        }
        QJsonObject root;
        root.insert(QStringLiteral("uuid"), uuid);
        root.insert(QStringLiteral("data"), data);
        {
            // The inner block closes the file, and so flushes it, before the store is created and
            // reads it.
            QFile f(path);
            f.open(QIODevice::WriteOnly | QIODevice::Truncate);
            f.write(encipher(QJsonDocument(root).toJson(), key));
        }
        PasswordManager &store = *PasswordManager::instance();
        // This save is not timed, so the one-off protection of the passwords stays out of the
        // rounds below.
        if (!store.savePasswords()) {
            std::printf("save failed\n");
            return 1;
        }
        // The baseline's records: exactly what the store wrote.
        QVector<Record> records;
        {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            const QJsonArray written =
                QJsonDocument::fromJson(decipher(f.readAll(), key)).object().value(QStringLiteral("data")).toArray();
            for (const QJsonValue &v : written) {
                const QJsonObject o = v.toObject();
                records.append({o.value(QStringLiteral("frameUrl")).toString(), o.value(QStringLiteral("username")).toString(),
                                o.value(QStringLiteral("password")).toString()});
            }
        }

        QVector<double> ours, base;
        for (int round = 0; round < rounds; ++round) {
            // Both saves run in every round, so a slow spell of the machine tends to touch both.
            // Nanoseconds divided by 1e6 give milliseconds.
            QElapsedTimer t;
            t.start();
            const bool ok = store.savePasswords();
            ours.append(ok ? t.nsecsElapsed() / 1e6 : -1);
            t.restart();
            const bool baseOk = baselineSave(basePath, uuid, records, key);
            base.append(baseOk ? t.nsecsElapsed() / 1e6 : -1);
        }
        const QByteArray name = QByteArray("passwords_save_") + QByteArray::number(count);
        // The limit is a ratio: with a baseline median of 10 ms, the store's median may be up to
        // 20 ms.
        PrintResult(name.constData(), median(ours), median(base), "ms", "<=", 2.0);
        // For the record: the read at the first use in a run, every password unprotected.
        PasswordManager::release();
        QElapsedTimer load;
        load.start();
        PasswordManager::instance();
        std::printf("load of %d protected credentials: %.1f ms\n", count, load.nsecsElapsed() / 1e6);
    }
    PasswordManager::release();
    return 0;
}
