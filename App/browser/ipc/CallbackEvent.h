#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>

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

Q_DECLARE_METATYPE(CallbackEvent)
