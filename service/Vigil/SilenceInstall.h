#pragma once
// The windowless variant of the package download: fetches the zip packages of a selection one
// after the other, skips any that fails or does not match its digest (or, with a package key set,
// its signature), and unpacks the verified
// ones into the unpack folder, each replacing the one before. It starts no installer.
// Created by the update selection on its first silent install; GUI thread.

#include "UpgradeInfo.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class DownloadThread;

class SilenceInstall : public QObject {
    Q_OBJECT
public:
    explicit SilenceInstall(QObject* parent = nullptr);
    ~SilenceInstall() override;

    void start(const QList<UpgradeInfo*>& list);
    void downloadNext();
    void finishAll();
    void compressFile(const QString& path);
    bool allDone() const { return allDownloaded; }

signals:
    void OnUpgradeAllDownloadFinished(QString filesPath);

public slots:
    void OnDownloadFinished(const QString& filePath, bool success);

private:
    void deleteDownloadThread();
    void onTransferEnded();
    void startTransfer(const QString& address, const QByteArray& query, const QString& target);
    // The current package passed (or failed) its checks: go on with the next one.
    void packageChecked(const QString& filePath, bool valid);

    QList<UpgradeInfo*> packages;
    QStringList finished;
    bool allDownloaded = false;
    int count = 0;
    DownloadThread* downloadThread = nullptr;
    UpgradeInfo* current = nullptr;
    QString lastPath;
    bool lastSuccess = false;
    bool fetchingSignature = false;
    QString packagePath;
};
