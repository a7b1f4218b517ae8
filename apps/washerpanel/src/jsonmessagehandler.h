/*
 * The to-do pages' end of the link to the dictation dialog manager: reads
 * the JSON messages it sends (listening state, dictation results) into
 * signals for the pages, and builds the "play" command. How the texts
 * travel is the business of a subclass.
 */
#ifndef APPS_WASHERPANEL_SRC_JSONMESSAGEHANDLER_H
#define APPS_WASHERPANEL_SRC_JSONMESSAGEHANDLER_H

#include <QObject>
#include <QString>

#include <string>

class JsonMessageHandler : public QObject {
    Q_OBJECT
public:
    explicit JsonMessageHandler(QObject* parent = nullptr);
    ~JsonMessageHandler() override;

    // Reads one received payload (up to its first NUL byte) and emits what it
    // carries; a complaint about anything else goes to standard error.
    void handleJsonMessage(const std::string& payload);
    // The same for a text, so that a page can be shown a message by hand.
    Q_INVOKABLE void handleJsonMessage(const QString& payload);

    // The "play" command for a prompt, as compact JSON.
    static std::string playCommand(const QString& promptId);

signals:
    void fullscreenUpdate();
    void listeningStateUpdate(bool state);
    void dictationIntentUpdate(const QString& message);

public slots:
    virtual void sendReply(const QString& text) = 0;
    void play_prompt(const QString& prompt_id);
};

#endif
