#include "MqttClientManager.h"

#include <QDebug>
#include <QMutex>

QSharedPointer<MqttClientManager> MqttClientManager::instance()
{
    static QMutex mutex;
    static QSharedPointer<MqttClientManager> manager;
    QMutexLocker lock(&mutex);
    if (!manager)
        manager = QSharedPointer<MqttClientManager>::create();
    return manager;
}

void NotifiMessageSerialize::release() {}
