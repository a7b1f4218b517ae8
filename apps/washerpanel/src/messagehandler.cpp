/*
 * Maps comma-separated command texts to signals. handleCommand splits the text, takes the first
 * field as the command word and, where numbers follow, converts them all through readInteger
 * before it emits; a bad field therefore gives a warning and no signal. Answers go the other way:
 * statusResponse formats two numbers and passes the text to the sendReply of the subclass.
 */
#include "messagehandler.h"

#include <QDebug>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <sstream>

MessageHandler::MessageHandler(QObject* parent) : QObject(parent), m_networkData(this) {}

MessageHandler::~MessageHandler() = default;

std::vector<std::string> MessageHandler::splitCommand(const std::string& text, char delimiter)
{
    std::vector<std::string> fields;
    std::istringstream stream(text);
    std::string field;
    while (std::getline(stream, field, delimiter))
        fields.push_back(field);
    return fields;
}

bool MessageHandler::readInteger(const std::string& field, int& value)
{
    const char* begin = field.c_str();
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so a stale ERANGE would refuse a good
    // number.
    errno = 0;
    const long number = std::strtol(begin, &end, 10);
    // end stays at begin when there are no digits, as for "-". The int limits matter where long is
    // wider: 2147483648 fits a 64-bit long. On failure value is left untouched.
    if (end == begin || errno == ERANGE || number < std::numeric_limits<int>::min() ||
        number > std::numeric_limits<int>::max())
        return false;
    value = static_cast<int>(number);
    return true;
}

void MessageHandler::handleCommand(const std::string& text)
{
    const std::vector<std::string> tokens = splitCommand(text, ',');
    // The empty text yields no tokens, and front() on an empty vector is undefined.
    const std::string command = tokens.empty() ? std::string() : tokens.front();

    if (command == "status_request") {
        emit statusRequest();
    } else if (command == "program_selection") {
        int values[6];
        // The command word plus six numbers. The count is checked first, so tokens[i + 1] stays in
        // range.
        bool valid = tokens.size() == 7;
        for (size_t i = 0; valid && i < 6; ++i)
            valid = readInteger(tokens[i + 1], values[i]);
        if (!valid) {
            qWarning().noquote() << "Wrong command format for 'program_selection':"
                                 << QString::fromStdString(text);
            return;
        }
        emit programSelection(values[0], values[1], values[2], values[3], values[4], values[5]);
    } else if (command == "mic_state_change") {
        int state = 0;
        if (tokens.size() != 2 || !readInteger(tokens[1], state)) {
            qWarning("Invalid command received.");
            return;
        }
        emit micState(state);
    } else {
        qWarning("Invalid command '%s' received. sizeof(tokens) = %zu", command.c_str(), tokens.size());
    }
}

void MessageHandler::statusResponse(int hours, int minutes)
{
    sendReply(QString("status_reply,%1,%2").arg(hours).arg(minutes));
}

void MessageHandler::startNetworkMonitoring()
{
    m_networkData.startMonitoring();
}
