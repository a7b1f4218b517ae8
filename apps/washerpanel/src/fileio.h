#pragma once

#include <QObject>
#include <QString>

// Reads and writes one text file for the pages, and tells whether a folder
// exists (the file chooser walks folders by their file addresses).
class FileIO : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)

public:
    explicit FileIO(QObject* parent = nullptr);

    Q_INVOKABLE QString read();
    Q_INVOKABLE bool write(const QString& data);
    Q_INVOKABLE bool dirExists(const QString& dir);

    QString source() const { return m_source; }

public slots:
    void setSource(const QString& source);

signals:
    void sourceChanged(const QString& source);
    void error(const QString& msg);

private:
    QString m_source;
};
