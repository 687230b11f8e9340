/*
 * Translates the pages' push calls into calls on the shared MqttClientManager instance. Publishing
 * and subscribing copy the page's fields into the manager's own records, and incoming messages are
 * converted back before the page's handler sees them. The object keeps no state, so subscriptions
 * are tracked by the manager under the browser, frame and page given here.
 */
#include "PagePushLink.h"

#include "Config.h"
#include "MqttClientManager.h"

void PagePushLink::pubData(const Publish& data, const std::string& host, int port)
{
    MqttClient::PubData pub;
    pub.topic = data.topic;
    pub.clientIds = data.clientIds;
    pub.webAppId = data.webAppId;
    pub.sendTime = data.sendTime;
    // The length is passed along with the pointer, so a body containing zero bytes is not cut at
    // the first one.
    pub.setData(data.body.constData(), size_t(data.body.size()));
    MqttClientManager::instance()->pubData(pub, host, port);
}

void PagePushLink::subTopic(const std::vector<std::string>& topics, const Subscription& info)
{
    MqttClientManager::FrameSubInfo record;
    record.browserId = info.browserId;
    record.frameId = info.frameId;
    record.callback = info.callback;
    record.host = info.host;
    record.port = info.port;
    record.page = info.page;
    record.url = info.url;
    record.webAppId = info.webAppId;
    auto handler = info.handler;
    // The subscription and its handler are captured by value: messages arrive after subTopic has
    // returned, when the caller's reference may no longer be valid.
    const Subscription page = info;
    // The manager's own record is ignored; the handler gets back the page's Subscription as it was
    // given at subscribing.
    record.handler = [handler, page](const MqttClient::RevData& rev, const MqttClientManager::FrameSubInfo&) {
        // A subscription without a handler drops its messages here.
        if (!handler)
            return;
        Received message;
        message.code = rev.code;
        message.payload = rev.payload;
        message.errorText = rev.errorText;
        message.webAppId = rev.webAppId;
        message.viewed = rev.viewed;
        handler(message, page);
    };
    MqttClientManager::instance()->subTopic(topics, record);
}

void PagePushLink::unSubTopic(const std::vector<std::string>& topics, int browserId, qint64 frameId,
                              const std::string& host, int port)
{
    MqttClientManager::instance()->unSubTopic(topics, browserId, frameId, host, port);
}

void PagePushLink::unSubTopicByFrame(int browserId, qint64 frameId)
{
    MqttClientManager::instance()->unSubTopicByFrame(browserId, frameId);
}

void PagePushLink::unSubTopicByPage(Page* page) { MqttClientManager::instance()->unSubTopicByPage(page); }

std::string PagePushLink::getClientId() { return MqttClientManager::instance()->getClientId(); }

void PagePushLink::userLogin(const QString& userId) { MqttClientManager::instance()->userLogin(userId); }

void PagePushLink::clearMessages(const QString& userId) { MqttClientManager::instance()->clearMessages(userId); }

bool PagePushLink::isCurrentUser(const QString& userId) { return MqttClientManager::instance()->isCurrentUser(userId); }

// This answer comes from the configuration, not from the push manager.
bool PagePushLink::msgUserMode() { return Config::getAppModeMsgUserMode(); }
