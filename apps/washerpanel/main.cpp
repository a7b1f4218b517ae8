// washerpanel: the touch panel of the washing-machine and to-do demonstration.

#include "panel_startup.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QUrl>

int main(int argc, char* argv[])
{
    // Comes before the application object, which picks its input method while it is constructed.
    setPanelEnvironment();
    qInfo("start application: %s", argv[0]);

    QGuiApplication app(argc, argv);
    loadPanelFonts();
    setPanelApplicationNames();
    preparePanelSettings();
    registerPanelQmlTypes();

    QQmlApplicationEngine engine;
    // The properties must exist before load(), since the pages evaluate their bindings while they
    // are being created.
    setPanelContextProperties(engine.rootContext());
    engine.load(QUrl(QStringLiteral("qrc:/main.qml")));
    return app.exec();
}
