#pragma once
// A throw-away second Linux user, for tests that check what another local user can reach: created
// with useradd when the test runs as root (as on CI), removed with userdel when the object goes.
// Programs run as it through setpriv, with its own user and group ids and no supplementary groups.

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <pwd.h>
#include <unistd.h>

namespace kvtest {

class OtherUser {
public:
    // Why no user can be made here, or "" when one can.
    static QString unavailable()
    {
        if (geteuid() != 0)
            return QStringLiteral("a second user can be made only as root");
        for (const char* tool : {"useradd", "userdel", "setpriv"}) {
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty() &&
                QStandardPaths::findExecutable(QLatin1String(tool), {"/usr/sbin", "/sbin"}).isEmpty())
                return QStringLiteral("%1 is not installed").arg(QLatin1String(tool));
        }
        return QString();
    }

    OtherUser()
    {
        static int counter = 0;
        name_ = QStringLiteral("kvt%1x%2").arg(getpid()).arg(++counter);
        if (QProcess::execute(QStringLiteral("useradd"),
                              {"-M", "-r", "-s", "/usr/sbin/nologin", name_}) != 0)
            return;
        if (const passwd* entry = getpwnam(name_.toLocal8Bit().constData())) {
            uid_ = entry->pw_uid;
            gid_ = entry->pw_gid;
            valid_ = true;
        }
    }
    ~OtherUser()
    {
        if (valid_)
            QProcess::execute(QStringLiteral("userdel"), {name_});
    }
    OtherUser(const OtherUser&) = delete;
    OtherUser& operator=(const OtherUser&) = delete;

    bool isValid() const { return valid_; }
    uid_t uid() const { return uid_; }

    // Starts program with arguments as this user.
    void start(QProcess* process, const QString& program, const QStringList& arguments) const
    {
        process->start(QStringLiteral("setpriv"),
                       QStringList{QStringLiteral("--reuid=%1").arg(uid_), QStringLiteral("--regid=%1").arg(gid_),
                                   QStringLiteral("--clear-groups"), QStringLiteral("--"), program} +
                           arguments);
    }

private:
    QString name_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    bool valid_ = false;
};

}  // namespace kvtest
