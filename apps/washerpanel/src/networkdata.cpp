#include "networkdata.h"

#include "messagehandler.h"

#include <QNetworkAddressEntry>
#include <QNetworkInterface>

#include <chrono>

NetworkData::NetworkData(QObject* parent) : QObject(parent) {}

NetworkData::NetworkData(MessageHandler* owner) : QObject(nullptr), m_owner(owner) {}

NetworkData::~NetworkData()
{
    m_stop = true;
    // The monitor sees the flag at the start of its next cycle, at most one
    // 2-second sleep away.
    if (m_thread.joinable())
        m_thread.join();
}

QString NetworkData::firstAddress(const QList<QHostAddress>& addresses)
{
    for (const QHostAddress& address : addresses) {
        if (address.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        const QString text = address.toString();
        if (text != QLatin1String("127.0.0.1"))
            return text;
    }
    return QString();
}

QString NetworkData::getIPAddress()
{
    QList<QHostAddress> addresses;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& interface : interfaces) {
        const QList<QNetworkAddressEntry> entries = interface.addressEntries();
        for (const QNetworkAddressEntry& entry : entries)
            addresses.append(entry.ip());
    }
    return firstAddress(addresses);
}

void NetworkData::startMonitoring()
{
    if (!m_owner || m_thread.joinable())
        return;
    m_thread = std::thread(&NetworkData::monitor, this);
}

void NetworkData::monitor()
{
    // The last address starts empty, so a device with an address signals in
    // the first cycle; losing the address signals too.
    QString last;
    while (!m_stop) {
        const QString address = getIPAddress();
        if (address != last) {
            last = address;
            // Receivers on the GUI thread get it as a queued call.
            emit m_owner->ipAddressChanged();
        }
        std::this_thread::sleep_for(std::chrono::seconds(2));
    }
}
