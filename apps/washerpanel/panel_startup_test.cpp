// The panel's start-up: the first-start settings file, the context
// properties read from the settings, the environment, the fonts of the
// bundle and the QML types.

#include "panel_startup.h"
#include "testing/panel_test_support.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainterPath>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QRawFont>
#include <QScopedPointer>
#include <QSignalSpy>
#include <QtTest>

using panel_testing::usePrivateSettings;

// Qt Test runs the private slots as test functions, with initTestCase() once before the others. A
// slot ending in _data supplies the rows for the slot of the same name.
class PanelStartupTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void firstStartWritesTheDefaultFile();
    void existingFileIsLeftAsItIs();
    void contextProperties_data();
    void contextProperties();
    void environmentSelectsTheOnScreenKeyboard();
    void fontsOfTheBundleLoad();
    void icomoonHoldsEveryIcon();
    void typesAreCreatableFromQml_data();
    void typesAreCreatableFromQml();

private:
    // Writes the given text as the settings file, runs setPanelContextProperties() on a fresh
    // engine and returns the five properties by name.
    QVariantMap contextFor(const QByteArray& settingsText);
};

// Spelled out a second time, so a change to the built-in list fails here until both are changed.
static const QStringList defaultPages = {
    "Waschmaschine", "Washing Machine", "Lave-linge", "Washer", QString::fromUtf8("洗衣机"),
    "To-Do-Liste", "To-Do List", "Speech Synthesis",
};

void PanelStartupTest::initTestCase()
{
    // Registration holds for the whole process, so once is enough for every row that creates a
    // type.
    registerPanelQmlTypes();
}

void PanelStartupTest::firstStartWritesTheDefaultFile()
{
    QTemporaryDir folder;
    const QString path = usePrivateSettings(folder);
    QVERIFY(!QFile::exists(path));

    // An expected message that does not appear fails the test, so these lines also prove that the
    // first-start branch ran. The line ends are part of the messages, and the empty group shows
    // that the keys go to the top level.
    QTest::ignoreMessage(QtWarningMsg, QString("WARNING: Settings file %1 not found!\n").arg(path).toUtf8());
    QTest::ignoreMessage(QtInfoMsg, "Writing new settings file with default values.\n");
    QTest::ignoreMessage(QtInfoMsg, "group: ");
    preparePanelSettings();

    // Read back from the file itself, not through the process's cache.
    QSettings file(path, QSettings::IniFormat);
    QVERIFY(QFile::exists(path));
    // Four single keys, the array size and eight names make 13 keys. Comparing the full list also
    // catches a key that should not be there.
    QStringList expectedKeys = {"led1", "led2", "led3", "doExpensiveDrawOperations", "enabled_pages/size"};
    for (int i = 1; i <= 8; ++i)
        expectedKeys << QString("enabled_pages/%1/name").arg(i);
    QStringList keys = file.allKeys();
    // Both lists are sorted because the test is about which keys exist, not their order.
    keys.sort();
    expectedKeys.sort();
    QCOMPARE(keys, expectedKeys);
    QCOMPARE(file.value("led1").toString(), QString("/sys/class/leds/user_led_green/brightness"));
    QCOMPARE(file.value("led2").toString(), QString("/sys/class/leds/user_led_yellow/brightness"));
    QCOMPARE(file.value("led3").toString(), QString("/sys/class/leds/user_led_red/brightness"));
    QCOMPARE(file.value("doExpensiveDrawOperations").toString(), QString("true"));
    QCOMPARE(readEnabledPages(file), defaultPages);
    // No endpoint is written: the default file keeps the panel on loop-back.
    QVERIFY(!file.contains("zmq_endpoint"));

    // The same start's own settings see the defaults at once.
    QSettings settings;
    QCOMPARE(readEnabledPages(settings), defaultPages);
}

void PanelStartupTest::existingFileIsLeftAsItIs()
{
    QTemporaryDir folder;
    const QString path = usePrivateSettings(folder);
    // The folder of the settings file may not exist yet, and QFile does not create it.
    QDir().mkpath(QFileInfo(path).path());
    const QByteArray text = "[General]\nled1=/tmp/led\n";
    {
        // The inner scope closes the file, so its bytes are on disk before preparePanelSettings()
        // looks at it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    QTest::ignoreMessage(QtInfoMsg, QString("Settings file %1 already exists").arg(path).toUtf8());
    preparePanelSettings();

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Compared byte for byte: even a rewrite with the same meaning would fail.
    QCOMPARE(file.readAll(), text);
    QSettings settings;
    // The file has no page array, and none is filled in from the defaults.
    QVERIFY(readEnabledPages(settings).isEmpty());
}

QVariantMap PanelStartupTest::contextFor(const QByteArray& settingsText)
{
    QTemporaryDir folder;
    const QString path = usePrivateSettings(folder);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // QVERIFY cannot be used in a function that returns a value. The empty map makes the caller's
    // comparison of the property type fail instead.
    if (!file.open(QIODevice::WriteOnly))
        return QVariantMap();
    file.write(settingsText);
    // Closing flushes the text before the settings are read from the same path.
    file.close();

    QQmlEngine engine;
    setPanelContextProperties(engine.rootContext());
    // The values are copied out because the engine and its context end with this function.
    QVariantMap values;
    for (const char* name : {"enabledPages", "doExpensiveDrawOperations", "led1", "led2", "led3"})
        values[name] = engine.rootContext()->contextProperty(name);
    return values;
}

void PanelStartupTest::contextProperties_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QStringList>("pages");
    QTest::addColumn<bool>("expensive");
    QTest::addColumn<QList<bool>>("leds");

    // These lines have no section header of their own, so they must follow [General] directly and
    // come before the page array, which opens a new section.
    const QByteArray leds = "led1=/a\nled2=/b\nled3=/c\n";
    // An array in INI form: each entry is number, backslash, key, and size tells how many entries
    // are read.
    const QByteArray pages = "[enabled_pages]\n1\\name=Multitouch\n2\\name=Analog Meters\nsize=2\n";
    QTest::newRow("true") << "[General]\ndoExpensiveDrawOperations=true\n" + leds + pages
                          << QStringList{"Multitouch", "Analog Meters"} << true << QList<bool>{true, true, true};
    QTest::newRow("false") << "[General]\ndoExpensiveDrawOperations=false\n" + leds
                           << QStringList() << false << QList<bool>{true, true, true};
    QTest::newRow("zero") << QByteArray("[General]\ndoExpensiveDrawOperations=0\n")
                          << QStringList() << false << QList<bool>{false, false, false};
    QTest::newRow("empty text") << QByteArray("[General]\ndoExpensiveDrawOperations=\n")
                                << QStringList() << false << QList<bool>{false, false, false};
    // Without the key the drawing switch is off, and led2 alone shows that each LED is judged by
    // its own key.
    QTest::newRow("missing") << QByteArray("[General]\nled2=/b\n") << QStringList() << false
                             << QList<bool>{false, true, false};
    // "yes" is none of the texts that convert to false, so it switches drawing on. The empty led2
    // counts the same as the missing led3.
    QTest::newRow("other text") << QByteArray("[General]\ndoExpensiveDrawOperations=yes\nled1=/a\nled2=\n")
                                << QStringList() << true << QList<bool>{true, false, false};
}

void PanelStartupTest::contextProperties()
{
    QFETCH(QByteArray, settings);
    QFETCH(QStringList, pages);
    QFETCH(bool, expensive);
    QFETCH(QList<bool>, leds);

    const QVariantMap values = contextFor(settings);
    QCOMPARE(values["enabledPages"].toStringList(), pages);
    // The type matters as well as the value: in QML the text "false" is a non-empty string and
    // would count as true.
    QCOMPARE(values["doExpensiveDrawOperations"].userType(), int(QMetaType::Bool));
    QCOMPARE(values["doExpensiveDrawOperations"].toBool(), expensive);
    QCOMPARE(values["led1"].toBool(), leds[0]);
    QCOMPARE(values["led2"].toBool(), leds[1]);
    QCOMPARE(values["led3"].toBool(), leds[2]);
}

void PanelStartupTest::environmentSelectsTheOnScreenKeyboard()
{
    // Starting from another value proves that the variable is overwritten, not just filled in when
    // absent.
    qputenv("QT_IM_MODULE", "ibus");
    setPanelEnvironment();
    QCOMPARE(qgetenv("QT_IM_MODULE"), QByteArray("qtvirtualkeyboard"));
}

void PanelStartupTest::fontsOfTheBundleLoad()
{
    loadPanelFonts();
    const QStringList families = QFontDatabase().families();
    // These are the family names that the fonts carry inside, not the names in the loader's table:
    // "Noto Sans Thai" there is "NotoSansThai-Regular".
    for (const char* family : {"Roboto", "icomoon", "FontAwesome", "Noto Sans CJK SC", "Noto Sans Thai",
                               "Noto Sans Arabic", "Indie Flower"})
        QVERIFY2(families.contains(family), family);
    QCOMPARE(QGuiApplication::font().family(), QString("Roboto"));
}

void PanelStartupTest::icomoonHoldsEveryIcon()
{
    QFile file(":/fonts/icomoon.ttf");
    QVERIFY(file.open(QIODevice::ReadOnly));
    // A raw font made from the file's bytes has no fallback, so a glyph missing here cannot be
    // supplied by another installed font.
    QRawFont font(file.readAll(), 64);
    QVERIFY(font.isValid());
    QCOMPARE(font.familyName(), QString("icomoon"));
    for (uint codepoint : {0xe900u, 0xe901u, 0xe902u, 0xe903u, 0xea10u, 0xf03eu, 0xf080u, 0xf0a6u, 0xf200u,
                           0xf201u}) {
        const QString text = QString::fromUcs4(&codepoint, 1);
        QVERIFY2(font.supportsCharacter(codepoint), qPrintable(QString::number(codepoint, 16)));
        const QVector<quint32> glyphs = font.glyphIndexesForString(text);
        QCOMPARE(glyphs.size(), 1);
        // A font can map a character to a blank glyph; the outline check makes sure that something
        // is drawn.
        QVERIFY(!font.pathForGlyph(glyphs[0]).isEmpty());
    }
}

void PanelStartupTest::typesAreCreatableFromQml_data()
{
    QTest::addColumn<QByteArray>("qml");
    QTest::addColumn<QByteArray>("className");
    QTest::newRow("FileIO") << QByteArray("import Kestrow.FileIO 1.0\nFileIO {}") << QByteArray("FileIO");
    QTest::newRow("Launcher") << QByteArray("import halvorn.ns.qt.launcher 1.0\nLauncher {}")
                              << QByteArray("Launcher");
    QTest::newRow("NetworkData") << QByteArray("import halvorn.ns.qt.networkdata 1.0\nNetworkData {}")
                                 << QByteArray("NetworkData");
    // A singleton cannot be created as an element, so a plain QtObject holds it in a property.
    QTest::newRow("ProcessIf") << QByteArray("import QtQml 2.2\nimport Kestrow.ProcessIf 1.0\n"
                                             "QtObject { property QtObject leds: ProcessIf }")
                               << QByteArray("ProcessIf");
}

void PanelStartupTest::typesAreCreatableFromQml()
{
    QFETCH(QByteArray, qml);
    QFETCH(QByteArray, className);
    QTemporaryDir folder;
    usePrivateSettings(folder);

    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(qml, QUrl());
    // create() gives the object to the caller, or null on failure, in which case errorString()
    // tells why.
    QScopedPointer<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    QObject* instance = object.data();
    // Here the root object is only the holder; the instance to check is the one in its property.
    if (className == "ProcessIf")
        instance = object->property("leds").value<QObject*>();
    QVERIFY(instance);
    // Catches a class registered under another type's name, which would still be created without
    // an error.
    QCOMPARE(QByteArray(instance->metaObject()->className()), className);
}

// Runs with a GUI application, which the font database and the default font need.
QTEST_MAIN(PanelStartupTest)
#include "panel_startup_test.moc"
