#pragma once
// The push-message manager and its serialiser. Least body until the message service lands:
// no client, no window. Main thread.

#include <QSharedPointer>

class MqttClientManager {
public:
    static QSharedPointer<MqttClientManager> instance();
    void showMsgWindow() {}
};

class NotifiMessageSerialize {
public:
    static void release();
};
