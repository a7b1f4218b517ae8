#pragma once

#include <QObject>
#include <QString>

class QProcess;

// Runs the commands of the pages: service control, audio playback and the
// end of playback. Every text handed to it is a constant of a page's own
// tables; call_system gives it to the shell as it stands.
class Launcher : public QObject {
    Q_OBJECT

public:
    explicit Launcher(QObject* parent = nullptr);

    // Runs the command line without a shell and waits for its end; returns
    // its standard output followed by its standard error.
    Q_INVOKABLE QString launch(const QString& program);
    // Runs the text through the system shell and returns when the shell does.
    Q_INVOKABLE void call_system(const QString& program);
    Q_INVOKABLE void call_system_delayed(const QString& program, int milliseconds);

private:
    QProcess* m_process;
};
