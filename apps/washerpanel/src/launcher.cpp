#include "launcher.h"

#include <QProcess>
#include <QStringList>

#include <chrono>
#include <cstdlib>
#include <thread>

Launcher::Launcher(QObject* parent) : QObject(parent), m_process(new QProcess(this)) {}

QString Launcher::launch(const QString& program)
{
    QStringList arguments = QProcess::splitCommand(program);
    if (arguments.isEmpty())
        return QString();
    const QString command = arguments.takeFirst();
    m_process->start(command, arguments, QIODevice::ReadWrite);
    if (!m_process->waitForStarted(-1))
        return QString();
    m_process->waitForFinished(-1);
    // Each stream counts up to its first NUL byte, as a C string would.
    const QByteArray out = m_process->readAllStandardOutput();
    const QByteArray err = m_process->readAllStandardError();
    return QString::fromUtf8(out.constData()) + QString::fromUtf8(err.constData());
}

void Launcher::call_system(const QString& program)
{
    const int status = std::system(program.toUtf8().constData());
    (void)status;
}

void Launcher::call_system_delayed(const QString& program, int milliseconds)
{
    call_system(program);
    // sleep_for resumes after a signal for the time that is left.
    if (milliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
