// Launcher with the recording systemctl, killall and aplay first on PATH:
// the tests check the exact command lines and their order.

#include "launcher.h"
#include "testing/panel_test_support.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

class LauncherTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and before each data row, so a row finds only
    // its own commands in the log.
    void init();
    void launchReturnsStandardOutputThenStandardError();
    void launchSplitsWithoutAShell();
    void launchOfAMissingProgramReturnsNothing();
    void commandsRunInOrder();
    void callSystemDelayedWaits_data();
    void callSystemDelayedWaits();

private:
    QStringList commands() const { return panel_testing::recordedCommands(m_log); }

    QTemporaryDir m_folder;
    QString m_log;
};

void LauncherTest::init()
{
    m_log = m_folder.filePath("commands.log");
    QFile::remove(m_log);
    // Programs started later inherit the variable, so it has to be set before a Launcher runs
    // anything.
    qputenv("WASHERPANEL_COMMAND_LOG", m_log.toUtf8());
}

void LauncherTest::launchReturnsStandardOutputThenStandardError()
{
    Launcher launcher;
    // The shell writes err first, yet out leads the result: launch reads the two streams
    // separately and joins them in a fixed order. The quoted part reaches sh as a single argument.
    QCOMPARE(launcher.launch("sh -c \"echo err >&2; echo out\""), QString("out\nerr\n"));
}

void LauncherTest::launchSplitsWithoutAShell()
{
    Launcher launcher;
    // The redirection is an argument like any other: no shell reads it.
    QCOMPARE(launcher.launch("echo \"two words\" > file"), QString("two words > file\n"));
    // A shell would have created the file in the working directory, which the child shares with
    // the test.
    QVERIFY(!QFile::exists("file"));
}

void LauncherTest::launchOfAMissingProgramReturnsNothing()
{
    Launcher launcher;
    // Two paths to the same result: this program fails to start, while the empty text below splits
    // into no arguments and starts nothing.
    QCOMPARE(launcher.launch("/no/such/program --flag"), QString());
    QCOMPARE(launcher.launch(""), QString());
}

void LauncherTest::commandsRunInOrder()
{
    Launcher launcher;
    launcher.launch("systemctl stop tev-demo-wm-enu.service");
    // The redirection is missing from the expected list because the shell consumes it before
    // killall gets its arguments.
    launcher.call_system("killall aplay 2> /dev/null");
    launcher.call_system_delayed("aplay -q /tmp/sample.wav", 0);
    launcher.launch("systemctl restart tev-demo-wm-ged.service");
    QCOMPARE(commands(), QStringList({
                             "systemctl stop tev-demo-wm-enu.service",
                             "killall aplay",
                             "aplay -q /tmp/sample.wav",
                             "systemctl restart tev-demo-wm-ged.service",
                         }));
}

void LauncherTest::callSystemDelayedWaits_data()
{
    QTest::addColumn<int>("milliseconds");
    QTest::addColumn<int>("atLeast");
    // The wait is skipped for anything not above zero, so a negative value behaves like 0.
    QTest::newRow("negative") << -500 << 0;
    QTest::newRow("zero") << 0 << 0;
    QTest::newRow("300 ms") << 300 << 300;
}

void LauncherTest::callSystemDelayedWaits()
{
    QFETCH(int, milliseconds);
    QFETCH(int, atLeast);
    Launcher launcher;
    QElapsedTimer timer;
    timer.start();
    // The measured time includes the command itself; the sleep follows it, so 300 ms is a lower
    // bound and never an exact value.
    launcher.call_system_delayed("killall aplay", milliseconds);
    const qint64 elapsed = timer.elapsed();
    QVERIFY2(elapsed >= atLeast, qPrintable(QString::number(elapsed)));
    // Without a wait it returns right after the command: well under the
    // shortest wait asked for in this table.
    if (atLeast == 0)
        QVERIFY2(elapsed < 300, qPrintable(QString::number(elapsed)));
    QCOMPARE(commands(), QStringList{"killall aplay"});
}

QTEST_GUILESS_MAIN(LauncherTest)
#include "launcher_test.moc"
