#pragma once
// Fetches the selected packages one at a time (lowest version first), checks each file against
// the MD5 its record carries and, when a package key is configured, against the signature fetched
// beside it; unpacks the archives into the unpack folder and hands the installation over: a ".run"
// package is started itself, otherwise the upgrade program with the unpacked folder. Nothing is
// unpacked or started unless every package passed its checks. Plain http is used only to loopback.
// A member of the window that shows it; GUI thread (the transfers run on their own threads).

#include "UpgradeInfo.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class DownloadThread;

// Size text of the progress labels: bytes stepped down by 1024 to "B", "KB", "MB", "GB".
QString formatByteSize(qint64 bytes);

class Download : public QObject {
    Q_OBJECT
public:
    explicit Download(QObject* parent = nullptr);
    ~Download() override;

    void setPackages(const QList<UpgradeInfo*>& list) { packages = list; }
    void setTargetVersion(int version) { targetVersion = version; }
    int getTargetVersion() const { return targetVersion; }
    const QStringList& finishedFiles() const { return finished; }

    // Starts the next package's download; its information line, or "" when none is left (or its
    // address names no file that can be stored).
    QString startNext();
    // Hands the installation over once everything is in place. True when an installer started
    // (OnKillProcess follows); false when none could start (logged and reported).
    bool setupEvent();
    bool processPackage(const QString& path);
    void deleteDownloadThread();
    // Unpacks one archive into the unpack folder. Refuses (and writes nothing) when an entry would
    // land outside it: absolute names, "..", links.
    bool extractPackage(const QString& path);
    // The same for any archive and folder.
    static bool extractArchive(const QString& path, const QString& folder);

    // Where a package reference is fetched from: an http(s) address itself, otherwise the download
    // endpoint with the reference as its query. False (logged) when that address may not be used.
    static bool packageSource(const QString& url, QString* address, QByteArray* query);
    // The reference of a package's signature.
    static QString signatureReference(const QString& url);

    // The folder packages are stored in, and the one they are unpacked into.
    static QString packageFolder();
    static QString unpackFolder();
    // The upgrade program beside the browser.
    static QString upgradeProgram();
    // The file name a package address is stored under, "" when it names none that stays inside
    // the package folder.
    static QString packageFileName(const QString& url);

signals:
    void OnAppendInstallInfo(const QString& text);
    void OnDownloadFinishedReturn();
    void OnDownloadProgressReturn(qint64 bytesReceived, qint64 bytesTotal);
    void OnKillProcess();

public slots:
    void OnDownloadFinished(const QString& filePath, bool success);
    void OnDownloadProgress(qint64 bytesReceived, qint64 bytesTotal);

private:
    void onTransferEnded();
    void startTransfer(const QString& address, const QByteArray& query, const QString& target);
    void onSignatureFetched(const QString& signaturePath, bool success);
    // The package passed every check: keep it and go on with the next one, or unpack everything.
    void acceptPackage(const QString& filePath);
    QString titleOfFile(const QString& path) const;

    DownloadThread* downloadThread = nullptr;
    QStringList finished;
    QList<UpgradeInfo*> packages;
    UpgradeInfo* current = nullptr;
    int count = 0;
    int targetVersion = 0;
    // The transfer reports each attempt; its last report, taken when the thread ends, decides.
    QString lastPath;
    bool lastSuccess = false;
    QString currentTarget;
    QStringList finishedTitles;
    bool installerStarted = false;
    // The running transfer fetches the current package's signature (for packagePath).
    bool fetchingSignature = false;
    QString packagePath;
};
