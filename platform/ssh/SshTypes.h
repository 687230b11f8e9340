#pragma once
// Shared types of the SSH layer.

#include <QList>
#include <QMetaType>
#include <QString>

namespace KvSsh {

using SftpJobId = quint32;
constexpr SftpJobId SftpInvalidJob = 0;

enum SshError {
    SshNoError,
    SshSocketError,     // no connection, or the connection broke
    SshTimeoutError,
    SshHostKeyError,    // the server's key is not the one recorded for it
    SshAuthenticationError,
    SshInternalError,
};

enum SftpOverwriteMode { SftpOverwriteExisting = 0 };

struct SftpFileInfo {
    QString name;
    quint64 size = 0;
};

struct SshConnectionParameters {
    enum AuthenticationType { AuthenticationByPassword, AuthenticationByKey };

    QString host;
    QString userName;
    QString password;
    quint16 port = 22;
    int timeout = 30;  // seconds, for connecting and for each exchange
    AuthenticationType authenticationType = AuthenticationByPassword;
    QString privateKeyFile;  // for AuthenticationByKey
    // Host keys are checked against this file: a first key is recorded, a changed key refuses the
    // connection. Empty: the check fails.
    QString knownHostsFile;
};

}  // namespace KvSsh

Q_DECLARE_METATYPE(KvSsh::SshError)
Q_DECLARE_METATYPE(KvSsh::SftpFileInfo)
