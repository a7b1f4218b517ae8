#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <thread>

class MessageHandler;

// The device's IP address, which the washer pages print so that a visitor
// sees where the device is reachable. An instance owned by a command handler
// can watch the address on a thread of its own and tell the handler when it
// changes; the instance that QML creates only answers getIPAddress().
class NetworkData : public QObject {
    Q_OBJECT

public:
    explicit NetworkData(QObject* parent = nullptr);
    explicit NetworkData(MessageHandler* owner);
    ~NetworkData() override;

    // The first IPv4 address of the host, in the order the system lists its
    // interfaces and their addresses, that is not "127.0.0.1"; empty when
    // there is none.
    Q_INVOKABLE QString getIPAddress();

    // The choice getIPAddress() makes, over addresses in the system's order.
    static QString firstAddress(const QList<QHostAddress>& addresses);

    // Starts the 2-second monitor; nothing when it runs already or when
    // there is no owner to tell.
    void startMonitoring();

private:
    void monitor();

    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    MessageHandler* m_owner = nullptr;
};
