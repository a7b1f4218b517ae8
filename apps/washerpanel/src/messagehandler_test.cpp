// The command texts of the washer link, handed to MessageHandler directly:
// field splitting, integer reading, dispatch and the status reply.

#include "messagehandler.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// Keeps every reply instead of sending it.
class RecordingHandler : public MessageHandler {
public:
    void sendReply(const QString& text) override { replies.append(text); }
    // Replies stay in call order, so a test can compare the whole list, or check that nothing was
    // answered.
    QStringList replies;
};

} // namespace

using Fields = std::vector<std::string>;
// Data columns are stored and fetched through Qt's meta-type system, which has to know the vector
// type. The macro specialises a Qt template, so it stands outside any namespace.
Q_DECLARE_METATYPE(Fields)

class MessageHandlerTest : public QObject {
    Q_OBJECT

private slots:
    void splitCommand_data();
    void splitCommand();
    void readInteger_data();
    void readInteger();
    void commands_data();
    void commands();
    void statusResponseSendsTheReply();
};

void MessageHandlerTest::splitCommand_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<Fields>("fields");
    // The first getline finds nothing to read and fails, so there is not even one empty field.
    QTest::newRow("empty") << QByteArray("") << Fields{};
    QTest::newRow("one") << QByteArray("status_request") << Fields{"status_request"};
    QTest::newRow("two") << QByteArray("mic_state_change,0") << Fields{"mic_state_change", "0"};
    QTest::newRow("empty middle") << QByteArray("a,,b") << Fields{"a", "", "b"};
    // After the second comma the stream is at its end; the next getline extracts nothing and
    // fails, so no third field appears.
    QTest::newRow("comma at the end") << QByteArray("a,b,") << Fields{"a", "b"};
    // The second getline stops at the second comma and gives "", the third fails: one empty field,
    // not two.
    QTest::newRow("two commas at the end") << QByteArray("a,,") << Fields{"a", ""};
    // Differs from the empty text: the comma itself is extracted, which makes the read succeed
    // with an empty field.
    QTest::newRow("only a comma") << QByteArray(",") << Fields{""};
    QTest::newRow("leading comma") << QByteArray(",a") << Fields{"", "a"};
}

void MessageHandlerTest::splitCommand()
{
    QFETCH(QByteArray, text);
    QFETCH(Fields, fields);
    QCOMPARE(MessageHandler::splitCommand(text.toStdString(), ','), fields);
}

void MessageHandlerTest::readInteger_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("value");
    QTest::newRow("plain") << QByteArray("42") << true << 42;
    QTest::newRow("negative") << QByteArray("-1") << true << -1;
    QTest::newRow("plus") << QByteArray("+7") << true << 7;
    QTest::newRow("leading blanks") << QByteArray(" \t3") << true << 3;
    // strtol stops at the letter, but end has moved past two digits, and that is all readInteger
    // asks for.
    QTest::newRow("digits then a letter") << QByteArray("12a") << true << 12;
    QTest::newRow("trailing blank") << QByteArray("5 ") << true << 5;
    QTest::newRow("largest") << QByteArray("2147483647") << true << 2147483647;
    // Written as a subtraction because 2147483648 does not fit an int, so the plain literal would
    // have a wider type than the column.
    QTest::newRow("smallest") << QByteArray("-2147483648") << true << int(-2147483647 - 1);
    // One past the int range. With a 64-bit long the comparison with the int limits refuses it,
    // with a 32-bit long ERANGE does.
    QTest::newRow("too large") << QByteArray("2147483648") << false << 0;
    QTest::newRow("too small") << QByteArray("-2147483649") << false << 0;
    // Too big for a 64-bit long as well, so this row reaches the ERANGE check on either width.
    QTest::newRow("far too large") << QByteArray("99999999999999999999999") << false << 0;
    QTest::newRow("letter") << QByteArray("x") << false << 0;
    QTest::newRow("letter then digits") << QByteArray("a12") << false << 0;
    // A sign without a digit is no number: strtol puts end back at the beginning of the field.
    QTest::newRow("sign only") << QByteArray("-") << false << 0;
    QTest::newRow("empty") << QByteArray("") << false << 0;
    QTest::newRow("blank") << QByteArray(" ") << false << 0;
}

void MessageHandlerTest::readInteger()
{
    QFETCH(QByteArray, field);
    QFETCH(bool, valid);
    QFETCH(int, value);
    int read = 0;
    QCOMPARE(MessageHandler::readInteger(field.toStdString(), read), valid);
    // The value column of the invalid rows is a mere filler and is not compared.
    if (valid)
        QCOMPARE(read, value);
}

void MessageHandlerTest::commands_data()
{
    // signal: which signal the text gives ("" for none); arguments: its
    // arguments; log: the line logged instead.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("signal");
    QTest::addColumn<QVariantList>("arguments");
    QTest::addColumn<QByteArray>("log");

    // The handler checks the form of the numbers and not their meaning, so -1 goes through to the
    // signal unchanged.
    QTest::newRow("selection") << QByteArray("program_selection,1,2,3,4,-1,-1") << QByteArray("programSelection")
                               << QVariantList{1, 2, 3, 4, -1, -1} << QByteArray();
    QTest::newRow("selection with zeros") << QByteArray("program_selection,5,0,0,0,1,30")
                                          << QByteArray("programSelection") << QVariantList{5, 0, 0, 0, 1, 30}
                                          << QByteArray();
    // The fields " 1", "+2" and "3x" become 1, 2 and 3: a blank in front, a plus sign and a
    // trailing letter are all accepted.
    QTest::newRow("selection read like stoi") << QByteArray("program_selection, 1,+2,3x,4,5,6")
                                              << QByteArray("programSelection")
                                              << QVariantList{1, 2, 3, 4, 5, 6} << QByteArray();
    // Three tokens instead of seven: refused by the count before any field is read.
    QTest::newRow("selection, three fields") << QByteArray("program_selection,1,2") << QByteArray()
                                             << QVariantList()
                                             << QByteArray("Wrong command format for 'program_selection': "
                                                           "program_selection,1,2");
    // The count is right here, and reading stops at b. The 1 already read is dropped with the
    // rest, since the signal is emitted only after all six.
    QTest::newRow("selection, letter") << QByteArray("program_selection,1,b,3,4,5,6") << QByteArray()
                                       << QVariantList()
                                       << QByteArray("Wrong command format for 'program_selection': "
                                                     "program_selection,1,b,3,4,5,6");
    QTest::newRow("selection, eight fields") << QByteArray("program_selection,1,2,3,4,5,6,7") << QByteArray()
                                             << QVariantList()
                                             << QByteArray("Wrong command format for 'program_selection': "
                                                           "program_selection,1,2,3,4,5,6,7");
    // splitCommand keeps the empty field between two commas, so there are seven tokens and
    // readInteger is what refuses the text.
    QTest::newRow("selection, empty field") << QByteArray("program_selection,1,,3,4,5,6") << QByteArray()
                                            << QVariantList()
                                            << QByteArray("Wrong command format for 'program_selection': "
                                                          "program_selection,1,,3,4,5,6");
    // 4294967296 is 2 to the power of 32; cut down to 32 bits it would arrive as a plausible 0, so
    // it has to be refused by range.
    QTest::newRow("selection, out of range") << QByteArray("program_selection,1,2,3,4,5,4294967296")
                                             << QByteArray() << QVariantList()
                                             << QByteArray("Wrong command format for 'program_selection': "
                                                           "program_selection,1,2,3,4,5,4294967296");
    QTest::newRow("mic open") << QByteArray("mic_state_change,1") << QByteArray("micState") << QVariantList{1}
                              << QByteArray();
    QTest::newRow("mic closed") << QByteArray("mic_state_change,0") << QByteArray("micState") << QVariantList{0}
                                << QByteArray();
    // With one token the count test short-circuits, and tokens[1] is never touched.
    QTest::newRow("mic alone") << QByteArray("mic_state_change") << QByteArray() << QVariantList()
                               << QByteArray("Invalid command received.");
    QTest::newRow("mic, letter") << QByteArray("mic_state_change,on") << QByteArray() << QVariantList()
                                 << QByteArray("Invalid command received.");
    QTest::newRow("mic, three fields") << QByteArray("mic_state_change,1,2") << QByteArray() << QVariantList()
                                       << QByteArray("Invalid command received.");
    QTest::newRow("status") << QByteArray("status_request") << QByteArray("statusRequest") << QVariantList()
                            << QByteArray();
    // Unlike the other two commands, status_request does not check its token count, so extra
    // fields are ignored.
    QTest::newRow("status with a field") << QByteArray("status_request,now") << QByteArray("statusRequest")
                                         << QVariantList() << QByteArray();
    QTest::newRow("unknown word") << QByteArray("hello") << QByteArray() << QVariantList()
                                  << QByteArray("Invalid command 'hello' received. sizeof(tokens) = 1");
    // The word of the panel's own reply is not a command in this direction. The logged count
    // includes the word itself: 3 for two arguments.
    QTest::newRow("unknown with fields") << QByteArray("status_reply,1,2") << QByteArray() << QVariantList()
                                         << QByteArray("Invalid command 'status_reply' received. "
                                                       "sizeof(tokens) = 3");
    // An empty text reaches the last branch with an empty command word and a count of 0, not 1.
    QTest::newRow("empty") << QByteArray("") << QByteArray() << QVariantList()
                           << QByteArray("Invalid command '' received. sizeof(tokens) = 0");
    // The command words are compared byte for byte, so case matters.
    QTest::newRow("upper case") << QByteArray("STATUS_REQUEST") << QByteArray() << QVariantList()
                                << QByteArray("Invalid command 'STATUS_REQUEST' received. sizeof(tokens) = 1");
}

void MessageHandlerTest::commands()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, signal);
    QFETCH(QVariantList, arguments);
    QFETCH(QByteArray, log);

    RecordingHandler handler;
    // The spies must be connected before handleCommand runs, as they record only what is emitted
    // afterwards.
    QSignalSpy selections(&handler, &MessageHandler::programSelection);
    QSignalSpy mics(&handler, &MessageHandler::micState);
    QSignalSpy statuses(&handler, &MessageHandler::statusRequest);
    if (!log.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, log.constData());
    handler.handleCommand(text.toStdString());

    // All three counts are checked in each row, so a text that sets off a second or a wrong signal
    // fails too.
    QCOMPARE(selections.count(), signal == "programSelection" ? 1 : 0);
    QCOMPARE(mics.count(), signal == "micState" ? 1 : 0);
    QCOMPARE(statuses.count(), signal == "statusRequest" ? 1 : 0);
    // at(0) exists only if the signal came; a wrong count has already left the function through
    // QCOMPARE above.
    if (signal == "programSelection")
        QCOMPARE(selections.at(0), arguments);
    if (signal == "micState")
        QCOMPARE(mics.at(0), arguments);
    // Even status_request sends nothing by itself: the answer goes out when statusResponse is
    // called.
    QVERIFY(handler.replies.isEmpty());
}

void MessageHandlerTest::statusResponseSendsTheReply()
{
    RecordingHandler handler;
    // Numbers are written without padding, so 5 minutes is "5" and not "05", and -1 is passed on
    // as it is.
    handler.statusResponse(0, 5);
    handler.statusResponse(-1, -1);
    handler.statusResponse(12, 45);
    QCOMPARE(handler.replies, QStringList({"status_reply,0,5", "status_reply,-1,-1", "status_reply,12,45"}));
}

// No window is needed, so the tests run on a QCoreApplication. The moc include below is required
// because a class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(MessageHandlerTest)
#include "messagehandler_test.moc"
