#pragma once
// The SFTP channel of an SshConnection. Upload jobs run one after another on the connection's worker
// thread; each ends with finished(job, error), the error empty on success. Lives on the thread of
// its connection.

#include "SshTypes.h"

#include <QObject>
#include <QPointer>

namespace KvSsh {

class SshConnection;

class SftpChannel : public QObject {
    Q_OBJECT
public:
    ~SftpChannel() override;

    void initialize();
    void closeChannel();
    // Starts an upload job and returns its id, or SftpInvalidJob when the local file cannot be read
    // or the connection is gone. The remote folder must exist; an existing remote file is replaced.
    SftpJobId uploadFile(const QString& localFilePath, const QString& remoteFilePath, SftpOverwriteMode mode);

signals:
    void initialized();
    void channelError(const QString& reason);
    void finished(KvSsh::SftpJobId job, const QString& error);
    void fileInfoAvailable(KvSsh::SftpJobId job, const QList<KvSsh::SftpFileInfo>& fileInfoList);
    void closed();

private:
    friend class SshConnection;
    explicit SftpChannel(SshConnection* connection);

    QPointer<SshConnection> connection_;
};

}  // namespace KvSsh
