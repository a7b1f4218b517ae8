/*
 * Checks how the device's address is chosen and how changes to it are signalled. The choice is
 * tested on fixed lists through firstAddress(), while the other tests use the machine's real
 * interfaces and the real 2-second cycle, so they depend on timing. One of them is skipped on a
 * machine without a usable address.
 */
#include "messagehandler.h"
#include "networkdata.h"

#include <QElapsedTimer>
#include <QtTest>

namespace {

class SilentHandler : public MessageHandler {
public:
    void sendReply(const QString&) override {}
};

QList<QHostAddress> addresses(const QStringList& texts)
{
    QList<QHostAddress> list;
    for (const QString& text : texts)
        list.append(QHostAddress(text));
    return list;
}

} // namespace

class NetworkDataTest : public QObject {
    Q_OBJECT

private slots:
    void firstAddress_data();
    void firstAddress();
    void getIPAddressIsNeverTheLoopback();
    void monitorSignalsTheFirstAddressOnceAndStops();
    void instanceWithoutOwnerNeverMonitors();
};

void NetworkDataTest::firstAddress_data()
{
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QString>("address");
    QTest::newRow("loop-back and one other") << QStringList{"127.0.0.1", "192.0.2.7"} << QString("192.0.2.7");
    QTest::newRow("only loop-back") << QStringList{"127.0.0.1"} << QString();
    QTest::newRow("none") << QStringList{} << QString();
    // Both IPv6 addresses are passed over by their protocol, although fe80::1 is no loop-back
    // address.
    QTest::newRow("IPv6 first") << QStringList{"::1", "fe80::1", "198.51.100.2"} << QString("198.51.100.2");
    QTest::newRow("only IPv6") << QStringList{"::1", "2001:db8::5"} << QString();
    QTest::newRow("first of two") << QStringList{"203.0.113.9", "192.0.2.7"} << QString("203.0.113.9");
    // Only the text "127.0.0.1" is passed over, not the whole loop-back net.
    QTest::newRow("other loop-back") << QStringList{"127.0.0.1", "127.0.1.1"} << QString("127.0.1.1");
}

void NetworkDataTest::firstAddress()
{
    QFETCH(QStringList, listed);
    QFETCH(QString, address);
    QCOMPARE(NetworkData::firstAddress(addresses(listed)), address);
}

void NetworkDataTest::getIPAddressIsNeverTheLoopback()
{
    NetworkData data;
    const QString address = data.getIPAddress();
    QVERIFY(address != "127.0.0.1");
    // Empty is a valid answer on a machine without a network.
    if (!address.isEmpty())
        QCOMPARE(QHostAddress(address).protocol(), QAbstractSocket::IPv4Protocol);
}

void NetworkDataTest::monitorSignalsTheFirstAddressOnceAndStops()
{
    NetworkData probe;
    // Without an address the monitor's first comparison is empty against empty, so it would signal
    // nothing.
    if (probe.getIPAddress().isEmpty())
        QSKIP("this machine has no address but the loop-back one");
    QElapsedTimer timer;
    {
        SilentHandler handler;
        // The signal comes from the monitor thread; a receiver on this
        // thread gets it as a queued call.
        QObject receiver;
        int changes = 0;
        connect(&handler, &MessageHandler::ipAddressChanged, &receiver, [&changes] { ++changes; });
        handler.startNetworkMonitoring();
        // Must change nothing: a second monitor would signal the address again, and assigning to a
        // std::thread that is still running ends the program.
        handler.startNetworkMonitoring();
        QTRY_COMPARE_WITH_TIMEOUT(changes, 1, 1000);
        // Unchanged addresses in the cycles after the first give nothing.
        QTest::qWait(2500);
        // The first cycle signals at once and the second comes after about 2 seconds, so 2.5
        // seconds cover at least one unchanged cycle.
        QCOMPARE(changes, 1);
        // Started last in the block, so it measures the handler's destruction, which waits for the
        // monitor.
        timer.start();
    }
    // The join waits at most one 2-second cycle.
    QVERIFY2(timer.elapsed() < 2500, qPrintable(QString::number(timer.elapsed())));
}

void NetworkDataTest::instanceWithoutOwnerNeverMonitors()
{
    NetworkData data;
    data.startMonitoring();
    QElapsedTimer timer;
    timer.start();
    {
        NetworkData other;
        other.startMonitoring();
    }
    // Nothing to join.
    QVERIFY(timer.elapsed() < 500);
}

QTEST_GUILESS_MAIN(NetworkDataTest)
#include "networkdata_test.moc"
