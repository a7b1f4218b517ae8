// The to-do pages' link: settings file rules, reading of the dialog
// manager's messages, and the link through a real broker, including a
// broker that restarts without keeping its sessions.
#include "jsonmessagehandler.h"
#include "mqttmessagehandler.h"

#include "tests/support/mosquitto.h"
#include "tests/support/mqtt_probe.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>

namespace {

// A stream buffer that several threads may write into.
class LockedBuffer : public std::stringbuf {
public:
    // Returns a copy made under the lock, so a test can poll the text while other threads are
    // still writing.
    std::string text()
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        return str();
    }

protected:
    int overflow(int c) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        return std::stringbuf::overflow(c);
    }
    // The lock is held for one run of characters. A line built from several << calls takes it
    // several times, so lines from different threads may interleave.
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        return std::stringbuf::xsputn(s, n);
    }

private:
    std::recursive_mutex m_mutex; // xsputn may call overflow
};

// Takes what is written to a standard stream while it lives.
class Capture {
public:
    explicit Capture(std::ostream& stream)
        : m_stream(stream)
        , m_old(stream.rdbuf(&m_buffer))
    {
    }
    // Puts the old buffer back before m_buffer is destroyed, so the stream is not left with a dead
    // buffer. Captures of the same stream must therefore end in the reverse order of their start.
    ~Capture() { m_stream.rdbuf(m_old); }
    std::string text() { return m_buffer.text(); }

private:
    std::ostream& m_stream;
    // Must stay declared before m_old: the initialiser of m_old hands this buffer to the stream
    // and keeps the one it replaces.
    LockedBuffer m_buffer;
    std::streambuf* m_old;
};

// Keeps replies in a list instead of sending them, so the reading of messages and the building of
// commands can be tested without a broker.
class RecordingHandler : public JsonMessageHandler {
    Q_OBJECT
public:
    QStringList replies;
public slots:
    void sendReply(const QString& text) override { replies << text; }
};

// Receives the handler's signals on the test's thread, as a page does.
class Receiver : public QObject {
    Q_OBJECT
public:
    QList<bool> listening;
    QStringList dictations;
    // Counts the signals rather than setting a flag, so a test can tell one connection from two.
    int fullscreen = 0;
public slots:
    void onListening(bool state) { listening << state; }
    void onDictation(const QString& text) { dictations << text; }
    void onFullscreen() { ++fullscreen; }
};

// The connections are of Qt's automatic kind. A signal emitted on the receiver's own thread runs
// the slot at once; one from a client thread is queued and needs the test's event loop to run.
void attach(JsonMessageHandler& handler, Receiver& receiver)
{
    QObject::connect(&handler, &JsonMessageHandler::listeningStateUpdate, &receiver, &Receiver::onListening);
    QObject::connect(&handler, &JsonMessageHandler::dictationIntentUpdate, &receiver, &Receiver::onDictation);
    QObject::connect(&handler, &JsonMessageHandler::fullscreenUpdate, &receiver, &Receiver::onFullscreen);
}

// The orthography goes into the JSON text as it is, so the caller must escape it: a backslash is
// passed as two, and a bare quotation mark would break the message.
std::string dictation(const std::string& orthography)
{
    return R"({"header":{"source":"dm","type":"intent","version":"1.6.0"},"content":{"intent":"dictation","orthography":")"
        + orthography + R"("}})";
}

// The stream closes on return, so the text is complete on disk before a handler reads it. A
// relative path lands in the directory that init() made current.
void writeFile(const QString& path, const std::string& text)
{
    std::ofstream out(path.toStdString());
    out << text;
}

// Names no "gui" member, so fullscreen keeps its default of true; the broker tests count on that
// when they expect fullscreen signals.
std::string configFor(const std::string& uri, const std::string& clientId)
{
    return R"({"mqtt":{"server_uri":")" + uri + R"(","client_id":")" + clientId
        + R"(","listening_topic":"/speech/output","reply_topic":"/speech/input","qos":2}})";
}

} // namespace

// Qt Test runs each private slot as a test, except init() and cleanup(), which it runs around
// every test and every data row, and the slots ending in _data, which supply the rows for the test
// of the same name.
class MqttMessageHandlerTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void settingsFile_data();
    void settingsFile();
    void settingsWithoutFile();
    void readingMessages_data();
    void readingMessages();
    void playPromptCommand();
    void linkThroughBroker();
    void subscribesAgainAfterBrokerRestart();
    void unreachableBroker();

private:
    QTemporaryDir* m_dir = nullptr;
    QString m_oldDir;
};

void MqttMessageHandlerTest::init()
{
    // The handler reads "config.json" from the working directory.
    m_oldDir = QDir::currentPath();
    // A new directory for each row means that no config.json is left over from an earlier one;
    // settingsWithoutFile() depends on this.
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir::setCurrent(m_dir->path()));
}

void MqttMessageHandlerTest::cleanup()
{
    // Leaves the directory before it is removed, as a process should not stay in a deleted working
    // directory and some systems refuse to delete one in use.
    QDir::setCurrent(m_oldDir);
    delete m_dir;
    m_dir = nullptr;
}

void MqttMessageHandlerTest::settingsFile_data()
{
    // In rows with valid false, the columns after it are only fillers: settingsFile() does not
    // fetch them and compares with the defaults instead.
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("uri");
    QTest::addColumn<int>("qos");
    QTest::addColumn<bool>("fullscreen");
    // The "mqtt" member without the outer braces, so that rows can append further members. %1 is
    // replaced as plain text, which lets a row put a quoted string or a fraction where qos
    // belongs.
    const QString mqtt
        = R"("mqtt":{"server_uri":"tcp://10.1.2.3:1884","client_id":"panel7","listening_topic":"/out",)"
          R"("reply_topic":"/in","qos":%1})";
    QTest::newRow("all values, no gui")
        << "{" + mqtt.arg("1") + "}" << true << "tcp://10.1.2.3:1884" << 1 << true;
    QTest::newRow("fullscreen off") << "{" + mqtt.arg("0") + R"(,"gui":{"fullscreen":false}})" << true
                                    << "tcp://10.1.2.3:1884" << 0 << false;
    QTest::newRow("other members ignored")
        << "{" + mqtt.arg("2") + R"(,"extra":[1,2]})" << true << "tcp://10.1.2.3:1884" << 2 << true;
    QTest::newRow("qos as text") << "{" + mqtt.arg(R"("2")") + "}" << false << "" << 0 << false;
    // MQTT knows the levels 0, 1 and 2, so 3 is the first value above the range.
    QTest::newRow("qos out of range") << "{" + mqtt.arg("3") + "}" << false << "" << 0 << false;
    QTest::newRow("qos not integer") << "{" + mqtt.arg("1.5") + "}" << false << "" << 0 << false;
    QTest::newRow("fullscreen as text")
        << "{" + mqtt.arg("1") + R"(,"gui":{"fullscreen":"no"}})" << false << "" << 0 << false;
    // The other four values are good, so the missing client_id alone must cause the refusal.
    QTest::newRow("client id missing")
        << R"({"mqtt":{"server_uri":"tcp://h:1","listening_topic":"/o","reply_topic":"/i","qos":1}})" << false
        << "" << 0 << false;
    QTest::newRow("topic a number")
        << R"({"mqtt":{"server_uri":"tcp://h:1","client_id":"c","listening_topic":5,"reply_topic":"/i","qos":1}})"
        << false << "" << 0 << false;
    // Cut off after the colon, as a half-written file would be.
    QTest::newRow("not JSON") << "{\"mqtt\": " << false << "" << 0 << false;
}

void MqttMessageHandlerTest::settingsFile()
{
    QFETCH(QString, file);
    QFETCH(bool, valid);
    writeFile("config.json", file.toStdString());
    MqttClientSettings settings;
    std::string printed;
    {
        // The capture covers just the load, and the text is copied out before the block ends
        // because the buffer goes with it.
        Capture out(std::cout);
        settings = loadMqttClientSettings("config.json");
        printed = out.text();
    }
    if (valid) {
        QFETCH(QString, uri);
        QFETCH(int, qos);
        QFETCH(bool, fullscreen);
        QCOMPARE(QString::fromStdString(settings.server_uri), uri);
        QCOMPARE(settings.client_id, std::string("panel7"));
        QCOMPARE(settings.listening_topic, std::string("/out"));
        QCOMPARE(settings.reply_topic, std::string("/in"));
        QCOMPARE(settings.qos, qos);
        QCOMPARE(settings.fullscreen, fullscreen);
        // A good file must load silently; the message about defaults belongs to the refused ones.
        QCOMPARE(printed, std::string());
    } else {
        // One bad value discards the file: nothing of it is mixed in.
        MqttClientSettings defaults;
        QCOMPARE(settings.server_uri, defaults.server_uri);
        QCOMPARE(settings.client_id, defaults.client_id);
        QCOMPARE(settings.listening_topic, defaults.listening_topic);
        QCOMPARE(settings.reply_topic, defaults.reply_topic);
        QCOMPARE(settings.qos, defaults.qos);
        QCOMPARE(settings.fullscreen, defaults.fullscreen);
        QCOMPARE(printed, std::string("No valid configuration file found. Using defaults\n"));
    }
}

// Spells the defaults out as literals. The refused rows of settingsFile() compare with a
// default-made MqttClientSettings, so they would not notice a changed default; this test does.
void MqttMessageHandlerTest::settingsWithoutFile()
{
    Capture out(std::cout);
    MqttClientSettings settings = loadMqttClientSettings("config.json");
    QCOMPARE(out.text(), std::string("No valid configuration file found. Using defaults\n"));
    QCOMPARE(settings.server_uri, std::string("tcp://127.0.0.1:1883"));
    QCOMPARE(settings.client_id, std::string("tevctl_ind_demo"));
    QCOMPARE(settings.listening_topic, std::string("/speech/output"));
    QCOMPARE(settings.reply_topic, std::string("/speech/input"));
    QCOMPARE(settings.qos, 2);
    QCOMPARE(settings.fullscreen, true);
}

void MqttMessageHandlerTest::readingMessages_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("listening"); // "true", "false" or "" for no signal
    // The mark "-" stands for no signal, which leaves the empty string free to mean an emitted
    // empty text.
    QTest::addColumn<QString>("dictation"); // the emitted text, "-" for no signal
    QTest::addColumn<QString>("complaint"); // on standard error
    QTest::addColumn<QString>("printed"); // on standard output
    // A template for the value. QByteArray::replace() changes the array it is called on, so each
    // row works on a copy.
    const QByteArray event = R"({"header":{"type":"event"},"content":{"name":"listening","value":%1}})";
    QTest::newRow("listening true") << QByteArray(event).replace("%1", "true") << "true"
                                    << "-"
                                    << ""
                                    << "";
    QTest::newRow("listening false") << QByteArray(event).replace("%1", "false") << "false"
                                     << "-"
                                     << ""
                                     << "";
    // The quoted "true" is a JSON string, not a boolean: it must give a complaint and no signal,
    // with no conversion.
    QTest::newRow("listening as text") << QByteArray(event).replace("%1", R"("true")") << ""
                                       << "-"
                                       << "Invalid microphone_state event value type\n"
                                       << "";
    // An event with another name is passed over silently, unlike an unknown intent, which is
    // reported on standard error.
    QTest::newRow("other event") << QByteArray(
        R"({"header":{"type":"event"},"content":{"name":"playing","value":1}})")
                                 << ""
                                 << "-"
                                 << ""
                                 << "";
    QTest::newRow("event without name")
        << QByteArray(R"({"header":{"type":"event"},"content":{"value":true}})") << ""
        << "-"
        << ""
        << "";
    QTest::newRow("dictation") << QByteArray::fromStdString(dictation("buy milk")) << ""
                               << "buy milk"
                               << ""
                               << "";
    // In the raw string each pair of backslashes is a JSON escape for one, so a\\determiner
    // arrives as a\determiner.
    QTest::newRow("dictation with senses")
        << QByteArray::fromStdString(dictation(R"(a\\determiner cat\\noun)")) << ""
        << R"(a\determiner cat\noun)"
        << ""
        << "";
    QTest::newRow("markup stays text") << QByteArray::fromStdString(dictation("<b>x</b>")) << ""
                                       << "<b>x</b>"
                                       << ""
                                       << "";
    QTest::newRow("umlauts") << QByteArray::fromStdString(dictation("Brötchen für Jürgen")) << ""
                             << "Brötchen für Jürgen"
                             << ""
                             << "";
    QTest::newRow("other intent") << QByteArray(
        R"({"header":{"type":"intent"},"content":{"intent":"wash","orthography":"x"}})")
                                  << ""
                                  << "-"
                                  << "Unexpected intent received\n"
                                  << "";
    QTest::newRow("intent not text") << QByteArray(
        R"({"header":{"type":"intent"},"content":{"intent":3,"orthography":"x"}})")
                                     << ""
                                     << "-"
                                     << "Invalid intent name received\n"
                                     << "";
    QTest::newRow("orthography missing")
        << QByteArray(R"({"header":{"type":"intent"},"content":{"intent":"dictation"}})") << ""
        << "-"
        << "Invalid intent result orthography\n"
        << "";
    // The one row whose notice is expected on standard output instead of standard error.
    QTest::newRow("response") << QByteArray(R"({"header":{"type":"response"},"content":{"status":"ok"}})")
                              << ""
                              << "-"
                              << ""
                              << "Unhandled event\n";
    QTest::newRow("type missing") << QByteArray(R"({"content":{}})") << ""
                                  << "-"
                                  << "Unknown or invalid event type received\n"
                                  << "";
    QTest::newRow("type a number") << QByteArray(R"({"header":{"type":1}})") << ""
                                   << "-"
                                   << "Unknown or invalid event type received\n"
                                   << "";
    QTest::newRow("not JSON") << QByteArray("listening=true") << ""
                              << "-"
                              << "Invalid JSON message received\n"
                              << "";
    // The length 8 counts the NUL and the seven letters after it; without it the array would end
    // at the NUL and be empty. The message must be read up to the NUL and the rest ignored.
    QTest::newRow("text after a NUL")
        << QByteArray(event).replace("%1", "true") + QByteArray("\0garbage", 8) << "true"
        << "-"
        << ""
        << "";
}

void MqttMessageHandlerTest::readingMessages()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, listening);
    QFETCH(QString, dictation);
    QFETCH(QString, complaint);
    QFETCH(QString, printed);
    RecordingHandler handler;
    Receiver receiver;
    attach(handler, receiver);
    std::string err, out;
    {
        Capture errCapture(std::cerr);
        Capture outCapture(std::cout);
        // Handler and receiver share this thread, so the slots have run by the time the call
        // returns and the checks need no waiting.
        handler.handleJsonMessage(payload.toStdString());
        err = errCapture.text();
        out = outCapture.text();
    }
    QCOMPARE(QString::fromStdString(err), complaint);
    QCOMPARE(QString::fromStdString(out), printed);
    if (listening.isEmpty())
        QVERIFY(receiver.listening.isEmpty());
    else
        QCOMPARE(receiver.listening, QList<bool> { listening == "true" });
    // Comparing the whole list also catches a signal that was emitted twice.
    if (dictation == "-")
        QVERIFY(receiver.dictations.isEmpty());
    else
        QCOMPARE(receiver.dictations, QStringList { dictation });
    // Fullscreen is tied to the connection, so reading a message must not signal it.
    QCOMPARE(receiver.fullscreen, 0);
}

void MqttMessageHandlerTest::playPromptCommand()
{
    RecordingHandler handler;
    handler.play_prompt("prompt_welcome");
    // Compares the exact text, so the order of the JSON members and the absence of spaces are part
    // of what is checked.
    QCOMPARE(handler.replies,
        QStringList { R"({"header":{"source":"tevctl_ind_demo","type":"command","version":"1.6.0"},)"
                      R"("content":{"name":"play","values":["prompt_welcome"]}})" });
}

void MqttMessageHandlerTest::linkThroughBroker()
{
    vox_test::Mosquitto broker;
    QVERIFY(broker.start());
    // Must be written before the handler is created, because the handler reads it and begins to
    // connect at that moment.
    writeFile("config.json", configFor(broker.uri(), "panel-link-test"));
    // The probe needs a client id of its own: a broker closes the existing connection when a
    // second client arrives with the same id.
    vox_test::MqttProbe probe(broker.uri(), "probe-link-test");
    // Subscribed before anything is sent, since a broker does not pass an ordinary message on to
    // those who subscribe later.
    probe.subscribe("/speech/input");

    // Outlives the handler in the inner block, so that the line printed while disconnecting is
    // captured too.
    Capture out(std::cout);
    {
        MqttMessageHandler handler;
        // Destroyed before the handler, which ends its connections; signals emitted while the link
        // closes then reach nobody.
        Receiver receiver;
        attach(handler, receiver);
        // Publishing earlier could lose the messages, as the broker would have no subscriber for
        // them yet. The waiting macro also runs the event loop, which delivers the queued signals.
        QTRY_VERIFY_WITH_TIMEOUT(handler.confirmedSubscriptions() >= 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(receiver.fullscreen, 1, 5000);

        probe.publish(
            "/speech/output", R"({"header":{"type":"event"},"content":{"name":"listening","value":true}})");
        probe.publish("/speech/output", dictation("pick up the kids"));
        QTRY_COMPARE_WITH_TIMEOUT(receiver.listening, QList<bool> { true }, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(receiver.dictations, QStringList { "pick up the kids" }, 10000);

        handler.play_prompt("prompt_done");
        // An empty result means that no reply came within ten seconds; it has to be ruled out
        // before the topic and payload are read.
        auto reply = probe.next(std::chrono::seconds(10));
        QVERIFY(reply.has_value());
        QCOMPARE(reply->topic, std::string("/speech/input"));
        QCOMPARE(reply->payload, JsonMessageHandler::playCommand("prompt_done"));
    }
    const std::string printed = out.text();
    // Position 0 means this is the first thing printed, before any outcome of the connect request.
    QVERIFY2(printed.find("Connecting to the MQTT server " + broker.uri() + "... \n") == 0, printed.c_str());
    QVERIFY(printed.find("Connection success\n") != std::string::npos);
    // The first and the last occurrence are at the same place, so the line was printed exactly
    // once.
    QCOMPARE(printed.find("Connection success\n"), printed.rfind("Connection success\n"));
    QVERIFY(printed.find("Subscription success  token topic: '/speech/output', ...\n") != std::string::npos);
    QVERIFY(printed.find("Sending reply {\"header\"") != std::string::npos);
    QVERIFY(printed.find("MQTT client disconnected\n") != std::string::npos);
}

void MqttMessageHandlerTest::subscribesAgainAfterBrokerRestart()
{
    vox_test::Mosquitto broker; // no persistence: a restart forgets every session
    QVERIFY(broker.start());
    writeFile("config.json", configFor(broker.uri(), "panel-restart-test"));
    MqttMessageHandler handler;
    Receiver receiver;
    attach(handler, receiver);
    QTRY_VERIFY_WITH_TIMEOUT(handler.confirmedSubscriptions() >= 1, 20000);

    broker.stop();
    // The configuration is not written again, so the handler can only return if the broker listens
    // at the same address as before.
    QVERIFY(broker.start());
    // The count is not reset when the link drops: 1 comes from the first connection, and reaching
    // 2 shows a subscription confirmed after the restart.
    QTRY_VERIFY_WITH_TIMEOUT(handler.confirmedSubscriptions() >= 2, 60000);

    // Created after the restart, so the probe itself does not depend on reconnecting.
    vox_test::MqttProbe probe(broker.uri(), "probe-restart-test");
    probe.publish("/speech/output", dictation("after the restart"));
    QTRY_COMPARE_WITH_TIMEOUT(receiver.dictations, QStringList { "after the restart" }, 10000);
    QCOMPARE(receiver.fullscreen, 2); // once for each connection
}

void MqttMessageHandlerTest::unreachableBroker()
{
    // Has to live to the end of the test, so that the port stays reserved while the handler tries
    // it.
    vox_test::PortReservation nobody; // nothing listens here
    writeFile(
        "config.json", configFor("tcp://127.0.0.1:" + std::to_string(nobody.port()), "panel-nobody-test"));
    Capture out(std::cout);
    {
        MqttMessageHandler handler;
        // Connecting does not block the constructor, so the failure is printed later from a client
        // thread and has to be polled for.
        QTRY_VERIFY_WITH_TIMEOUT(out.text().find("Connection failure\n") != std::string::npos, 20000);
        handler.play_prompt("prompt_done"); // dropped, the page goes on
        QCOMPARE(handler.confirmedSubscriptions(), 0);
    }
    // Closing a link that was never up must end in this message and not in an exception, which
    // would terminate the program when it left a destructor.
    QVERIFY(out.text().find("Error while disconnecting MQTT\n") != std::string::npos);
}

// Runs with a QCoreApplication, so no display is needed but queued signals are still delivered.
// The moc file is included below because the classes with Q_OBJECT are defined in this source
// file.
QTEST_GUILESS_MAIN(MqttMessageHandlerTest)
#include "mqttmessagehandler_test.moc"
