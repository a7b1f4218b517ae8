#pragma once

#include <QFile>
#include <QObject>
#include <QString>

class QSocketNotifier;

// Watches one GPIO input through the sysfs GPIO files: exported and set to
// an input with an edge event on both edges by init(), unexported again on
// destruction. The kernel signals a new value as an exceptional condition
// on the value file.
class SysFsGpio : public QObject {
    Q_OBJECT

public:
    // baseFolder is where the GPIO class files lie; boards have them in
    // "/sys/class/gpio".
    explicit SysFsGpio(int gpio, QObject* parent = nullptr,
                       const QString& baseFolder = QStringLiteral("/sys/class/gpio"));
    ~SysFsGpio() override;

    // 0 when the input is ready, -1 when a step failed (logged).
    int init();
    // -1 until the first edge, else 0 or 1.
    int getGpio() const { return m_lastValue; }

public slots:
    void onGpioInt(int descriptor);

signals:
    void gpioChanged(int value);

private:
    bool writeFile(const QString& path, const QByteArray& text, const char* openFailure,
                   const char* writeFailure, bool withNumber);

    int m_gpio;
    QFile m_valueFile;
    QSocketNotifier* m_notifier = nullptr;
    int m_lastValue = -1;
    QString m_baseFolder;
};
