// The whole chain under test: the panel's own main window and pages (its
// resource bundle, QML types and start-up steps, as washerpanel runs them)
// in a real window under Xvfb, and around it what the board has: an MQTT
// broker, the PATH systemctl with a service definition for every speech
// program of the build, and for the services that hear speech a file-backed
// sound card at real-time pace. The QML cases (tst_panel_chain.qml) drive
// the pages and speak through `chain`.

#include "panel_startup.h"
#include "testing/panel_test_support.h"

#include <signal.h>
#include <sys/types.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQuickTest>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "apps/washerdialog/prompt_player.h"
#include "apps/washerdialog/testing/washer_speech.h"
#include "tests/support/file_alsa_device.h"
#include "tests/support/mosquitto.h"
#include "tests/support/mqtt_probe.h"

namespace {

// Every message of the panel, kept for the cases and still printed.
QMutex g_messagesMutex;
QStringList g_messages;
QtMessageHandler g_previousHandler = nullptr;

void keepMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    {
        QMutexLocker lock(&g_messagesMutex);
        g_messages.append(message);
    }
    if (g_previousHandler != nullptr)
        g_previousHandler(type, context, message);
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class PanelChain : public QObject {
    Q_OBJECT

public:
    explicit PanelChain(const QString& work) : m_work(work), m_services(work + "/services")
    {
        if (!m_broker.start())
            qFatal("the MQTT broker did not start");
        QProcess make;
        make.setProcessChannelMode(QProcess::ForwardedChannels);
        make.start(VOX_SERVICES_TOOLS "/make_services.sh",
                   {VOX_BUILD_DIR, m_services, QString::number(m_broker.port())});
        if (!make.waitForFinished(60000) || make.exitCode() != 0)
            qFatal("make_services.sh failed");
        qputenv("VOX_SERVICES", m_services.toUtf8());
        qputenv("PATH", QByteArray(VOX_SERVICES_TOOLS "/bin:") + qgetenv("PATH"));

        // The washers read periods of 384 bytes and play at 16 kHz, the to-do
        // build plays at 22050 Hz.
        addCard("tev-demo-wm-enu.service", 3840, 32000);
        addCard("tev-demo-wm-eng.service", 3840, 32000);
        addCard("tev-demo-todo-enu.service", 4096, 44100);

        // The to-do pages read their broker from ./config.json.
        QDir().mkpath(work + "/panel");
        panel_testing::writeFile(work + "/panel/config.json",
            QString("{ \"mqtt\": { \"server_uri\": \"%1\", \"client_id\": \"tevctl_ind_demo\","
                    " \"listening_topic\": \"/speech/output\", \"reply_topic\": \"/speech/input\","
                    " \"qos\": 2 }, \"gui\": { \"fullscreen\": false } }")
                .arg(QString::fromStdString(m_broker.uri()))
                .toUtf8());
        QDir::setCurrent(work + "/panel");
    }

    ~PanelChain() override { stopServices(); }

    void setContext(QQmlContext* context) { m_context = context; }

    // The pages that the next main window offers.
    Q_INVOKABLE void setEnabledPages(const QStringList& pages)
    {
        m_context->setContextProperty("enabledPages", pages);
    }

    // Speech into a service's sound card, after what is queued there; words
    // per minute 0 keeps the voice's own speed.
    Q_INVOKABLE bool say(const QString& unit, const QString& voice, const QString& words, double lead,
                         double tail, int wordsPerMinute = 0)
    {
        auto card = m_cards.find(unit.toStdString());
        if (card == m_cards.end())
            return false;
        const std::vector<int16_t> samples =
            washer_test::say(voice.toStdString(), words.toStdString(), lead, tail, wordsPerMinute);
        if (samples.empty())
            return false;
        card->second->writeCapture(samples);
        return true;
    }
    // Everything said to the service has gone into its card.
    Q_INVOKABLE bool spoken(const QString& unit)
    {
        auto card = m_cards.find(unit.toStdString());
        return card != m_cards.end() && card->second->waitCaptureQueued(std::chrono::milliseconds(0));
    }

    // What a service printed (standard output and error), from the byte `from`.
    Q_INVOKABLE QString output(const QString& unit, int from = 0) const
    {
        return QString::fromUtf8(readAll(m_services + "/run/" + unit + ".log").mid(from));
    }
    Q_INVOKABLE int outputSize(const QString& unit) const
    {
        return readAll(m_services + "/run/" + unit + ".log").size();
    }

    // The service commands, killall and aplay calls, in order.
    Q_INVOKABLE QStringList calls() const { return panel_testing::recordedCommands(m_services + "/calls.log"); }
    Q_INVOKABLE void clearCalls() { QFile::remove(m_services + "/calls.log"); }

    // From now on every message of the panel is kept. Called once the test
    // run has begun, so that the messages still reach the test log too.
    Q_INVOKABLE void keepPanelMessages()
    {
        if (g_previousHandler == nullptr)
            g_previousHandler = qInstallMessageHandler(keepMessage);
    }
    Q_INVOKABLE QStringList panelMessages() const
    {
        QMutexLocker lock(&g_messagesMutex);
        return g_messages;
    }

    // The process id of a service that systemctl started (0 when none).
    Q_INVOKABLE int servicePid(const QString& unit) const
    {
        return readAll(m_services + "/run/" + unit + ".pid").trimmed().toInt();
    }
    Q_INVOKABLE bool serviceRunning(const QString& unit) const
    {
        const int pid = servicePid(unit);
        return pid > 0 && kill(pid, 0) == 0;
    }
    // Ends the program of a service as a crash would, outside systemctl.
    Q_INVOKABLE bool killService(const QString& unit)
    {
        const int pid = servicePid(unit);
        return pid > 0 && kill(pid, SIGKILL) == 0;
    }

    Q_INVOKABLE void clearPlayback(const QString& unit)
    {
        auto card = m_cards.find(unit.toStdString());
        if (card != m_cards.end())
            card->second->clearPlayback();
    }
    // The washer has played the recordings that announce this time, each in
    // the order of the announcement.
    Q_INVOKABLE bool announced(const QString& unit, const QString& language, int hours, int minutes)
    {
        auto card = m_cards.find(unit.toStdString());
        if (card == m_cards.end())
            return false;
        const std::string prompts =
            std::string(VOX_BUILD_DIR) + "/apps/washerdialog/" + language.toStdString() + "/resources/audio/synthesis";
        PromptPlayer names(prompts, nullptr, nullptr, language.toStdString());
        const std::vector<std::string> pieces = names.announcementFiles(hours, minutes);
        if (pieces.empty())
            return false;
        const std::vector<int16_t> played = card->second->playback();
        std::size_t from = 0;
        for (const std::string& piece : pieces) {
            const QByteArray bytes = readAll(QString::fromStdString(piece));
            if (bytes.size() < 2 * 4000)
                return false;
            // A stretch from inside the speech, which the card plays unchanged.
            std::vector<int16_t> stretch(1000);
            memcpy(stretch.data(), bytes.constData() + 2 * 2000, stretch.size() * 2);
            const long at = vox::test::findSamples(played, stretch, from);
            if (at < 0)
                return false;
            from = static_cast<std::size_t>(at);
        }
        return true;
    }

    // The words of every dictation that a dialog manager has published on
    // "/speech/output" so far, as the broker delivered them.
    Q_INVOKABLE QStringList dictations()
    {
        try {
            if (!m_probe) {
                m_probe = std::make_unique<vox_test::MqttProbe>(m_broker.uri(), "panel-chain-probe");
                m_probe->subscribe("/speech/output");
            }
            while (auto message = m_probe->next(std::chrono::milliseconds(20))) {
                const QJsonObject root = QJsonDocument::fromJson(QByteArray::fromStdString(message->payload)).object();
                const QJsonObject content = root.value("content").toObject();
                if (root.value("header").toObject().value("type").toString() == "intent" &&
                    content.value("intent").toString() == "dictation")
                    m_dictations.append(content.value("orthography").toString());
            }
        } catch (const std::exception& e) {
            qWarning("dictation probe: %s", e.what());
            m_probe.reset();
        }
        return m_dictations;
    }

    // Stops and starts the broker on the same port, as a broker restart on
    // the board does; its clients have to connect again.
    Q_INVOKABLE bool restartBroker()
    {
        m_probe.reset();
        m_broker.stop();
        return m_broker.start();
    }
    // How often a client of that id has connected to the broker so far.
    Q_INVOKABLE int brokerConnections(const QString& clientId) const
    {
        const QByteArray log = readAll(QString::fromStdString(m_broker.directory()) + "/mosquitto.log");
        return log.count(QByteArray(" as ") + clientId.toUtf8() + " ");
    }

    Q_INVOKABLE void stopServices()
    {
        const QStringList units = QDir(m_services).entryList({"*.service"}, QDir::Files);
        for (const QString& unit : units)
            QProcess::execute(VOX_SERVICES_TOOLS "/systemctl", {"stop", unit});
    }

private:
    void addCard(const std::string& unit, std::size_t chunk, unsigned playbackRate)
    {
        vox::test::FileAlsaDevice::Options options;
        options.home = (m_services + "/").toStdString() + unit.substr(0, unit.size() - 8) + "/home";
        options.setHome = false;
        options.captureChunkBytes = chunk;
        options.playbackBytesPerSecond = playbackRate;
        m_cards[unit] = std::make_unique<vox::test::FileAlsaDevice>(options);
    }

    QString m_work;
    QString m_services;
    vox_test::Mosquitto m_broker;
    std::unique_ptr<vox_test::MqttProbe> m_probe;
    QStringList m_dictations;
    QQmlContext* m_context = nullptr;
    std::map<std::string, std::unique_ptr<vox::test::FileAlsaDevice>> m_cards;
};

class PanelChainSetup : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        // PANEL_CHAIN_KEEP=1 keeps the work folder (service logs, calls,
        // definitions) for a look after a failure.
        if (qgetenv("PANEL_CHAIN_KEEP") == "1") {
            m_folder.setAutoRemove(false);
            qInfo("work folder kept: %s", qUtf8Printable(m_folder.path()));
        }
        setPanelEnvironment();
        loadPanelFonts();
        panel_testing::usePrivateSettings(m_folder);
        preparePanelSettings();
        registerPanelQmlTypes();
        m_chain.reset(new PanelChain(m_folder.path()));
    }

    void qmlEngineAvailable(QQmlEngine* engine)
    {
        setPanelContextProperties(engine->rootContext());
        m_chain->setContext(engine->rootContext());
        engine->rootContext()->setContextProperty("chain", m_chain.data());
    }

    void cleanupTestCase() { m_chain.reset(); }

private:
    QTemporaryDir m_folder;
    QScopedPointer<PanelChain> m_chain;
};

QUICK_TEST_MAIN_WITH_SETUP(panel_chain, PanelChainSetup)
#include "panel_chain_setup.moc"
