// The Washer page in the real main window, driven over its command link as
// the recogniser drives it: a programme selection moves the columns, the
// microphone state colours the wake phrase, and the remaining-time question
// is answered with the hours and minutes the columns show.

#include "panel_startup.h"
#include "testing/panel_test_support.h"
#include "testing/zmq_peer.h"

#include <QColor>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSettings>
#include <QtTest>

namespace {

QByteArray frame(const char* text)
{
    return QByteArray(text) + '\0';
}

int columnIndex(QObject* page, int column)
{
    QVariant index;
    QMetaObject::invokeMethod(page, "columnIndex", Q_RETURN_ARG(QVariant, index), Q_ARG(QVariant, column));
    return index.toInt();
}

} // namespace

class WasherPageLinkTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void recogniserDrivesThePage();

private:
    QTemporaryDir m_folder;
    QString m_endpoint;
    QQmlEngine* m_engine = nullptr;
    QObject* m_window = nullptr;
};

void WasherPageLinkTest::initTestCase()
{
    QVERIFY(m_folder.isValid());
    loadPanelFonts();
    panel_testing::usePrivateSettings(m_folder);
    preparePanelSettings();
    // A port of the test's own, and the recording service commands.
    m_endpoint = panel_testing::freeLoopbackEndpoint();
    QSettings().setValue("zmq_endpoint", m_endpoint);
    qputenv("WASHERPANEL_COMMAND_LOG", m_folder.filePath("commands.log").toUtf8());
    registerPanelQmlTypes();
}

void WasherPageLinkTest::cleanup()
{
    // The window before the engine that made it.
    delete m_window;
    m_window = nullptr;
    delete m_engine;
    m_engine = nullptr;
}

void WasherPageLinkTest::recogniserDrivesThePage()
{
    m_engine = new QQmlEngine;
    setPanelContextProperties(m_engine->rootContext());
    m_engine->rootContext()->setContextProperty("enabledPages", QStringList{"Washer"});
    QQmlComponent component(m_engine, QUrl("qrc:/main.qml"));
    m_window = component.create();
    QVERIFY2(m_window, qPrintable(component.errorString()));
    auto* loader = m_window->findChild<QObject*>("pageLoader");
    QVERIFY(loader);
    QTRY_VERIFY(loader->property("item").value<QObject*>() != nullptr);
    auto* page = loader->property("item").value<QObject*>();
    auto* heading = page->findChild<QObject*>("heading");
    QVERIFY(heading);

    panel_testing::Peer recogniser(m_endpoint);
    recogniser.send({frame("status_request")});
    QCOMPARE(recogniser.receive(), QByteArrayList{frame("status_reply,0,0")});

    recogniser.send({frame("program_selection,2,0,3,0,1,30")});
    QTRY_COMPARE(columnIndex(page, 5), 30);
    QCOMPARE(columnIndex(page, 0), 1);
    QCOMPARE(columnIndex(page, 1), 0);
    QCOMPARE(columnIndex(page, 2), 2);
    QCOMPARE(columnIndex(page, 3), 0);
    QCOMPARE(columnIndex(page, 4), 1);
    recogniser.send({frame("status_request")});
    QCOMPARE(recogniser.receive(), QByteArrayList{frame("status_reply,1,30")});

    recogniser.send({frame("mic_state_change,0")});
    QTRY_COMPARE(heading->property("color").value<QColor>(), QColor("cyan"));
    recogniser.send({frame("mic_state_change,1")});
    QTRY_COMPARE(heading->property("color").value<QColor>(), QColor("black"));

    QCOMPARE(panel_testing::recordedCommands(m_folder.filePath("commands.log")).last(),
             QString("systemctl restart tev-demo-wm-enu.service"));
}

int main(int argc, char** argv)
{
    // No display and no OpenGL in the test: Qt Quick's software renderer.
    qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    WasherPageLinkTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "washerpage_link_test.moc"
