#pragma once

#include <QObject>
#include <QString>

class QJSEngine;
class QQmlEngine;
class SysFsLed;

// The board's three user LEDs as QML properties. The LED class files report
// no changes, so a poll every 250 ms brings changes made outside the panel
// (or by a kernel trigger) to QML. The GPIO properties are offered to pages;
// no input is attached to them in this system.
class ProcessIf : public QObject {
    Q_OBJECT
    Q_PROPERTY(int led1 READ getLed1 WRITE setLed1 NOTIFY led1Changed)
    Q_PROPERTY(int led2 READ getLed2 WRITE setLed2 NOTIFY led2Changed)
    Q_PROPERTY(int led3 READ getLed3 WRITE setLed3 NOTIFY led3Changed)
    Q_PROPERTY(int gpio1 READ getGpio1 NOTIFY gpio1Changed)
    Q_PROPERTY(int gpio2 READ getGpio2 NOTIFY gpio2Changed)
    Q_PROPERTY(int gpio3 READ getGpio3 NOTIFY gpio3Changed)
    Q_PROPERTY(QString error READ getError NOTIFY errorChanged)

public:
    explicit ProcessIf(QObject* parent = nullptr);
    ~ProcessIf() override;

    static QObject* processif_singletontype_provider(QQmlEngine* engine, QJSEngine* scriptEngine);

    int getLed1();
    int getLed2();
    int getLed3();
    void setLed1(int value);
    void setLed2(int value);
    void setLed3(int value);
    // No input is attached: they read as an input that has not reported yet.
    int getGpio1() const { return -1; }
    int getGpio2() const { return -1; }
    int getGpio3() const { return -1; }
    QString getError() const { return m_error; }

signals:
    void hasError(const QString& errorMessage);
    void led1Changed(int newVal);
    void led2Changed(int newVal);
    void led3Changed(int newVal);
    void gpio1Changed(int newVal);
    void gpio2Changed(int newVal);
    void gpio3Changed(int newVal);
    void errorChanged();

public slots:
    void timerTick();

private:
    int readLed(int index);

    int m_ledValue[3] = {0, 0, 0};
    QString m_ledPath[3];
    SysFsLed* m_led[3] = {nullptr, nullptr, nullptr};
    QString m_error;
};
