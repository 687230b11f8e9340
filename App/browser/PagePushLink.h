#pragma once
// The pages' push-service calls, carried to the push-message manager in its own terms. Installed
// by the application object; main thread.

#include "Page.h"

class PagePushLink : public PagePushService {
public:
    void pubData(const Publish& data, const std::string& host, int port) override;
    void subTopic(const std::vector<std::string>& topics, const Subscription& info) override;
    void unSubTopic(const std::vector<std::string>& topics, int browserId, qint64 frameId, const std::string& host,
                    int port) override;
    void unSubTopicByFrame(int browserId, qint64 frameId) override;
    void unSubTopicByPage(Page* page) override;
    std::string getClientId() override;
    void userLogin(const QString& userId) override;
    void clearMessages(const QString& userId) override;
    bool isCurrentUser(const QString& userId) override;
    bool msgUserMode() override;
};
