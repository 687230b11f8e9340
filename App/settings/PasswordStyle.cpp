/*
 * Reads text out of the compiled-in password resources as UTF-8, registering those resources once,
 * on first use.
 */
#include "PasswordStyle.h"

#include <QFile>

#include <mutex>

// Stands outside the namespace because Q_INIT_RESOURCE cannot be used inside one.
static void registerPasswordResources() { Q_INIT_RESOURCE(passwordpages); }

namespace PasswordStyle {

QString resourceText(const QString &name)
{
    static std::once_flag once;
    std::call_once(once, registerPasswordResources);
    QFile file(QStringLiteral(":/passwords/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

QString styleSheet()
{
    return resourceText(QStringLiteral("passwords.qss"));
}

} // namespace PasswordStyle
