#pragma once

#include "networkdata.h"

#include <QObject>
#include <QString>

#include <string>
#include <vector>

// The panel's end of the washer recogniser's command link: turns each
// received command text into a signal for the page and sends the page's
// answers back. The transport is the implementation's.
class MessageHandler : public QObject {
    Q_OBJECT

public:
    explicit MessageHandler(QObject* parent = nullptr);
    ~MessageHandler() override;

    virtual void sendReply(const QString& text) = 0;

    // Dispatches one received command text.
    void handleCommand(const std::string& text);

    // The fields of a text between the delimiters, as a line reader sees
    // them: "a,,b" gives "a", "" and "b"; a delimiter at the very end adds
    // no empty field; the empty text gives none.
    static std::vector<std::string> splitCommand(const std::string& text, char delimiter);
    // Reads a decimal integer as std::stoi does (leading blanks and a sign,
    // up to the first non-digit, 32-bit range); false when there is none.
    static bool readInteger(const std::string& field, int& value);

    Q_INVOKABLE void startNetworkMonitoring();

public slots:
    void statusResponse(int hours, int minutes);

signals:
    void programSelection(int program, int temp, int speed, int extra, int hours, int minutes);
    void micState(int state);
    void statusRequest();
    void ipAddressChanged();

private:
    NetworkData m_networkData;
};
