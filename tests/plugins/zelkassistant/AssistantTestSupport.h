#pragma once
// Helpers of the assistant plugin's tests: a private program folder holding this test's ini, and a
// free loopback port for the route.

#include "file_utils.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTemporaryDir>

namespace assistanttest {

inline quint16 FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

inline void WriteIni(const QString& programDir, const QByteArray& serverLines)
{
    QDir().mkpath(programDir + QStringLiteral("/config"));
    QFile file(programDir + QStringLiteral("/config/ZELKAssistant.ini"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write("[server]\n" + serverLines + '\n');
}

// A temporary program folder that the plugin takes for its own while the object lives.
class ProgramFolder {
public:
    ProgramFolder() { file_utils::setAppDirForTesting(dir_.path()); }
    ~ProgramFolder() { file_utils::setAppDirForTesting(QString()); }
    QString path() const { return dir_.path(); }
    void writeIni(const QByteArray& serverLines) const { WriteIni(dir_.path(), serverLines); }

private:
    QTemporaryDir dir_;
};

}  // namespace assistanttest
