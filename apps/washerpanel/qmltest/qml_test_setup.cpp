// Runs the panel's QML tests against the real resource bundle: the fonts,
// the QML types and the context properties are set up as washerpanel sets
// them, over a settings file that this run writes at its first start.
// `panelTest` lets a test change the enabled pages and the drawing switch
// before it opens a main window, and read the commands that the recording
// systemctl, killall and aplay saw.

#include "panel_startup.h"
#include "testing/panel_test_support.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QSettings>
#include <QTemporaryDir>
#include <QtQuickTest>

class PanelTestControl : public QObject {
    Q_OBJECT

public:
    PanelTestControl(QQmlContext* context, const QString& log, const QString& folder)
        : m_context(context), m_log(log), m_folder(folder)
    {
    }

    Q_INVOKABLE void setEnabledPages(const QStringList& pages)
    {
        m_context->setContextProperty("enabledPages", pages);
    }
    Q_INVOKABLE void setDrawExpensively(bool on)
    {
        m_context->setContextProperty("doExpensiveDrawOperations", on);
    }
    Q_INVOKABLE QStringList commands() const { return panel_testing::recordedCommands(m_log); }
    Q_INVOKABLE void clearCommands() { QFile::remove(m_log); }
    // A folder of this run's own for files that a test makes.
    Q_INVOKABLE QString scratchFolder() const { return m_folder; }
    Q_INVOKABLE QString environment(const QString& name) const { return qEnvironmentVariable(name.toUtf8()); }

private:
    QQmlContext* m_context;
    QString m_log;
    QString m_folder;
};

class PanelQmlTestSetup : public QObject {
    Q_OBJECT

public:
    // Made before the application object: the on-screen keyboard's input
    // method (which also brings the keyboard's own QML modules) is chosen
    // when the application starts.
    PanelQmlTestSetup() { qputenv("QT_IM_MODULE", "qtvirtualkeyboard"); }

public slots:
    void applicationAvailable()
    {
        setPanelEnvironment();
        m_log = m_folder.filePath("commands.log");
        qputenv("WASHERPANEL_COMMAND_LOG", m_log.toUtf8());
        loadPanelFonts();
        panel_testing::usePrivateSettings(m_folder);
        preparePanelSettings();
        useOwnLeds();
        registerPanelQmlTypes();
    }

    void qmlEngineAvailable(QQmlEngine* engine)
    {
        setPanelContextProperties(engine->rootContext());
        // What the first start made of the default file.
        engine->rootContext()->setContextProperty("defaultEnabledPages",
                                                  engine->rootContext()->contextProperty("enabledPages"));
        m_control.reset(new PanelTestControl(engine->rootContext(), m_log, m_folder.path()));
        engine->rootContext()->setContextProperty("panelTest", m_control.data());
    }

private:
    // The hardware page drives LED files of this run's own, never the
    // machine's; LED 3 has no file, as on a board without it.
    void useOwnLeds()
    {
        QSettings settings;
        for (const char* led : {"led1", "led2"}) {
            const QString path = m_folder.filePath(led);
            panel_testing::writeFile(path, "7\n");
            settings.setValue(led, path);
        }
        settings.setValue("led3", QString());
    }

    QTemporaryDir m_folder;
    QString m_log;
    QScopedPointer<PanelTestControl> m_control;
};

QUICK_TEST_MAIN_WITH_SETUP(washerpanel_qml, PanelQmlTestSetup)
#include "qml_test_setup.moc"
