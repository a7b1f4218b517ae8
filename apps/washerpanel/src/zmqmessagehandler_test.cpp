// ZmqMessageHandler against a real DEALER peer on the loop-back address, as
// the washer recogniser connects. The cases bind a free port named by the
// settings key "zmq_endpoint", but the first binds the default port 6666:
// the test takes the resource lock "zmq_port_6666".

#include "panel_startup.h"
#include "testing/panel_test_support.h"
#include "testing/zmq_peer.h"
#include "zmqmessagehandler.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTcpServer>
#include <QThread>
#include <QtTest>


using panel_testing::Peer;
using panel_testing::freeLoopbackEndpoint;

namespace {


// Every log line of the test, passed on to QtTest's own handler.
QStringList logLines;
// The handler that was installed before collectLog(), stored by initTestCase(). It is called
// without a check, so collectLog() may run only once it is set.
QtMessageHandler testLogHandler = nullptr;

// Passing the line on is essential: QtTest's handler is what matches the messages announced with
// ignoreMessage(), and without it those expectations would fail.
void collectLog(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    logLines.append(message);
    testLogHandler(type, context, message);
}

// Builds a frame as the link carries it, by default with a closing NUL: "status_request" becomes
// 15 bytes. The text ends at its first NUL, so bytes with NULs inside must be built with an
// explicit length.
QByteArray frame(const char* text, bool nul = true)
{
    QByteArray bytes(text);
    if (nul)
        bytes.append('\0');
    return bytes;
}

} // namespace

// The handler under test and its peer are real sockets in one process. The handler reads only when
// its notifier fires in the event loop, so the cases wait with QTRY_COMPARE, which keeps that loop
// running.
class ZmqMessageHandlerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void bindsTheLoopbackByDefault();
    void drainsEveryWaitingMessageInOrder();
    void twoFrameMessageIsItsFirstFrame();
    void nulBytes_data();
    void nulBytes();
    void statusResponseIsOneFrame();
    void replyWithoutPeerIsDropped();
    void portIsFreeAfterDestruction();
    void portTakenLeavesAHandlerWithoutLink();
    void endpointFromTheSettings();
    void qmlPageAnswersTheStatusRequest();

private:
    QScopedPointer<QTemporaryDir> m_folder;
    QString m_endpoint;
};

void ZmqMessageHandlerTest::initTestCase()
{
    testLogHandler = qInstallMessageHandler(collectLog);
    // Makes the QML import of the last case available; once is enough for the whole program.
    registerPanelQmlTypes();
}

void ZmqMessageHandlerTest::init()
{
    m_folder.reset(new QTemporaryDir);
    panel_testing::usePrivateSettings(*m_folder);
    m_endpoint = freeLoopbackEndpoint();
    // Stored before a case constructs its handler, because the handler reads the endpoint only in
    // its constructor.
    QSettings().setValue("zmq_endpoint", m_endpoint);
    // Lets a case search the log without finding lines of an earlier one.
    logLines.clear();
}

void ZmqMessageHandlerTest::cleanup()
{
    m_folder.reset();
}

void ZmqMessageHandlerTest::bindsTheLoopbackByDefault()
{
    // Undoes what init() stored, so the handler falls back to its built-in endpoint.
    QSettings().remove("zmq_endpoint");
    // Both lines are logged by the constructor, so they have to be announced before the handler
    // exists.
    QTest::ignoreMessage(QtInfoMsg, "Binding to address tcp://127.0.0.1:6666");
    QTest::ignoreMessage(QtInfoMsg, "Socket bound.");
    ZmqMessageHandler handler;
    QSignalSpy statuses(&handler, &MessageHandler::statusRequest);
    Peer peer("tcp://127.0.0.1:6666");
    peer.send({frame("status_request")});
    QTRY_COMPARE(statuses.count(), 1);
    // Announced last, as the handler logs it when it is destroyed at the end of this function.
    QTest::ignoreMessage(QtInfoMsg, "Zmq server stopped.");
}

void ZmqMessageHandlerTest::drainsEveryWaitingMessageInOrder()
{
    ZmqMessageHandler handler;
    // All three signals append to this one list, which shows their order across the kinds;
    // separate spies would only give counts.
    QStringList seen;
    connect(&handler, &MessageHandler::micState, [&seen](int state) { seen << QString("mic %1").arg(state); });
    connect(&handler, &MessageHandler::statusRequest, [&seen] { seen << "status"; });
    connect(&handler, &MessageHandler::programSelection,
            [&seen](int program, int temp, int speed, int extra, int hours, int minutes) {
                seen << QString("program %1 %2 %3 %4 %5 %6").arg(program).arg(temp).arg(speed).arg(extra)
                            .arg(hours).arg(minutes);
            });
    Peer peer(m_endpoint);
    peer.send({frame("status_request")});
    // Once this message has arrived the connection stands, so the burst below does not depend on
    // how long connecting takes.
    QTRY_COMPARE(seen.size(), 1);

    // Three messages arrive while the event loop does not run: the socket's
    // descriptor then signals once, and all three must be read in that one
    // activation (no further signal would come for them).
    peer.send({frame("mic_state_change,1")});
    peer.send({frame("program_selection,1,2,3,4,-1,-1")});
    peer.send({frame("mic_state_change,0")});
    // Sleeping blocks this thread and with it the event loop, while the messages pile up in the
    // socket.
    QThread::msleep(300);
    QTRY_COMPARE(seen.size(), 4);
    // Each message appears once and in sending order, with the -1 arguments passed on unchanged.
    QCOMPARE(seen, QStringList({"status", "mic 1", "program 1 2 3 4 -1 -1", "mic 0"}));
}

void ZmqMessageHandlerTest::twoFrameMessageIsItsFirstFrame()
{
    ZmqMessageHandler handler;
    QSignalSpy statuses(&handler, &MessageHandler::statusRequest);
    QSignalSpy mics(&handler, &MessageHandler::micState);
    Peer peer(m_endpoint);
    // The second frame is a valid command by itself, so reading it as a message of its own would
    // show as a "mic 1".
    peer.send({frame("status_request"), frame("mic_state_change,1")});
    peer.send({frame("mic_state_change,0")});
    QTRY_COMPARE(mics.count(), 1);
    // The single microphone signal carries 0, so it comes from the second message and not from the
    // extra frame of the first.
    QCOMPARE(mics.at(0).at(0).toInt(), 0);
    QCOMPARE(statuses.count(), 1);
    // Nor was the extra frame taken for an unknown command, which would have been logged.
    QVERIFY(logLines.filter("Invalid command").isEmpty());
}

void ZmqMessageHandlerTest::nulBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("statusRequests");
    QTest::addColumn<QString>("log");
    QTest::newRow("with its NUL") << frame("status_request") << 1 << QString();
    QTest::newRow("without NUL") << frame("status_request", false) << 1 << QString();
    // Only one NUL is taken off: the other stays in the command.
    QTest::newRow("two NULs") << QByteArray("status_request\0\0", 16) << 0
                              << "Invalid command 'status_request' received. sizeof(tokens) = 1";
    // Nothing is left to split into tokens here or in the next row, hence 0 tokens, while one
    // unknown word counts as 1.
    QTest::newRow("empty frame") << QByteArray() << 0 << "Invalid command '' received. sizeof(tokens) = 0";
    QTest::newRow("only a NUL") << frame("") << 0 << "Invalid command '' received. sizeof(tokens) = 0";
    QTest::newRow("one word") << frame("hello") << 0 << "Invalid command 'hello' received. sizeof(tokens) = 1";
}

void ZmqMessageHandlerTest::nulBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, statusRequests);
    QFETCH(QString, log);
    ZmqMessageHandler handler;
    QSignalSpy statuses(&handler, &MessageHandler::statusRequest);
    QSignalSpy mics(&handler, &MessageHandler::micState);
    // Announced only in rows that expect a warning, since an announced message that never comes
    // fails the case.
    if (!log.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, log.toUtf8().constData());
    Peer peer(m_endpoint);
    peer.send({bytes});
    // A message after it shows that it has been handled.
    peer.send({frame("mic_state_change,1")});
    // Messages from one peer are handled in order, so after this the message under test has been
    // dealt with, and a count of 0 below means rejected and not merely late.
    QTRY_COMPARE(mics.count(), 1);
    QCOMPARE(statuses.count(), statusRequests);
}

void ZmqMessageHandlerTest::statusResponseIsOneFrame()
{
    ZmqMessageHandler handler;
    QSignalSpy statuses(&handler, &MessageHandler::statusRequest);
    Peer peer(m_endpoint);
    peer.send({frame("status_request")});
    QTRY_COMPARE(statuses.count(), 1);
    QTest::ignoreMessage(QtInfoMsg, "Sending reply 'status_reply,0,5'");
    handler.statusResponse(0, 5);
    // The reply is read from the peer's side, so this checks what really went over the link.
    const QByteArrayList frames = peer.receive();
    QCOMPARE(frames.size(), 1);
    // 16 characters and the closing NUL make 17 bytes; the length is given because the text would
    // otherwise end before the NUL.
    QCOMPARE(frames[0], QByteArray("status_reply,0,5\0", 17));
}

void ZmqMessageHandlerTest::replyWithoutPeerIsDropped()
{
    ZmqMessageHandler handler;
    // No peer exists in this case. The non-blocking send fails at once with this error, where a
    // blocking one would hang the test.
    QTest::ignoreMessage(QtWarningMsg, "Error during zmq_send of closingRequest: Resource temporarily unavailable");
    handler.statusResponse(1, 2);
}

void ZmqMessageHandlerTest::portIsFreeAfterDestruction()
{
    // Every round binds the same endpoint again right after the handler of the round before was
    // destroyed at the end of the loop body.
    for (int round = 0; round < 3; ++round) {
        // Logged only after a successful bind, so a port still in use fails the round here.
        QTest::ignoreMessage(QtInfoMsg, "Socket bound.");
        ZmqMessageHandler handler;
        QSignalSpy statuses(&handler, &MessageHandler::statusRequest);
        Peer peer(m_endpoint);
        peer.send({frame("status_request")});
        QTRY_COMPARE(statuses.count(), 1);
        // A reply left queued does not hold the port: the linger is 0.
        handler.statusResponse(round, round);
    }
}

void ZmqMessageHandlerTest::portTakenLeavesAHandlerWithoutLink()
{
    ZmqMessageHandler first;
    // Announced between the two handlers because the second one fails while it is being
    // constructed.
    QTest::ignoreMessage(QtCriticalMsg, "ZmqMessageHandler: 'status == 0' failed: Address already in use");
    ZmqMessageHandler second;
    QTest::ignoreMessage(QtWarningMsg, "Error during zmq_send of closingRequest: no socket");
    // The failed constructor has closed its socket, so the reply ends in a warning and the object
    // stays usable.
    second.statusResponse(0, 0);

    // The first keeps the link.
    QSignalSpy statuses(&first, &MessageHandler::statusRequest);
    QSignalSpy lost(&second, &MessageHandler::statusRequest);
    Peer peer(m_endpoint);
    peer.send({frame("status_request")});
    QTRY_COMPARE(statuses.count(), 1);
    // The second handler never got the port, so the request reaches the first one alone.
    QCOMPARE(lost.count(), 0);
}

void ZmqMessageHandlerTest::endpointFromTheSettings()
{
    QTest::ignoreMessage(QtInfoMsg, QString("Binding to address %1").arg(m_endpoint).toUtf8().constData());
    ZmqMessageHandler handler;
    QSignalSpy statuses(&handler, &MessageHandler::statusRequest);
    // The log line alone would not prove the bind; the peer connects to the same endpoint and gets
    // a message through.
    Peer peer(m_endpoint);
    peer.send({frame("status_request")});
    QTRY_COMPARE(statuses.count(), 1);
}

void ZmqMessageHandlerTest::qmlPageAnswersTheStatusRequest()
{
    // Declared before the page, so the page is destroyed while its engine still exists.
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQml 2.2\n"
                      "import halvorn.ns.qt.message_handler 1.0\n"
                      "MessageHandler { onStatusRequest: statusResponse(1, 30) }\n",
                      QUrl());
    QScopedPointer<QObject> page(component.create());
    // Shows the QML error text when the page cannot be created, for example when the import is not
    // registered.
    QVERIFY2(page, qPrintable(component.errorString()));
    // The QML name MessageHandler has to produce the ZeroMQ handler, or the peer below would have
    // nobody to talk to.
    QVERIFY(qobject_cast<ZmqMessageHandler*>(page.data()));
    Peer peer(m_endpoint);
    peer.send({frame("status_request")});
    const QByteArrayList frames = peer.receive();
    // The request went through the page's own QML handler, whose arguments 1 and 30 come back in
    // the reply: 17 characters and the NUL, 18 bytes.
    QCOMPARE(frames, QByteArrayList{QByteArray("status_reply,1,30\0", 18)});
}

QTEST_GUILESS_MAIN(ZmqMessageHandlerTest)
#include "zmqmessagehandler_test.moc"
