// SysFsGpio over a GPIO class folder of files in a temporary folder.

#include "sysfsgpio.h"
#include "testing/panel_test_support.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using panel_testing::readFile;
using panel_testing::writeFile;

// Plain files stand in for the kernel's. They do nothing by themselves: writing to "export"
// creates no GPIO folder and no edge ever arrives, so the cases prepare the folder beforehand and
// deliver edges by hand.
class SysFsGpioTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void initExportsAndConfigures();
    void valueFileGivesEdges_data();
    void valueFileGivesEdges();
    void destructionUnexports();
    void failedSteps_data();
    void failedSteps();

private:
    void makeGpioFiles(int gpio);

    QScopedPointer<QTemporaryDir> m_folder;
};

void SysFsGpioTest::init()
{
    m_folder.reset(new QTemporaryDir);
}

// Must run before SysFsGpio::init(), which expects the GPIO's folder to exist once the export is
// written.
void SysFsGpioTest::makeGpioFiles(int gpio)
{
    const QString base = m_folder->path();
    QDir().mkpath(QString("%1/gpio%2").arg(base).arg(gpio));
    // The name is compared with a QByteArray to compare the text; two plain char pointers would
    // compare addresses. The value file starts with "0\n", the others empty, so text found in them
    // later was written by the code under test.
    for (const char* name : {"direction", "edge", "value"})
        writeFile(QString("%1/gpio%2/%3").arg(base).arg(gpio).arg(name), name == QByteArray("value") ? "0\n" : "");
    writeFile(base + "/export", "");
    writeFile(base + "/unexport", "");
}

void SysFsGpioTest::initExportsAndConfigures()
{
    makeGpioFiles(17);
    SysFsGpio gpio(17, nullptr, m_folder->path());
    // No edge has been seen yet, which -1 keeps apart from a real level of 0.
    QCOMPARE(gpio.getGpio(), -1);
    QCOMPARE(gpio.init(), 0);
    QCOMPARE(readFile(m_folder->filePath("export")), QByteArray("17\n"));
    QCOMPARE(readFile(m_folder->filePath("gpio17/direction")), QByteArray("in\n"));
    QCOMPARE(readFile(m_folder->filePath("gpio17/edge")), QByteArray("both\n"));
}

void SysFsGpioTest::valueFileGivesEdges_data()
{
    QTest::addColumn<QByteArrayList>("values");
    QTest::addColumn<QList<int>>("signalled");
    QTest::newRow("one then zero") << QByteArrayList{"1\n", "0\n"} << QList<int>{1, 0};
    QTest::newRow("empty reads zero") << QByteArrayList{"1\n", ""} << QList<int>{1, 0};
    // "01\n" starts with '0' and gives 0, "1x" starts with '1' and gives 1; the rest of the text
    // is ignored.
    QTest::newRow("only the first byte counts") << QByteArrayList{"01\n", "1x"} << QList<int>{0, 1};
}

void SysFsGpioTest::valueFileGivesEdges()
{
    QFETCH(QByteArrayList, values);
    QFETCH(QList<int>, signalled);
    makeGpioFiles(5);
    SysFsGpio gpio(5, nullptr, m_folder->path());
    QCOMPARE(gpio.init(), 0);
    QSignalSpy changes(&gpio, &SysFsGpio::gpioChanged);
    // sysfs signals an edge as an exceptional condition, which a plain file
    // never has: the test hands the edge to the slot itself.
    for (const QByteArray& value : values) {
        // The file is truncated and rewritten in place, so the value file that init() opened shows
        // the new text, and an empty value really leaves it empty.
        writeFile(m_folder->filePath("gpio5/value"), value);
        // The slot ignores its argument, so any number will do.
        gpio.onGpioInt(0);
    }
    // Each call of the slot sends exactly one signal.
    QCOMPARE(changes.count(), signalled.size());
    for (int i = 0; i < signalled.size(); ++i)
        QCOMPARE(changes.at(i).at(0).toInt(), signalled[i]);
    // The last level stays readable after its signal.
    QCOMPARE(gpio.getGpio(), signalled.last());
}

void SysFsGpioTest::destructionUnexports()
{
    makeGpioFiles(23);
    {
        SysFsGpio gpio(23, nullptr, m_folder->path());
        QCOMPARE(gpio.init(), 0);
        // Registered inside the block because the destructor logs at its closing brace. A
        // registered message that never comes fails the case.
        QTest::ignoreMessage(QtDebugMsg, "SysFsGpio::~SysFsGpio");
    }
    // Read only after the block, when the destructor has written the number and closed the file.
    QCOMPARE(readFile(m_folder->filePath("unexport")), QByteArray("23\n"));
}

// The rows follow the order in which init() opens the files, so in each one the earlier steps
// succeed and the named one fails.
void SysFsGpioTest::failedSteps_data()
{
    QTest::addColumn<QString>("missing");
    QTest::addColumn<QString>("message");
    QTest::newRow("export") << "export" << "Could not open export for GPIO no. 9";
    QTest::newRow("direction") << "gpio9/direction" << "Could not open direction file for GPIO no. 9";
    QTest::newRow("edge") << "gpio9/edge" << "Could not open edge file for GPIO no. 9";
    QTest::newRow("value") << "gpio9/value" << "Error opening gpio value file %1/gpio9/value";
}

void SysFsGpioTest::failedSteps()
{
    QFETCH(QString, missing);
    QFETCH(QString, message);
    makeGpioFiles(9);
    const QString path = m_folder->filePath(missing);
    // The file has to go first, since a folder cannot be created under a name that a file still
    // has.
    QVERIFY(QFile::remove(path));
    // A folder in its place: opening it for writing or reading as a value
    // file fails as a missing sysfs file would.
    QVERIFY(QDir().mkpath(path));
    SysFsGpio gpio(9, nullptr, m_folder->path());
    // Only the "value" row contains %1; it stands for the temporary folder, whose path is not
    // known when the rows are made. Other messages pass through unchanged.
    QTest::ignoreMessage(QtWarningMsg, message.replace("%1", m_folder->path()).toUtf8());
    QCOMPARE(gpio.init(), -1);
    QSignalSpy changes(&gpio, &SysFsGpio::gpioChanged);
    QCOMPARE(changes.count(), 0);
}

QTEST_GUILESS_MAIN(SysFsGpioTest)
#include "sysfsgpio_test.moc"
