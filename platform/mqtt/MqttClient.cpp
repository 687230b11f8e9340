/*
 * Runs an MQTT 5 connection through libmosquitto on its own thread and keeps the broker's
 * subscriptions in step with the topics the caller wants. init() starts run(), which waits for a
 * connect request, makes one attempt through connectOnce() and then drives mosquitto_loop(), where
 * the static callbacks do their work. A lost or failed connection stays down until
 * reconnectServer() asks again. mutex_ guards the flags and topic sets that callers and the loop
 * thread share. The user's callback is called with it released, so it can call back into the
 * client.
 */
#include "MqttClient.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>

namespace {

// At least once: a message can arrive more than once, which is why pubData() gives each one a key.
const int kQos = 1;
// How long one loop pass waits for traffic; writes from other threads wake it at once.
const int kLoopTimeoutMs = 500;

void libraryInit()
{
    // The library's global set-up must not run twice at the same time, and clients may be created
    // on several threads.
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

bool validSubscription(const std::string &topic)
{
    // Rejects malformed filters such as "ward/#/bed", where the # is not the last level.
    return !topic.empty() && mosquitto_sub_topic_check2(topic.c_str(), topic.size()) == MOSQ_ERR_SUCCESS;
}

// libmosquitto wants C strings for a batch of topics.
std::vector<char *> cStrings(const std::vector<std::string> &topics)
{
    // The pointers lead into the strings of topics, so the list is good only while that vector
    // lives unchanged.
    std::vector<char *> list;
    list.reserve(topics.size());
    for (const std::string &topic : topics)
        list.push_back(const_cast<char *>(topic.c_str()));
    return list;
}

// Each filter is subscribed with an identifier of its own, the same in every run (a kept session
// still holds the identifiers of the last one). A broker that sends one copy a matching filter
// tags each copy, so a message on an exactly subscribed topic is taken only from that filter.
uint32_t subscriptionId(const std::string &topic)
{
    uint32_t hash = 2166136261u;
    for (unsigned char c : topic)
        hash = (hash ^ c) * 16777619u;
    // MQTT 5 allows identifiers from 1 to 268435455 and forbids 0. The remainder is at most
    // 268435454, so adding 1 covers exactly that range: a hash of 0 gives 1, and 268435454 gives
    // 268435455.
    return hash % 268435455u + 1;
}

// A key that tells one published message from every other: 128 random bits in hex.
std::string newMessageKey()
{
    // One generator a thread, so concurrent publishers need no lock.
    thread_local std::mt19937_64 generator{std::random_device{}()};
    // Two numbers of 16 hex digits each, plus the closing null.
    char text[33];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(generator()),
                  static_cast<unsigned long long>(generator()));
    return text;
}

// libmosquitto's connect blocks until the system gives up on a silent host (minutes), and the client
// could not be destroyed meanwhile. A non-blocking probe first, given up on when stop says so.
bool reachable(const std::string &host, int port, int timeoutMs, const std::function<bool()> &stop)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return false;
    bool ok = false;
    // Tries the resolved addresses in order until one accepts. The time limit counts for each
    // address, not for the whole list.
    for (addrinfo *a = found; a && !ok && !stop(); a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
            ok = true;
        } else if (errno == EINPROGRESS) {
            // Waits in slices of 100 ms so that stop is noticed soon: a limit of 10000 ms makes at
            // most 100 polls.
            for (int waited = 0; waited < timeoutMs && !stop(); waited += 100) {
                pollfd p{fd, POLLOUT, 0};
                if (::poll(&p, 1, 100) == 1) {
                    // The socket also becomes ready when the connect fails, so only SO_ERROR tells
                    // success from refusal.
                    int error = 0;
                    socklen_t length = sizeof(error);
                    ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
                    break;
                }
            }
        }
        ::close(fd);
    }
    freeaddrinfo(found);
    return ok;
}

} // namespace

MqttClient::RevData::RevData(int code, std::string topic, std::string payload, std::string errorText,
                             std::string webAppId)
    : code(code), topic(std::move(topic)), payload(std::move(payload)), errorText(std::move(errorText)),
      webAppId(std::move(webAppId))
{
}

MqttClient::MqttClient() { libraryInit(); }

MqttClient::~MqttClient()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex, or the loop thread could test the flag, miss the change and then
        // sleep through the notification.
        stopping_ = true;
    }
    wake_.notify_all();
    if (mosq_)
        mosquitto_disconnect(mosq_);
    // The loop thread uses mosq_ until it ends, so the join has to come before the destroy.
    if (thread_.joinable())
        thread_.join();
    if (mosq_)
        mosquitto_destroy(mosq_);
}

bool MqttClient::topicMatches(const std::string &filter, const std::string &topic)
{
    // The library's return value only says whether the filter could be evaluated; the answer
    // itself is in result.
    bool result = false;
    return mosquitto_topic_matches_sub(filter.c_str(), topic.c_str(), &result) == MOSQ_ERR_SUCCESS && result;
}

// Stored without a lock. The thread start in init() is what makes it visible to the loop thread,
// so a later change would race with the callbacks.
void MqttClient::setMsgCallBack(const MsgCallBack &callback) { callback_ = callback; }

bool MqttClient::init(const char *host, bool cleanSession, const std::string &clientId, int port, int keepAlive)
{
    // A client is set up once: after a successful init() any further call returns false.
    if (mosq_ || !host || !*host || port < 1 || port > 65535 || keepAlive < 5)
        return false;
    // The broker finds a kept session by its client id, so one cannot be had without an id.
    if (!cleanSession && clientId.empty())
        return false;
    mosq_ = mosquitto_new(clientId.empty() ? nullptr : clientId.c_str(), cleanSession, this);
    if (!mosq_)
        return false;
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    // Tells the library that other threads publish and subscribe while run() drives the loop.
    mosquitto_threaded_set(mosq_, true);
    mosquitto_connect_v5_callback_set(mosq_, &MqttClient::onConnect);
    mosquitto_disconnect_v5_callback_set(mosq_, &MqttClient::onDisconnect);
    mosquitto_subscribe_v5_callback_set(mosq_, &MqttClient::onSubscribe);
    mosquitto_message_v5_callback_set(mosq_, &MqttClient::onMessage);
    host_ = host;
    clientId_ = clientId;
    port_ = port;
    keepAlive_ = keepAlive;
    cleanSession_ = cleanSession;
    // Makes the first pass of run() connect without waiting for reconnectServer(). It needs no
    // lock, as the thread does not exist yet.
    connectWanted_ = true;
    try {
        thread_ = std::thread(&MqttClient::run, this);
    } catch (const std::system_error &) {
        // Puts mosq_ back to null so that init() can be tried again and the destructor has nothing
        // to destroy.
        mosquitto_destroy(mosq_);
        mosq_ = nullptr;
        return false;
    }
    return true;
}

void MqttClient::run()
{
    for (;;) {
        bool serve = false;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || socketUp_ || connectWanted_; });
            if (stopping_)
                break;
            serve = socketUp_;
            // Cleared before the attempt, not after it: a reconnectServer() call that comes during
            // a failing attempt stays recorded and brings on another one.
            connectWanted_ = false;
        }
        if (!serve) {
            // Runs without the mutex, since it can take many seconds and its stop check locks the
            // mutex itself.
            const bool up = connectOnce();
            std::lock_guard<std::mutex> lock(mutex_);
            socketUp_ = up && !stopping_;
            continue;
        }
        const int rc = mosquitto_loop(mosq_, kLoopTimeoutMs, 1);
        // The socket is gone. With both flags down, the next pass sleeps until reconnectServer()
        // or the destructor wakes it.
        if (rc != MOSQ_ERR_SUCCESS) {
            std::lock_guard<std::mutex> lock(mutex_);
            socketUp_ = false;
            connected_ = false;
        }
    }
}

bool MqttClient::connectOnce()
{
    const bool up = reachable(host_, port_, 10000, [this] {
        std::lock_guard<std::mutex> lock(mutex_);
        return stopping_;
    });
    if (!up)
        return reportConnectFailure("cannot connect: broker not reachable");
    mosquitto_property *properties = nullptr;
    // A kept session must outlive the connection; MQTT 5 ends it at once unless told otherwise.
    if (!cleanSession_)
        mosquitto_property_add_int32(&properties, MQTT_PROP_SESSION_EXPIRY_INTERVAL, UINT32_MAX);
    // Success means only that the socket is up and the CONNECT was sent. The broker's answer comes
    // later, in onConnect(), which is why socketUp_ and connected_ are separate flags.
    const int rc = mosquitto_connect_bind_v5(mosq_, host_.c_str(), port_, keepAlive_, nullptr, properties);
    mosquitto_property_free_all(&properties);
    if (rc == MOSQ_ERR_SUCCESS)
        return true;
    return reportConnectFailure(std::string("cannot connect: ") + mosquitto_strerror(rc));
}

// Reports a down period once. After a loss was reported, further failed attempts stay silent until
// onConnect() sees an accepted connection and clears downReported_. Returns false in every case so
// that connectOnce() can pass it on.
bool MqttClient::reportConnectFailure(const std::string &text)
{
    std::vector<std::string> topics;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (downReported_ || stopping_)
            return false;
        downReported_ = true;
        // The topics are copied so that the callback can run after the mutex is released, even if
        // it changes wanted_.
        topics.assign(wanted_.begin(), wanted_.end());
    }
    report(topics, kConnectionLost, text);
    return false;
}

void MqttClient::report(const std::vector<std::string> &topics, int code, const std::string &text)
{
    if (!callback_)
        return;
    // One call for each topic, so with no topics the callback hears nothing.
    for (const std::string &topic : topics)
        callback_(RevData(code, topic, std::string(), text, std::string()));
}

void MqttClient::onConnect(mosquitto *, void *self, int rc, int flags, const mqtt5__property *)
{
    auto *client = static_cast<MqttClient *>(self);
    std::vector<std::string> refusedTopics;
    {
        std::lock_guard<std::mutex> lock(client->mutex_);
        if (rc != 0) {
            // Shares the flag with the other failure reports, so a refusal right after a reported
            // loss is not reported again.
            if (!client->downReported_) {
                client->downReported_ = true;
                refusedTopics.assign(client->wanted_.begin(), client->wanted_.end());
            }
        } else {
            client->connected_ = true;
            client->downReported_ = false;
            // A session the broker kept still holds its subscriptions: asking again would make it
            // send retained messages a second time.
            if (!(flags & 1)) {
                client->atBroker_.clear();
                client->confirmed_.clear();
            }
            // Only the difference is sent. With wanted a, b and b, c at the broker, a is
            // subscribed, c is unsubscribed and b is left alone.
            std::vector<std::string> add, remove;
            for (const std::string &topic : client->wanted_)
                if (!client->atBroker_.count(topic))
                    add.push_back(topic);
            for (const std::string &topic : client->atBroker_)
                if (!client->wanted_.count(topic))
                    remove.push_back(topic);
            if (!remove.empty()) {
                std::vector<char *> list = cStrings(remove);
                mosquitto_unsubscribe_multiple(client->mosq_, nullptr, int(list.size()), list.data(), nullptr);
            }
            client->subscribeLocked(add);
            client->atBroker_ = client->wanted_;
        }
    }
    if (!refusedTopics.empty())
        client->report(refusedTopics, kConnectRefused, std::string("connection refused: ") + mosquitto_reason_string(rc));
}

void MqttClient::onDisconnect(mosquitto *, void *self, int rc, const mqtt5__property *)
{
    auto *client = static_cast<MqttClient *>(self);
    std::vector<std::string> topics;
    {
        std::lock_guard<std::mutex> lock(client->mutex_);
        const bool wasConnected = client->connected_;
        client->connected_ = false;
        // These message ids belong to the lost connection; an entry left here could be taken for a
        // later subscribe with the same number.
        client->pendingSubscribes_.clear();
        // Silent for a disconnect that was asked for, while shutting down, when the broker never
        // accepted the connection, and when this down period has been reported already.
        if (rc == 0 || client->stopping_ || !wasConnected || client->downReported_)
            return;
        client->downReported_ = true;
        topics.assign(client->wanted_.begin(), client->wanted_.end());
    }
    client->report(topics, kConnectionLost, "connection lost");
}

void MqttClient::onSubscribe(mosquitto *, void *self, int mid, int count, const int *granted, const mqtt5__property *)
{
    auto *client = static_cast<MqttClient *>(self);
    std::vector<std::string> refused;
    {
        std::lock_guard<std::mutex> lock(client->mutex_);
        auto it = client->pendingSubscribes_.find(mid);
        // The answer belongs to no subscribe that is still waited for.
        if (it == client->pendingSubscribes_.end())
            return;
        const std::vector<std::string> topics = it->second;
        client->pendingSubscribes_.erase(it);
        for (int i = 0; i < count && i < int(topics.size()); ++i) {
            // Reason codes from 0x80 up are failures; lower ones give the granted QoS. A refused
            // topic stays in wanted_ but leaves atBroker_, so the next connect asks for it again.
            if (granted[i] >= 0x80) {
                refused.push_back(topics[size_t(i)]);
                client->atBroker_.erase(topics[size_t(i)]);
            } else if (client->wanted_.count(topics[size_t(i)])) {
                client->confirmed_.insert(topics[size_t(i)]);
            }
        }
    }
    client->report(refused, kSubscribeRefused, "subscription refused");
}

void MqttClient::onMessage(mosquitto *, void *self, const struct mosquitto_message *message,
                           const mqtt5__property *props)
{
    auto *client = static_cast<MqttClient *>(self);
    if (!client->callback_ || !message || !message->topic)
        return;
    // A broker that tags copies says which filters each was sent for: the copy goes to the
    // subscribers of those filters only, so no subscriber hears one message twice.
    std::vector<std::string> filters;
    // Doubles as the library's skip-first flag: false finds the first identifier, true moves on
    // past the one just read.
    bool tagged = false;
    uint32_t id = 0;
    for (const mosquitto_property *p = props;
         (p = mosquitto_property_read_varint(p, MQTT_PROP_SUBSCRIPTION_IDENTIFIER, &id, tagged)); ) {
        tagged = true;
        std::lock_guard<std::mutex> lock(client->mutex_);
        for (const std::string &filter : client->wanted_)
            if (subscriptionId(filter) == id)
                filters.push_back(filter);
    }
    if (tagged && filters.empty())
        return;  // for a filter given up since
    // Code 0 marks a real message; the error codes are all negative.
    RevData rev(0, message->topic,
                std::string(static_cast<const char *>(message->payload), size_t(message->payloadlen > 0 ? message->payloadlen : 0)),
                std::string(), std::string());
    rev.filters = std::move(filters);
    // Must be false for the first search and true from then on, or the same property would be
    // found again and again.
    bool skipFirst = false;
    char *name = nullptr;
    char *value = nullptr;
    for (const mosquitto_property *p = props;
         (p = mosquitto_property_read_string_pair(p, MQTT_PROP_USER_PROPERTY, &name, &value, skipFirst));
         skipFirst = true) {
        // Unknown names are ignored, and for a repeated name the last value wins. A sendTime that
        // is not a number becomes 0, the same as none.
        if (name && value) {
            if (!std::strcmp(name, "webAppId"))
                rev.webAppId = value;
            else if (!std::strcmp(name, "sendTime"))
                rev.time = std::strtoll(value, nullptr, 10);
            else if (!std::strcmp(name, "msgKey"))
                rev.key = value;
        }
        // The library allocates both strings for each property it returns, and the caller has to
        // free them.
        std::free(name);
        std::free(value);
        name = value = nullptr;
    }
    client->callback_(rev);
}

void MqttClient::subTopic(const std::vector<std::string> &topics)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Before init() the topics are not remembered, so subscribing has to come after it.
    if (!mosq_)
        return;
    std::vector<std::string> fresh;
    for (const std::string &topic : topics)
        if (validSubscription(topic) && wanted_.insert(topic).second)
            fresh.push_back(topic);
    // While the connection is down the topics only wait in wanted_; onConnect() subscribes them.
    if (fresh.empty() || !connected_)
        return;
    subscribeLocked(fresh);
    atBroker_.insert(fresh.begin(), fresh.end());
}

// The caller must hold mutex_. Each filter gets a SUBSCRIBE of its own, because an identifier
// applies to the whole packet.
void MqttClient::subscribeLocked(const std::vector<std::string> &topics)
{
    for (const std::string &topic : topics) {
        mosquitto_property *properties = nullptr;
        mosquitto_property_add_varint(&properties, MQTT_PROP_SUBSCRIPTION_IDENTIFIER, subscriptionId(topic));
        int mid = 0;
        // The answer may arrive on the loop thread before mid is stored. onSubscribe() needs the
        // same mutex, so it cannot look for the entry too early.
        if (mosquitto_subscribe_v5(mosq_, &mid, topic.c_str(), kQos, 0, properties) == MOSQ_ERR_SUCCESS)
            pendingSubscribes_[mid] = {topic};
        mosquitto_property_free_all(&properties);
    }
}

void MqttClient::unSubTopic(const std::vector<std::string> &topics)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!mosq_)
        return;
    std::vector<std::string> gone;
    for (const std::string &topic : topics)
        if (wanted_.erase(topic)) {
            gone.push_back(topic);
            confirmed_.erase(topic);
        }
    // While disconnected, atBroker_ keeps the topics. If the broker then resumes the session,
    // onConnect() finds them there but not in wanted_ and unsubscribes them.
    if (gone.empty() || !connected_)
        return;
    std::vector<char *> list = cStrings(gone);
    if (mosquitto_unsubscribe_multiple(mosq_, nullptr, int(list.size()), list.data(), nullptr) == MOSQ_ERR_SUCCESS)
        for (const std::string &topic : gone)
            atBroker_.erase(topic);
}

void MqttClient::pubData(const PubData &data)
{
    // A topic to publish on must not contain wildcards; such a message is dropped without a
    // report.
    if (!mosq_ || data.topic.empty() || mosquitto_pub_topic_check2(data.topic.c_str(), data.topic.size()) != MOSQ_ERR_SUCCESS)
        return;
    mosquitto_property *properties = nullptr;
    // Empty fields are not sent, so the receiver keeps its defaults for them.
    if (!data.clientIds.empty())
        mosquitto_property_add_string_pair(&properties, MQTT_PROP_USER_PROPERTY, "clientIds", data.clientIds.c_str());
    if (!data.webAppId.empty())
        mosquitto_property_add_string_pair(&properties, MQTT_PROP_USER_PROPERTY, "webAppId", data.webAppId.c_str());
    if (data.sendTime > 0)
        mosquitto_property_add_string_pair(&properties, MQTT_PROP_USER_PROPERTY, "sendTime",
                                           std::to_string(data.sendTime).c_str());
    // libmosquitto sends the same properties again with a message it resends.
    mosquitto_property_add_string_pair(&properties, MQTT_PROP_USER_PROPERTY, "msgKey", newMessageKey().c_str());
    mosquitto_publish_v5(mosq_, nullptr, data.topic.c_str(), int(data.data().size()), data.data().data(), kQos,
                         false, properties);
    // The list still belongs to this method after the publish, whatever its result.
    mosquitto_property_free_all(&properties);
}

void MqttClient::reconnectServer(bool)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Tests the socket, not connected_: while a broker's answer is still awaited, a second
        // connect would disturb the one under way.
        if (!mosq_ || socketUp_)
            return;
        connectWanted_ = true;
    }
    wake_.notify_all();
}

// What init() was given: empty when the caller left the choice of an id open.
std::string MqttClient::getClientId() const { return clientId_; }

bool MqttClient::isConnected() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return connected_;
}

bool MqttClient::isSubscribed(const std::string &topic) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // confirmed_ is kept over a lost connection in case the broker resumes the session, so it
    // counts only together with connected_.
    return connected_ && confirmed_.count(topic) > 0;
}
