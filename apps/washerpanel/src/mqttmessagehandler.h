/*
 * The link of a to-do page to the dictation dialog manager over an MQTT
 * broker. Connects without waiting when it is created and disconnects when
 * it is destroyed, so the link lives exactly as long as its page. The client
 * library's callbacks run on its own threads; the signals they emit reach
 * QML as queued calls.
 */
#ifndef APPS_WASHERPANEL_SRC_MQTTMESSAGEHANDLER_H
#define APPS_WASHERPANEL_SRC_MQTTMESSAGEHANDLER_H

#include "jsonmessagehandler.h"

#include <mqtt/async_client.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

struct MqttClientSettings {
    std::string server_uri = "tcp://127.0.0.1:1883";
    std::string client_id = "tevctl_ind_demo";
    std::string listening_topic = "/speech/output";
    std::string reply_topic = "/speech/input";
    int qos = 2;
    bool fullscreen = true;
};

// Reads the settings from the named file. One missing or wrongly typed value
// discards the whole file: the settings are then all defaults and "No valid
// configuration file found. Using defaults" is printed.
MqttClientSettings loadMqttClientSettings(const std::string& fileName);

class MqttMessageHandler : public JsonMessageHandler,
                           public virtual mqtt::callback,
                           public virtual mqtt::iaction_listener {
    Q_OBJECT
public:
    explicit MqttMessageHandler(QObject* parent = nullptr);
    ~MqttMessageHandler() override;

    const MqttClientSettings& settings() const { return m_settings; }
    // Subscriptions the broker has confirmed so far.
    int confirmedSubscriptions() const { return m_confirmedSubscriptions.load(); }

public slots:
    void sendReply(const QString& text) override;

private:
    class SubscriptionListener : public virtual mqtt::iaction_listener {
    public:
        explicit SubscriptionListener(MqttMessageHandler* handler)
            : m_handler(handler)
        {
        }
        void on_failure(const mqtt::token& token) override;
        void on_success(const mqtt::token& token) override;

    private:
        MqttMessageHandler* m_handler;
    };

    // The connect request's outcome.
    void on_failure(const mqtt::token& token) override;
    void on_success(const mqtt::token& token) override;
    void connection_lost(const std::string& cause) override;
    void message_arrived(mqtt::const_message_ptr msg) override;
    void delivery_complete(mqtt::delivery_token_ptr token) override;
    void connected(const std::string& cause) override;

    void subscribe();

    MqttClientSettings m_settings;
    std::unique_ptr<mqtt::async_client> m_client;
    SubscriptionListener m_subscriptionListener;
    mqtt::connect_options m_connectOptions;
    std::atomic<int> m_confirmedSubscriptions { 0 };
    std::atomic<bool> m_linkUp { false };
    // Taken by every use of the client from its threads and by the destructor,
    // so that nothing subscribes while the link is being closed.
    std::mutex m_closingMutex;
    bool m_closing = false;
};

#endif
