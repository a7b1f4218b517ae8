#include "mqttmessagehandler.h"

#include <rapidjson/document.h>
#include <rapidjson/istreamwrapper.h>
#include <rapidjson/pointer.h>

#include <exception>
#include <fstream>
#include <iostream>

namespace {

const rapidjson::Value* stringAt(const rapidjson::Document& doc, const char* pointer)
{
    const rapidjson::Value* value = rapidjson::Pointer(pointer).Get(doc);
    return value && value->IsString() ? value : nullptr;
}

} // namespace

MqttClientSettings loadMqttClientSettings(const std::string& fileName)
{
    MqttClientSettings defaults;
    std::ifstream in(fileName);
    rapidjson::Document doc;
    bool valid = false;
    if (in) {
        rapidjson::IStreamWrapper stream(in);
        doc.ParseStream(stream);
        valid = !doc.HasParseError();
    }
    const rapidjson::Value *uri = nullptr, *id = nullptr, *listening = nullptr, *reply = nullptr;
    const rapidjson::Value *qos = nullptr, *fullscreen = nullptr;
    if (valid) {
        uri = stringAt(doc, "/mqtt/server_uri");
        id = stringAt(doc, "/mqtt/client_id");
        listening = stringAt(doc, "/mqtt/listening_topic");
        reply = stringAt(doc, "/mqtt/reply_topic");
        qos = rapidjson::Pointer("/mqtt/qos").Get(doc);
        fullscreen = rapidjson::Pointer("/gui/fullscreen").Get(doc);
        valid = uri && id && listening && reply && qos && qos->IsInt() && qos->GetInt() >= 0
            && qos->GetInt() <= 2 && (!fullscreen || fullscreen->IsBool());
    }
    if (!valid) {
        std::cout << "No valid configuration file found. Using defaults" << std::endl;
        return defaults;
    }
    MqttClientSettings settings;
    settings.server_uri = uri->GetString();
    settings.client_id = id->GetString();
    settings.listening_topic = listening->GetString();
    settings.reply_topic = reply->GetString();
    settings.qos = qos->GetInt();
    settings.fullscreen = fullscreen ? fullscreen->GetBool() : true;
    return settings;
}

MqttMessageHandler::MqttMessageHandler(QObject* parent)
    : JsonMessageHandler(parent)
    , m_settings(loadMqttClientSettings("config.json"))
    , m_subscriptionListener(this)
{
    m_connectOptions.set_keep_alive_interval(60);
    m_connectOptions.set_clean_session(false);
    m_connectOptions.set_automatic_reconnect(true);
    try {
        // No persistence: nothing of the link outlives the page.
        m_client = std::make_unique<mqtt::async_client>(
            m_settings.server_uri, m_settings.client_id, static_cast<mqtt::iclient_persistence*>(nullptr));
        m_client->set_callback(*this);
    } catch (const std::exception&) {
        // A server address the client library refuses: the page works without updates.
        std::cout << "Connecting to the MQTT server " << m_settings.server_uri << "... " << std::endl;
        std::cout << "Connection failure" << std::endl;
        m_client.reset();
        return;
    }

    std::cout << "Connecting to the MQTT server " << m_settings.server_uri << "... " << std::endl;
    try {
        m_client->connect(m_connectOptions, nullptr, *this);
    } catch (const std::exception&) {
        std::cout << "Connection failure" << std::endl;
    }
}

MqttMessageHandler::~MqttMessageHandler()
{
    {
        std::lock_guard<std::mutex> lock(m_closingMutex);
        m_closing = true;
    }
    if (!m_client) {
        std::cout << "Error while disconnecting MQTT" << std::endl;
        return;
    }
    try {
        m_client->disconnect()->wait();
        std::cout << "MQTT client disconnected" << std::endl;
    } catch (const std::exception&) {
        std::cout << "Error while disconnecting MQTT" << std::endl;
    }
    // Nothing may reach the handler once it is gone; the client library
    // refuses this for a client that never connected, which is as good.
    try {
        m_client->disable_callbacks();
    } catch (const std::exception&) {
    }
}

void MqttMessageHandler::sendReply(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::cout << "Sending reply " << bytes.constData() << std::endl;
    if (!m_client)
        return;
    try {
        m_client->publish(m_settings.reply_topic, bytes.constData(), static_cast<size_t>(bytes.size()),
            m_settings.qos, false);
    } catch (const std::exception& e) {
        // Not connected: the reply is dropped, the page goes on.
        std::cerr << "Reply not sent: " << e.what() << std::endl;
    }
}

void MqttMessageHandler::on_failure(const mqtt::token&) { std::cout << "Connection failure" << std::endl; }

void MqttMessageHandler::on_success(const mqtt::token&)
{
    // The client library reports the success of one connection more than
    // once (and again after each automatic reconnection): act once for each.
    if (m_linkUp.exchange(true))
        return;
    std::cout << "Connection success" << std::endl;
    if (m_settings.fullscreen)
        emit fullscreenUpdate();
}

void MqttMessageHandler::connected(const std::string&)
{
    // Every connection subscribes, the first and each automatic reconnection
    // alike: a broker that restarts without a stored session has forgotten
    // the subscription, and the page would never hear a dictation again.
    subscribe();
}

void MqttMessageHandler::subscribe()
{
    std::lock_guard<std::mutex> lock(m_closingMutex);
    if (m_closing)
        return;
    try {
        m_client->subscribe(m_settings.listening_topic, m_settings.qos, nullptr, m_subscriptionListener);
    } catch (const std::exception&) {
        std::cout << "Subscription failure" << std::endl;
    }
}

void MqttMessageHandler::connection_lost(const std::string& cause)
{
    m_linkUp.store(false);
    std::cout << "Connection lost" << std::endl;
    if (!cause.empty())
        std::cout << "  cause: " << cause << std::endl;
}

void MqttMessageHandler::message_arrived(mqtt::const_message_ptr msg)
{
    // Nothing thrown here may reach the client library's thread.
    try {
        handleJsonMessage(msg->get_payload_str());
    } catch (const std::exception& e) {
        std::cerr << "Message not handled: " << e.what() << std::endl;
    }
}

void MqttMessageHandler::delivery_complete(mqtt::delivery_token_ptr) { }

void MqttMessageHandler::SubscriptionListener::on_failure(const mqtt::token&)
{
    std::cout << "Subscription failure" << std::endl;
}

void MqttMessageHandler::SubscriptionListener::on_success(const mqtt::token& token)
{
    std::cout << "Subscription success";
    auto topics = token.get_topics();
    if (topics && !topics->empty())
        std::cout << "  token topic: '" << (*topics)[0] << "', ...";
    std::cout << std::endl;
    ++m_handler->m_confirmedSubscriptions;
}
