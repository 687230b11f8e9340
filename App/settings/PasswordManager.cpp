/*
 * Holds the saved credentials in memory, grouped by site key, and mirrors them in one enciphered
 * JSON file. Loading runs decipher, parse, check of the computer id, then unprotect per password;
 * saving runs the same steps backwards, so a change to one side needs its match on the other. A
 * change to the credentials is made in m_passwords first and then the whole file is rewritten. A
 * file that could not be fully read leaves a reason in m_keepAsideReason, which makes the next
 * save move it aside before writing. The single shared instance lives in holder(), and
 * g_instanceMutex guards its creation and release.
 */
#include "PasswordManager.h"

#include "Config.h"
#include "PasswordCipher.h"
#include "PasswordDropPopup.h"
#include "UserDataProtection.h"
#include "file_utils.h"
#include "paths.h"
#include "StoreFile.h"
#include "system_utils.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>

#include <memory>

namespace {

QMutex g_instanceMutex;

QSharedPointer<PasswordManager> &holder()
{
    static QSharedPointer<PasswordManager> manager;
    return manager;
}

// The built-in value of the setting [PasswordStore] cipher_key.
QString defaultCipherKey()
{
    return QStringLiteral("t4w8n2q6z9x3c7v5");
}

// The zero characters keep the three parts apart: without them user "ab" with password "c" and
// user "a" with password "bc" would share one key in m_protected.
QString credentialKey(const PasswordSavePopup::PasswordInfo &info)
{
    return info.frameUrl + QChar(0) + info.username + QChar(0) + info.password;
}

// Built from the configured lock key path at each call, so the load and write loops make one
// object beforehand and use it for all their entries.
UserDataProtection protection()
{
    return UserDataProtection(Config::instance()->lockKeyFilePath());
}

} // namespace

// Returns a reference to the holder itself, not a copy: after release() the same reference is
// null. Code that must keep the manager alive across a release takes its own QSharedPointer.
QSharedPointer<PasswordManager> &PasswordManager::instance()
{
    QSharedPointer<PasswordManager> &manager = holder();
    if (manager.isNull()) {
        QMutexLocker lock(&g_instanceMutex);
        if (manager.isNull())
            manager.reset(new PasswordManager());
    }
    return manager;
}

QSharedPointer<PasswordManager> PasswordManager::current()
{
    QMutexLocker lock(&g_instanceMutex);
    return holder();
}

void PasswordManager::release()
{
    // The swap leaves the holder null under the lock and moves what may be the last reference into
    // doomed, whose destructor runs after the inner block has unlocked. QMutex is not recursive by
    // default, so destroying inside the block would deadlock if the pop-ups called instance() or
    // current().
    QSharedPointer<PasswordManager> doomed;
    {
        QMutexLocker lock(&g_instanceMutex);
        doomed.swap(holder());
    }
    // Destroyed outside the lock: what the pop-ups do on their way out may ask for the manager again.
}

PasswordManager::PasswordManager(QObject *parent) : QObject(parent)
{
    // The key, the computer id and the file path must be set before loadPasswords(), which uses
    // all three.
    m_cipherKey = cipherKeySetting().toUtf8();
    m_computerId = system_utils::GetWindowsUuid();

    // Created without a parent, so no QObject tree deletes them; the destructor does.
    m_savePopup = new PasswordSavePopup();
    m_dropPopup = new PasswordDropPopup();
    m_filePath = (dataFolder() + QStringLiteral("config/pdata")).toStdString();
    loadPasswords();

    connect(m_savePopup, &PasswordSavePopup::savePassword, this, &PasswordManager::onSavePassword);
    if (QCoreApplication *app = QCoreApplication::instance()) {
        // With this as context object the connection ends with the manager, so a manager already
        // gone through release() is not called at quit. The comparison inside leaves the holder
        // alone when it has a different manager by then.
        connect(app, &QCoreApplication::aboutToQuit, this, [this]() {
            // Whichever comes first, this or release(), drops the manager.
            if (holder().data() == this) {
                QSharedPointer<PasswordManager> doomed;
                doomed.swap(holder());
            }
        });
    }
}

PasswordManager::~PasswordManager()
{
    qDebug() << "PasswordManager::~PasswordManager";
    delete m_dropPopup;
    m_dropPopup = nullptr;
    delete m_savePopup;
    m_savePopup = nullptr;
}

QString PasswordManager::cipherKeySetting()
{
    return Config::instance()
        ->value(QStringLiteral("PasswordStore"), QStringLiteral("cipher_key"), defaultCipherKey())
        .toString();
}

QString PasswordManager::dataFolder()
{
    QString folder = QString::fromStdString(GetAppDataPathByName("Korvanta"));
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

// Appends to m_passwords without clearing it; the constructor calls it once, on an empty map. The
// early returns differ in effect: a missing or empty file leaves no keep-aside reason, so the next
// save simply writes, while a file that fails to parse or carries another computer id sets one.
void PasswordManager::loadPasswords()
{
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray enciphered = file.readAll();
    file.close();
    if (enciphered.isEmpty())
        return;

    unsigned char *plain = nullptr;
    int plainLength = 0;
    const int rc = aesDecrypt(reinterpret_cast<const unsigned char *>(enciphered.constData()), enciphered.size(),
                              m_cipherKey.constData(), &plain, &plainLength);
    if (rc != 0) {
        // A key setting that is not 16 bytes: nothing loads and nothing is written (saving refuses too).
        qWarning() << "PasswordManager::loadPasswords: the cipher key setting is not 16 bytes; nothing loaded";
        return;
    }
    // Takes ownership of the buffer from aesDecrypt, so each return below frees it. The QByteArray
    // made next is a deep copy and does not depend on it.
    std::unique_ptr<unsigned char[]> plainOwner(plain);
    const QByteArray text(reinterpret_cast<const char *>(plain)); // up to the first zero byte

    const QJsonDocument document = QJsonDocument::fromJson(text);
    if (!document.isObject()) {
        m_keepAsideReason = QStringLiteral("does not decipher");
        qWarning() << "PasswordManager::loadPasswords: the password file does not decipher; it is kept aside at the next save";
        return;
    }
    const QJsonObject root = document.object();
    // Compared before any password is touched, so a file copied from elsewhere adds no credentials
    // at all.
    if (root.value(QStringLiteral("uuid")).toString() != m_computerId) {
        m_keepAsideReason = QStringLiteral("written on another computer");
        qWarning() << "PasswordManager::loadPasswords: the password file was written on another computer;"
                      " it is kept aside at the next save";
        return;
    }

    const UserDataProtection dp = protection();
    int lost = 0;
    int loaded = 0;
    const QJsonArray data = root.value(QStringLiteral("data")).toArray();
    for (const QJsonValue &element : data) {
        // An element that is not an object turns into an empty object here and is skipped.
        const QJsonObject entry = element.toObject();
        if (entry.isEmpty())
            continue;
        PasswordInfo info;
        info.frameUrl = entry.value(QStringLiteral("frameUrl")).toString();
        info.username = entry.value(QStringLiteral("username")).toString();
        // Undoes the coding in writeFile: the protected text was turned into UTF-8 and then
        // Base64.
        const QString stored =
            QString::fromUtf8(QByteArray::fromBase64(entry.value(QStringLiteral("password")).toString().toLatin1()));
        QString protectedForm;
        if (UserDataProtection::isProtected(stored)) {
            if (!dp.unprotect(stored, &info.password)) {
                // The entry stays out of memory, so the next save would drop it for good; counting
                // it is what gets the old file kept aside.
                ++lost;
                continue;
            }
            protectedForm = stored;
        } else {
            // Written before passwords were protected: read as it is, protected at the next save.
            info.password = stored;
        }
        // Keeps the form read from disk, so the next save writes it back without protecting the
        // password again.
        if (!protectedForm.isEmpty())
            m_protected.insert(credentialKey(info), protectedForm);
        // The site key is not in the file but worked out anew from the frame address, so the
        // grouping follows getMainDomain as it is now.
        m_passwords[file_utils::getMainDomain(info.frameUrl)].append(info);
        ++loaded;
    }
    if (lost > 0) {
        m_keepAsideReason = QStringLiteral("holds passwords that no longer unprotect");
        qWarning() << "PasswordManager::loadPasswords:" << lost
                   << "passwords no longer unprotect; the file is kept aside at the next save";
    }
    qInfo() << "PasswordManager::loadPasswords:" << loaded << "credentials";
}

// The pending state of the current site goes back to 0 whether or not the file was written.
bool PasswordManager::savePasswords()
{
    const bool written = writeFile();
    if (m_savePopup)
        m_savePopup->setPendingState(0);
    return written;
}

bool PasswordManager::writeFile()
{
    const UserDataProtection dp = protection();
    // Collects the forms written in this pass. Two entries with equal address, name and password
    // share one form, and a credential found neither here nor in m_protected is protected now.
    QHash<QString, QString> used;
    QJsonArray data;
    for (auto site = m_passwords.constBegin(); site != m_passwords.constEnd(); ++site) {
        for (const PasswordInfo &info : site.value()) {
            const QString key = credentialKey(info);
            QString protectedForm = used.value(key);
            if (protectedForm.isEmpty())
                protectedForm = m_protected.value(key);
            if (protectedForm.isEmpty())
                protectedForm = dp.protect(info.password);
            if (protectedForm.isEmpty()) {
                qWarning() << "PasswordManager::savePasswords: passwords cannot be protected; the file is not written";
                // Gives up before anything on disk or in m_protected has changed.
                return false;
            }
            used.insert(key, protectedForm);
            QJsonObject entry;
            entry.insert(QStringLiteral("frameUrl"), info.frameUrl);
            entry.insert(QStringLiteral("username"), info.username);
            entry.insert(QStringLiteral("password"), QString::fromLatin1(protectedForm.toUtf8().toBase64()));
            data.append(entry);
        }
    }
    // Replaces the cache with exactly the forms just used, which drops those of deleted
    // credentials and of old passwords.
    m_protected.swap(used);

    QJsonObject root;
    root.insert(QStringLiteral("uuid"), m_computerId);
    root.insert(QStringLiteral("data"), data);
    const QByteArray json = QJsonDocument(root).toJson(QJsonDocument::Indented);

    unsigned char *enciphered = nullptr;
    int encipheredLength = 0;
    if (aesEncrypt(reinterpret_cast<const unsigned char *>(json.constData()), json.size(), m_cipherKey.constData(),
                   &enciphered, &encipheredLength) != 0) {
        qWarning() << "PasswordManager::savePasswords: the cipher key setting is not 16 bytes; the file is left as it is";
        return false;
    }
    std::unique_ptr<unsigned char[]> owner(enciphered);

    const QString path = filePath();
    // The file is moved aside only after the new content is ready, and an empty result from
    // keepAside stops the save so that the old file is not overwritten. With no file at the path
    // there is nothing to move and the write goes ahead.
    if (!m_keepAsideReason.isEmpty() && QFile::exists(path) &&
        StoreFile::keepAside(path, m_keepAsideReason).isEmpty()) {
        qWarning() << "PasswordManager::savePasswords: the unusable password file is left as it is";
        return false;
    }
    // Cleared before the write: the old file is already aside, so a retry after a failed write
    // need not move it again.
    m_keepAsideReason.clear();

    QString error;
    // The length is passed explicitly because enciphered bytes may contain zeros, which would cut
    // the data short.
    if (!StoreFile::write(path, QByteArray(reinterpret_cast<const char *>(enciphered), encipheredLength), &error)) {
        qWarning() << "PasswordManager::savePasswords: cannot write" << path << ":" << error << "; the old file is kept";
        return false;
    }
    return true;
}

void PasswordManager::onSavePassword(const QString &frameUrl, const QString &username, const QString &password)
{
    const QString key = file_utils::getMainDomain(frameUrl);
    const QString address = file_utils::normalizeUrl(frameUrl, false);
    // operator[] adds an empty list for a site seen for the first time, so the append below needs
    // no separate case.
    QList<PasswordInfo> &list = m_passwords[key];

    PasswordInfo saved;
    bool found = false;
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).frameUrl == address && list.at(i).username == username) {
            // Taken out here and appended again below, so the list runs from oldest to latest use:
            // saving A in [A, B] gives [B, A]. autoFillScript relies on this order when it
            // searches from the end.
            saved = list.takeAt(i);
            found = true;
            break;
        }
    }
    // Saving an unchanged password still moves the credential to the end and writes the file, but
    // skips the protecting and the callback.
    const bool changed = !found || saved.password != password;
    if (found) {
        saved.password = password;
    } else {
        saved.username = username;
        saved.password = password;
        saved.frameUrl = address;
    }
    list.append(saved);
    if (changed) {
        // An empty result is not cached; writeFile then tries again and refuses the save if it
        // still fails.
        const QString protectedForm = protection().protect(password);
        if (!protectedForm.isEmpty())
            m_protected.insert(credentialKey(saved), protectedForm);
    }
    // The table adds a row for a new credential and renews the row of a changed password.
    if (changed && m_changedCallback)
        m_changedCallback(saved);
    savePasswords();
}

// True means the credential was found and removed from memory; the outcome of the file write is
// not part of the result. An emptied site list stays in the map and adds nothing to the file.
bool PasswordManager::deletePassword(const PasswordSavePopup::PasswordInfo &info)
{
    auto site = m_passwords.find(file_utils::getMainDomain(info.frameUrl));
    if (site == m_passwords.end())
        return false;
    QList<PasswordInfo> &list = site.value();
    for (int i = 0; i < list.size(); ++i) {
        const PasswordInfo &candidate = list.at(i);
        // The frame address is compared too, so one row's Delete never removes another frame's credential.
        if (candidate.username == info.username && candidate.password == info.password
            && candidate.frameUrl == info.frameUrl) {
            list.removeAt(i);
            savePasswords();
            return true;
        }
    }
    return false;
}

void PasswordManager::setPasswordChangedCallback(ChangedCallback callback)
{
    m_changedCallback = std::move(callback);
}
