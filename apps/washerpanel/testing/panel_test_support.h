#pragma once

// Helpers of the panel's QtTest programs.

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace panel_testing {

// Points the panel's settings at a folder of the test's own; the file is
// then <folder>/Halvorn/Maraldo industrial demo.conf.
inline QString usePrivateSettings(const QTemporaryDir& folder)
{
    QCoreApplication::setOrganizationName("Halvorn");
    QCoreApplication::setApplicationName("Maraldo industrial demo");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
    return QSettings().fileName();
}

// The command lines that the recording systemctl, killall and aplay wrote
// into the log that WASHERPANEL_COMMAND_LOG names.
inline QStringList recordedCommands(const QString& log)
{
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly))
        return QStringList();
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

inline void writeFile(const QString& path, const QByteArray& text)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text);
}

} // namespace panel_testing
