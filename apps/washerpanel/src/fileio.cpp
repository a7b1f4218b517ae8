#include "fileio.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

FileIO::FileIO(QObject* parent) : QObject(parent) {}

QString FileIO::read()
{
    if (m_source.isEmpty()) {
        emit error("source is empty");
        return QString();
    }
    QFile file(m_source);
    if (!file.open(QIODevice::ReadOnly)) {
        emit error("Unable to open the file");
        return QString();
    }
    // The lines are joined without their line ends: the pages show the text
    // as one paragraph.
    QString text;
    QTextStream stream(&file);
    QString line;
    while (stream.readLineInto(&line))
        text += line;
    return text;
}

bool FileIO::write(const QString& data)
{
    if (m_source.isEmpty())
        return false;
    QFile file(m_source);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QTextStream stream(&file);
    stream << data;
    stream.flush();
    return true;
}

bool FileIO::dirExists(const QString& dir)
{
    // The chooser hands file addresses: "file:///usr" names "/usr".
    return QDir(dir.mid(7)).exists();
}

void FileIO::setSource(const QString& source)
{
    const bool changed = source != m_source;
    m_source = source;
    if (changed)
        emit sourceChanged(source);
}
