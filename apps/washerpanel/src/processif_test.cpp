// ProcessIf and SysFsLed over LED brightness files in a temporary folder.

#include "processif.h"
#include "sysfsled.h"
#include "testing/panel_test_support.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <unistd.h>

using panel_testing::readFile;
using panel_testing::writeFile;

namespace {

// What the code under test writes to standard error while `action` runs.
template <typename Action>
QByteArray standardError(Action action)
{
    // Pushes out text buffered so far, so that it goes to the real standard error and not into the
    // capture.
    std::fflush(stderr);
    char path[] = "/tmp/washerpanel-stderr-XXXXXX";
    const int capture = mkstemp(path);
    const int saved = dup(STDERR_FILENO);
    // Swaps descriptor 2 itself, so fprintf(stderr) and perror() both land in the file; `saved`
    // keeps the way back.
    dup2(capture, STDERR_FILENO);
    action();
    // Flushed before the descriptor is put back, or text still buffered would miss the capture.
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    close(capture);
    // The text is read back by name, so the file may be unlinked only after this.
    const QByteArray text = readFile(path);
    unlink(path);
    return text;
}

} // namespace

// QtTest calls init() before every test function and every data row, so no case sees LED files or
// settings left by another. The LED files are plain ones: what is written stays there and can be
// read back.
class ProcessIfTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void setLedClampsAndWrites_data();
    void setLedClampsAndWrites();
    void getLedReadsTheNumber_data();
    void getLedReadsTheNumber();
    void missingFileGivesMinusOne();
    void firstReadingSetsTheValueWithoutSignal();
    void externalChangeIsSeenWithinAPoll();
    void propertiesWriteThroughTheFiles();
    void emptyPathAndGpioRead();

private:
    // The same name, such as "led1", serves as the file name here and as the settings key in
    // init().
    QString led(int n) const { return m_folder->filePath(QString("led%1").arg(n)); }

    // Replacing the folder in init() deletes the previous one with its files.
    QScopedPointer<QTemporaryDir> m_folder;
};

void ProcessIfTest::init()
{
    m_folder.reset(new QTemporaryDir);
    // Has to come before the QSettings below, which picks its file from these names and this path
    // when it is constructed.
    panel_testing::usePrivateSettings(*m_folder);
    QSettings settings;
    for (int n = 1; n <= 3; ++n) {
        writeFile(led(n), "0\n");
        settings.setValue(QString("led%1").arg(n), led(n));
    }
}

void ProcessIfTest::setLedClampsAndWrites_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QByteArray>("warning");
    QTest::newRow("in range") << 128 << QByteArray("128\n") << QByteArray();
    QTest::newRow("top") << 255 << QByteArray("255\n") << QByteArray();
    QTest::newRow("bottom") << 0 << QByteArray("0\n") << QByteArray();
    // 300 is stored as 255, yet the warning shows 300, because setLed() prints before it clamps.
    // The text has no line end, so the comparison is exact.
    QTest::newRow("above") << 300 << QByteArray("255\n") << QByteArray("setLed: Warning: value out of range! (300)");
    QTest::newRow("below") << -5 << QByteArray("0\n") << QByteArray("setLed: Warning: value out of range! (-5)");
}

void ProcessIfTest::setLedClampsAndWrites()
{
    QFETCH(int, value);
    QFETCH(QByteArray, written);
    QFETCH(QByteArray, warning);
    SysFsLed sysfs(led(1).toLatin1().constData());
    // -2 is neither of setLed()'s results, so a 0 afterwards can only come from the call.
    int status = -2;
    // In the rows without a warning, a single byte on standard error fails the case.
    QCOMPARE(standardError([&] { status = sysfs.setLed(value); }), warning);
    QCOMPARE(status, 0);
    // "r+" does not truncate: a real attribute takes the whole write, and
    // the brightness in the file starts with the value written.
    QVERIFY(readFile(led(1)).startsWith(written));
}

void ProcessIfTest::getLedReadsTheNumber_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("value");
    QTest::newRow("with line end") << QByteArray("128\n") << 128;
    QTest::newRow("leading blanks") << QByteArray("  42") << 42;
    // strtol() finds no digits and gives 0, so text that is not a number does not count as a read
    // error.
    QTest::newRow("no digit") << QByteArray("max\n") << 0;
    // The content is 103 bytes and getLed() reads at most 31 of them; the number at the front is
    // still whole.
    QTest::newRow("long text") << QByteArray("255") + QByteArray(100, ' ') << 255;
}

void ProcessIfTest::getLedReadsTheNumber()
{
    QFETCH(QByteArray, content);
    QFETCH(int, value);
    writeFile(led(2), content);
    QCOMPARE(SysFsLed(led(2).toLatin1().constData()).getLed(), value);
}

void ProcessIfTest::missingFileGivesMinusOne()
{
    SysFsLed missing(m_folder->filePath("none").toLatin1().constData());
    int get = 0;
    int set = 0;
    const QByteArray errors = standardError([&] {
        get = missing.getLed();
        set = missing.setLed(1);
    });
    QCOMPARE(get, -1);
    QCOMPARE(set, -1);
    // Both calls write this line, hence a search and not a comparison.
    QVERIFY(errors.contains("Error opening file: No such file or directory"));
    // An empty file does open, but reading it gives no byte, which getLed() reports as -1, unlike
    // "max", which gives 0.
    writeFile(led(3), "");
    QCOMPARE(SysFsLed(led(3).toLatin1().constData()).getLed(), -1);
}

void ProcessIfTest::firstReadingSetsTheValueWithoutSignal()
{
    writeFile(led(1), "17\n");
    ProcessIf leds;
    // The spy is attached after construction, so it counts only signals sent from here on.
    QSignalSpy changes(&leds, &ProcessIf::led1Changed);
    // The case runs no event loop before this check, so the 17 has to be there at once and not
    // after a poll.
    QCOMPARE(leds.getLed1(), 17);
    QCOMPARE(changes.count(), 0);
    QCOMPARE(leds.getError(), QString("Test error"));
}

void ProcessIfTest::externalChangeIsSeenWithinAPoll()
{
    ProcessIf leds;
    QSignalSpy changes(&leds, &ProcessIf::led1Changed);
    leds.setLed1(0);
    writeFile(led(1), "255\n");
    QElapsedTimer timer;
    timer.start();
    // The wait runs the event loop and ends at the first signal. Its limit is above the 400 ms
    // allowed below, so a signal that is somewhat late fails with its measured time.
    QVERIFY(changes.wait(1000));
    QVERIFY2(timer.elapsed() <= 400, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(changes.at(0).at(0).toInt(), 255);
    // One change, one signal.
    QTest::qWait(600);
    // The 600 ms are longer than the 400 ms within which a change must show, so a repeated signal
    // would have been counted by now.
    QCOMPARE(changes.count(), 1);
}

void ProcessIfTest::propertiesWriteThroughTheFiles()
{
    ProcessIf leds;
    QSignalSpy changes2(&leds, &ProcessIf::led2Changed);
    QVERIFY(leds.setProperty("led2", 200));
    // An exact comparison works because "200\n" is longer than the "0\n" it overwrites; a shorter
    // text would leave old bytes behind it.
    QCOMPARE(readFile(led(2)), QByteArray("200\n"));
    // Setting the property writes the file at once but sends no signal itself; that follows once
    // the event loop runs in the next line.
    QCOMPARE(changes2.count(), 0);
    QTRY_COMPARE(changes2.count(), 1);
    QCOMPARE(leds.property("led2").toInt(), 200);
    // The clamping warning is captured only to keep it out of the test output.
    standardError([&] { leds.setProperty("led3", 300); });
    QCOMPARE(readFile(led(3)), QByteArray("255\n"));
}

void ProcessIfTest::emptyPathAndGpioRead()
{
    QSettings().setValue("led2", "");
    int value = 0;
    // The object lives and dies inside the action, so whatever it writes to standard error from
    // construction to destruction is captured.
    standardError([&] {
        ProcessIf leds;
        value = leds.property("led2").toInt();
    });
    QCOMPARE(value, -1);
    ProcessIf leds;
    // -1 is also what SysFsGpio::getGpio() gives before a first edge.
    QCOMPARE(leds.property("gpio1").toInt(), -1);
    QCOMPARE(leds.property("gpio2").toInt(), -1);
    QCOMPARE(leds.property("gpio3").toInt(), -1);
}

QTEST_GUILESS_MAIN(ProcessIfTest)
#include "processif_test.moc"
