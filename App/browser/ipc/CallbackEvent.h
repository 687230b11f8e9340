#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <string>

// The answer to a call into the helper service or one of its plugins. A negative code is a
// failure; msg then says why.
struct CallbackEvent {
    int code = -1;
    std::string msg;
    std::string funcName;
    QVariant response = QVariant(QString());
};

// An empty function means that the caller wants no answer.
using CallbackFunc = std::function<void(const CallbackEvent&)>;

// The page's call-back for a call is named by the call's last argument (the page gives its
// function last, as a script name); refusals and errors made on the way are answered to it.
// "callbackFunction" when the last argument is no such name (it may be data, never echoed).
inline std::string CallbackNameOf(const QVariantList& arguments)
{
    if (arguments.isEmpty() || arguments.constLast().userType() != QMetaType::QString)
        return "callbackFunction";
    const QString name = arguments.constLast().toString();
    if (name.isEmpty() || name.size() > 128)
        return "callbackFunction";
    for (const QChar c : name) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('_') && c != QLatin1Char('$'))
            return "callbackFunction";
    }
    return name.toStdString();
}

Q_DECLARE_METATYPE(CallbackEvent)
