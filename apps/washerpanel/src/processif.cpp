/*
 * Offers three LEDs to QML by polling them. The constructor takes each path from the settings,
 * reads a first brightness and starts the timer. Ticks and property reads both go through
 * readLed(), which signals any difference from the stored value; the setters only write to the
 * LED.
 */
#include "processif.h"

#include "sysfsled.h"

#include <QSettings>
#include <QTimer>

#include <cstdio>

ProcessIf::ProcessIf(QObject* parent) : QObject(parent)
{
    // Made without arguments, it looks under the application's organisation and name, which must
    // be set before.
    QSettings settings;
    static const char* const keys[3] = {"led1", "led2", "led3"};
    for (int i = 0; i < 3; ++i) {
        m_ledPath[i] = settings.value(keys[i]).toString();
        m_led[i] = new SysFsLed(m_ledPath[i].toLatin1().constData());
    }
    m_error = "Test error";
    emit errorChanged();
    // Taken as the baseline, so the first tick signals only real changes.
    for (int i = 0; i < 3; ++i)
        m_ledValue[i] = m_led[i]->getLed();

    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &ProcessIf::timerTick);
    timer->start(250);
}

ProcessIf::~ProcessIf()
{
    std::printf("ProcessIf::~ProcessIf() called\n");
    std::fflush(stdout);
    for (SysFsLed* led : m_led)
        delete led;
}

QObject* ProcessIf::processif_singletontype_provider(QQmlEngine* engine, QJSEngine* scriptEngine)
{
    Q_UNUSED(engine);
    Q_UNUSED(scriptEngine);
    // Without a parent the QML engine owns it and deletes it at its end.
    return new ProcessIf();
}

int ProcessIf::readLed(int index)
{
    const int value = m_led[index]->getLed();
    if (value != m_ledValue[index]) {
        // Stored before the signal: a slot that reads the property again then finds no difference
        // and does not signal once more.
        m_ledValue[index] = value;
        switch (index) {
        case 0: emit led1Changed(value); break;
        case 1: emit led2Changed(value); break;
        default: emit led3Changed(value); break;
        }
    }
    return m_ledValue[index];
}

int ProcessIf::getLed1() { return readLed(0); }
int ProcessIf::getLed2() { return readLed(1); }
int ProcessIf::getLed3() { return readLed(2); }

// The next poll reports the new brightness.
void ProcessIf::setLed1(int value) { m_led[0]->setLed(value); }
void ProcessIf::setLed2(int value) { m_led[1]->setLed(value); }
void ProcessIf::setLed3(int value) { m_led[2]->setLed(value); }

void ProcessIf::timerTick()
{
    getLed1();
    getLed2();
    getLed3();
}
