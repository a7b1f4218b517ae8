#pragma once

#include "messagehandler.h"

#include <QString>

class QSocketNotifier;

// The command link over ZeroMQ: a DEALER socket bound while the washer page
// that declares the handler is open. It binds "tcp://127.0.0.1:6666", where
// the recogniser on the same device connects; the settings key
// "zmq_endpoint" names another endpoint ("tcp://0.0.0.0:6666" opens the link
// to the network, where any host could then set programmes).
class ZmqMessageHandler : public MessageHandler {
    Q_OBJECT

public:
    static const char* const defaultEndpoint;

    explicit ZmqMessageHandler(QObject* parent = nullptr);
    ~ZmqMessageHandler() override;

    void sendReply(const QString& text) override;

private slots:
    // Handles every message that is waiting: the socket's descriptor signals
    // only that its state may have changed, not once per message.
    void readZmqData();

private:
    bool openSocket(const QString& endpoint);
    void closeSocket();

    int m_linger = 0;
    void* m_context = nullptr;
    void* m_socket = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    bool m_reading = false;
};
