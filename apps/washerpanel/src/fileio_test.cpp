/*
 * Checks FileIO against real files in a temporary folder, and its folder test against real
 * directories. Each test makes its own FileIO, points it at a path with setSource() and compares
 * results, with signal spies where error or sourceChanged matters. The temporary folder is shared
 * by the tests, so they keep apart by using different file names.
 */
#include "fileio.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class FileIOTest : public QObject {
    Q_OBJECT

private slots:
    void readJoinsTheLinesWithoutLineEnds_data();
    void readJoinsTheLinesWithoutLineEnds();
    void readWithoutSourceReportsIt();
    void readOfAMissingFileReportsIt();
    void writeReplacesTheContent();
    void writeWithoutSourceOrWritableFileFails();
    void setSourceSignalsOnlyAChange();
    void dirExists_data();
    void dirExists();

private:
    QTemporaryDir m_folder;
};

void FileIOTest::readJoinsTheLinesWithoutLineEnds_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("text");
    QTest::newRow("three lines") << QByteArray("one\ntwo\nthree\n") << QString("onetwothree");
    QTest::newRow("no last line end") << QByteArray("one\ntwo") << QString("onetwo");
    QTest::newRow("carriage returns") << QByteArray("one\r\ntwo\r\n") << QString("onetwo");
    // Empty lines leave no trace, so "a" and "b" meet directly.
    QTest::newRow("empty lines") << QByteArray("a\n\n\nb\n") << QString("ab");
    QTest::newRow("empty file") << QByteArray() << QString();
    QTest::newRow("UTF-8") << QByteArray("洗衣机\nLave-linge\n") << QString::fromUtf8("洗衣机Lave-linge");
}

void FileIOTest::readJoinsTheLinesWithoutLineEnds()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, text);
    const QString path = m_folder.filePath("read.txt");
    QFile file(path);
    // The rows share one file name, so the content of the previous row has to be cut off.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    // The text must be flushed to disk before FileIO opens the same path.
    file.close();

    FileIO io;
    QSignalSpy errors(&io, &FileIO::error);
    io.setSource(path);
    QCOMPARE(io.read(), text);
    QCOMPARE(errors.count(), 0);
}

void FileIOTest::readWithoutSourceReportsIt()
{
    FileIO io;
    QSignalSpy errors(&io, &FileIO::error);
    QCOMPARE(io.read(), QString());
    // An empty result alone could also be an empty file; the single error signal tells the two
    // apart.
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), QString("source is empty"));
}

void FileIOTest::readOfAMissingFileReportsIt()
{
    FileIO io;
    QSignalSpy errors(&io, &FileIO::error);
    io.setSource(m_folder.filePath("missing.txt"));
    QCOMPARE(io.read(), QString());
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), QString("Unable to open the file"));
}

void FileIOTest::writeReplacesTheContent()
{
    const QString path = m_folder.filePath("write.txt");
    FileIO io;
    io.setSource(path);
    QVERIFY(io.write("a long first text\n"));
    // The second text is shorter than the first, so a write that did not truncate would leave the
    // old tail behind. The line end inside it is kept, since only read() drops line ends.
    QVERIFY(io.write(QString::fromUtf8("kurz\nü")));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()), QString::fromUtf8("kurz\nü"));
}

void FileIOTest::writeWithoutSourceOrWritableFileFails()
{
    FileIO io;
    QVERIFY(!io.write("text"));
    // The parent folders do not exist, and write() does not create them.
    io.setSource(m_folder.filePath("no/such/folder/file.txt"));
    QVERIFY(!io.write("text"));
}

void FileIOTest::setSourceSignalsOnlyAChange()
{
    FileIO io;
    QSignalSpy changes(&io, &FileIO::sourceChanged);
    io.setSource("/a");
    io.setSource("/a");
    io.setSource("/b");
    // Three calls give two signals: from empty to "/a", none for the repeated "/a", then to "/b".
    QCOMPARE(changes.count(), 2);
    QCOMPARE(changes.at(1).at(0).toString(), QString("/b"));
    QCOMPARE(io.source(), QString("/b"));
    // Reads through the property system, the way QML does, and not through the C++ getter.
    QCOMPARE(io.property("source").toString(), QString("/b"));
}

void FileIOTest::dirExists_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("exists");
    QTest::newRow("root") << QString("file:///") << true;
    QTest::newRow("usr") << QString("file:///usr") << true;
    // The folder path is absolute and brings its own slash, so two slashes are enough in the
    // prefix.
    QTest::newRow("test folder") << "file://" + m_folder.path() << true;
    QTest::newRow("missing") << "file://" + m_folder.filePath("missing") << false;
    // The running test program surely exists but is a file, so a check for mere existence would
    // wrongly pass.
    QTest::newRow("a file") << "file://" + QCoreApplication::applicationFilePath() << false;
}

void FileIOTest::dirExists()
{
    QFETCH(QString, address);
    QFETCH(bool, exists);
    FileIO io;
    QCOMPARE(io.dirExists(address), exists);
}

// No GUI is needed, but the application object is: applicationFilePath() depends on it.
QTEST_GUILESS_MAIN(FileIOTest)
#include "fileio_test.moc"
