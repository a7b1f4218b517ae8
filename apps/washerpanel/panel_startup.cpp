/*
 * Prepares the process, the settings file and the QML engine before the first page loads. The
 * steps are free functions that pass state through Qt's process-wide settings: environment,
 * default font, application names and settings file. The names must be set before a QSettings is
 * made without arguments, because they decide which file it opens. The defaults must be written
 * before the context properties are read, or a first start would show no pages and no LEDs. Fonts
 * need an existing QGuiApplication.
 */
#include "panel_startup.h"

#include "src/fileio.h"
#include "src/launcher.h"
#include "src/networkdata.h"
#include "src/processif.h"
#include "src/zmqmessagehandler.h"
#include "src/mqttmessagehandler.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlContext>
#include <QSettings>
#include <QtQml>

namespace {

// The order matters: it is written by index and read back as the order of enabledPages. The texts
// are UTF-8, hence fromUtf8() where they are stored.
const char* const defaultEnabledPages[] = {
    "Waschmaschine", "Washing Machine", "Lave-linge", "Washer", "洗衣机",
    "To-Do-Liste", "To-Do List", "Speech Synthesis",
};

} // namespace

void setPanelEnvironment()
{
    qputenv("QT_IM_MODULE", QByteArray("qtvirtualkeyboard"));
}

void loadPanelFonts()
{
    struct Font {
        const char* file;
        const char* name;
    };
    // Roboto must stay first, because the loop below picks the default font by its position. The
    // name field is used only in the warning.
    static const Font fonts[] = {
        {":/fonts/roboto-regular.ttf", "roboto-regular"},
        {":/fonts/icomoon.ttf", "icomoon"},
        {":/fonts/fontawesome-webfont.ttf", "fontawesome"},
        {":/fonts/NotoSansCJKsc-Regular.otf", "NotoSansCJKsc-Regular"},
        {":/fonts/NotoSansThai-Regular.ttf", "NotoSansThai-Regular"},
        {":/fonts/NotoSansArabic-Regular.ttf", "NotoSansArabic-Regular"},
        {":/fonts/IndieFlower-Regular.ttf", "IndieFlower-Regular"},
    };
    for (const Font& font : fonts) {
        const int id = QFontDatabase::addApplicationFont(font.file);
        if (id == -1) {
            qWarning("Cannot open font %s", font.name);
            continue;
        }
        // The pages pick the other fonts by family; Roboto is everyone's.
        if (&font == &fonts[0]) {
            // The family name comes from the font file itself, which need not match the name in
            // the table.
            const QStringList families = QFontDatabase::applicationFontFamilies(id);
            if (!families.isEmpty())
                QGuiApplication::setFont(QFont(families.first()));
        }
    }
}

void setPanelApplicationNames()
{
    QCoreApplication::setOrganizationName("Halvorn");
    QCoreApplication::setApplicationName("Maraldo industrial demo");
}

void WriteDefaultSettings()
{
    QSettings settings;
    // The group is empty here, so the single keys land at the top level, which an INI file shows
    // as [General].
    qInfo("group: %s", qUtf8Printable(settings.group()));
    settings.setValue("led1", "/sys/class/leds/user_led_green/brightness");
    settings.setValue("led2", "/sys/class/leds/user_led_yellow/brightness");
    settings.setValue("led3", "/sys/class/leds/user_led_red/brightness");
    settings.setValue("doExpensiveDrawOperations", "true");
    const int count = static_cast<int>(sizeof defaultEnabledPages / sizeof defaultEnabledPages[0]);
    // Giving the size up front stores it as enabled_pages/size. Entries count from 1 in the file,
    // so index 0 becomes enabled_pages/1/name.
    settings.beginWriteArray("enabled_pages", count);
    for (int i = 0; i < count; ++i) {
        settings.setArrayIndex(i);
        settings.setValue("name", QString::fromUtf8(defaultEnabledPages[i]));
    }
    settings.endArray();
}

void preparePanelSettings()
{
    QSettings settings;
    const QString path = settings.fileName();
    // Only the existence of the file counts, not its content: an empty file also keeps the
    // defaults from being written.
    if (!QFile::exists(path)) {
        qWarning("WARNING: Settings file %s not found!\n", qUtf8Printable(path));
        qInfo("Writing new settings file with default values.\n");
        WriteDefaultSettings();
    } else {
        qInfo("Settings file %s already exists", qUtf8Printable(path));
    }
}

void registerPanelQmlTypes()
{
    // The module name, version and type name together form what a QML import has to match;
    // changing one of them breaks the pages that use it.
    qmlRegisterType<FileIO>("Kestrow.FileIO", 1, 0, "FileIO");
    qmlRegisterType<ZmqMessageHandler>("halvorn.ns.qt.message_handler", 1, 0, "MessageHandler");
    qmlRegisterType<MqttMessageHandler>("halvorn.ns.qt.message_handler", 1, 0, "JsonMessageHandler");
    qmlRegisterType<Launcher>("halvorn.ns.qt.launcher", 1, 0, "Launcher");
    // The engine obtains the object from the provider function, and pages use ProcessIf by name
    // without creating one.
    qmlRegisterSingletonType<ProcessIf>("Kestrow.ProcessIf", 1, 0, "ProcessIf",
                                        &ProcessIf::processif_singletontype_provider);
    qmlRegisterType<NetworkData>("halvorn.ns.qt.networkdata", 1, 0, "NetworkData");
}

QStringList readEnabledPages(QSettings& settings)
{
    QStringList pages;
    // A missing array gives a count of 0 and so an empty list, not the default pages.
    const int count = settings.beginReadArray("enabled_pages");
    for (int i = 0; i < count; ++i) {
        settings.setArrayIndex(i);
        pages.append(settings.value("name").toString());
    }
    settings.endArray();
    return pages;
}

void setPanelContextProperties(QQmlContext* context)
{
    // The values are read once and handed over as copies, so a later change in the settings does
    // not reach an engine already set up.
    QSettings settings;
    context->setContextProperty("enabledPages", readEnabledPages(settings));
    // A missing key and the texts "", "0" and "false" draw flat.
    context->setContextProperty("doExpensiveDrawOperations",
                                settings.value("doExpensiveDrawOperations").toBool());
    // An LED counts as present when its path is not empty; whether that path exists is not
    // checked.
    context->setContextProperty("led1", !settings.value("led1").toString().isEmpty());
    context->setContextProperty("led2", !settings.value("led2").toString().isEmpty());
    context->setContextProperty("led3", !settings.value("led3").toString().isEmpty());
}
