#pragma once
// One connection to an MQTT broker. The network loop runs on a thread the client owns; the message
// callback is called on that thread, for every message of a subscribed topic and for every error
// (connection lost or refused, subscription refused). The other operations may be called from any
// thread. Connecting happens on the loop thread: at init, then whenever reconnectServer asks while
// the connection is down. The topic set survives reconnects and is subscribed once a connect.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

struct mosquitto;
struct mqtt5__property;

class MqttClient {
public:
    // Error codes of RevData::code.
    enum { kConnectionLost = -1, kConnectRefused = -2, kSubscribeRefused = -3 };

    struct RevData {
        RevData() = default;
        RevData(int code, std::string topic, std::string payload, std::string errorText, std::string webAppId);
        int code = 0;
        std::string topic;
        std::string payload;
        std::string errorText;
        std::string webAppId;
        bool viewed = false;
        int64_t time = 0;
        // The subscription filters this copy was sent for; empty when the broker did not say.
        std::vector<std::string> filters;
        // The sender's key of this message (the same in every copy of it: a QoS-1 message sent
        // again after a lost acknowledgement, or redelivered from a kept session); empty when the
        // sender set none.
        std::string key;
    };

    struct PubData {
        std::string topic;
        std::string clientIds;
        std::string webAppId;
        int64_t sendTime = 0;
        void setData(const char *bytes, size_t length) { data_.assign(bytes, length); }
        const std::string &data() const { return data_; }

    private:
        std::string data_;
    };

    using MsgCallBack = std::function<void(const RevData &)>;

    // Whether a subscription filter ("ward/#", "ward/+/bed") takes a message of this topic, by the
    // protocol's rules ('$' topics are not taken by a leading wildcard). False for a malformed filter.
    static bool topicMatches(const std::string &filter, const std::string &topic);

    MqttClient();
    ~MqttClient();
    MqttClient(const MqttClient &) = delete;
    MqttClient &operator=(const MqttClient &) = delete;

    // Set before init; called on the loop thread.
    void setMsgCallBack(const MsgCallBack &callback);
    // Sets the client up and starts connecting. cleanSession: the broker keeps nothing for this
    // client between connections. False when the arguments cannot make a client.
    bool init(const char *host, bool cleanSession, const std::string &clientId, int port, int keepAlive);
    void subTopic(const std::vector<std::string> &topics);
    void unSubTopic(const std::vector<std::string> &topics);
    void pubData(const PubData &data);
    // Connects again when the connection is down (the flag is kept for callers; it changes nothing).
    void reconnectServer(bool force);
    std::string getClientId() const;
    bool isConnected() const;
    // Whether the broker confirmed the subscription of topic on the current connection.
    bool isSubscribed(const std::string &topic) const;

private:
    void run();
    bool connectOnce();
    bool reportConnectFailure(const std::string &text);
    void subscribeLocked(const std::vector<std::string> &topics);
    void report(const std::vector<std::string> &topics, int code, const std::string &text);
    static void onConnect(mosquitto *, void *self, int rc, int flags, const mqtt5__property *);
    static void onDisconnect(mosquitto *, void *self, int rc, const mqtt5__property *);
    static void onSubscribe(mosquitto *, void *self, int mid, int count, const int *granted, const mqtt5__property *);
    static void onMessage(mosquitto *, void *self, const struct mosquitto_message *message, const mqtt5__property *props);

    mosquitto *mosq_ = nullptr;
    MsgCallBack callback_;
    std::string host_;
    std::string clientId_;
    int port_ = 0;
    int keepAlive_ = 60;
    bool cleanSession_ = true;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::set<std::string> wanted_;      // what the caller subscribed
    std::set<std::string> atBroker_;    // what the broker was asked for on this connection
    std::set<std::string> confirmed_;   // what it granted
    std::map<int, std::vector<std::string>> pendingSubscribes_;
    bool connected_ = false;            // CONNACK accepted and not lost since
    bool socketUp_ = false;             // the loop thread has a socket to serve
    bool connectWanted_ = false;
    bool downReported_ = false;
    bool stopping_ = false;
    std::thread thread_;
};
