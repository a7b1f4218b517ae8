/*
 * Turns one sysfs GPIO into an input that reports its edges as a Qt signal. init() exports the
 * number, configures direction and edge in the folder that the export creates, then opens the
 * value file and watches its descriptor; the first step that fails ends it with -1. From then on
 * the notifier calls onGpioInt(), which stores the level and emits it, so the current level is
 * answered from memory without reading the file.
 */
#include "sysfsgpio.h"

#include <QDebug>
#include <QSocketNotifier>

SysFsGpio::SysFsGpio(int gpio, QObject* parent, const QString& baseFolder)
    : QObject(parent), m_gpio(gpio), m_baseFolder(baseFolder)
{
}

SysFsGpio::~SysFsGpio()
{
    // Closed first, so this object no longer holds the value file open when the GPIO is withdrawn.
    if (m_valueFile.isOpen())
        m_valueFile.close();
    QFile unexport(m_baseFolder + "/unexport");
    if (!unexport.open(QIODevice::WriteOnly)) {
        qWarning().nospace() << "Could not open unexport for GPIO no. " << m_gpio;
        return;
    }
    if (unexport.write(QByteArray::number(m_gpio) + "\n") < 0) {
        unexport.close();
        qWarning() << "Could not write to unexport file!";
        return;
    }
    unexport.close();
    qDebug() << "SysFsGpio::~SysFsGpio";
}

// Opens one class file for writing and writes the text; the failures are
// logged with their own texts, the GPIO number after them where they name it.
bool SysFsGpio::writeFile(const QString& path, const QByteArray& text, const char* openFailure,
                          const char* writeFailure, bool withNumber)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning().nospace().noquote() << openFailure << m_gpio;
        return false;
    }
    // QFile buffers the text, so write() can succeed before the kernel has seen it; flush() makes
    // a refused value show up here.
    if (file.write(text) < 0 || !file.flush()) {
        file.close();
        if (withNumber)
            qWarning().nospace().noquote() << writeFailure << m_gpio;
        else
            qWarning().noquote() << writeFailure;
        return false;
    }
    file.close();
    return true;
}

int SysFsGpio::init()
{
    // For GPIO 17 under "/sys/class/gpio" this gives "/sys/class/gpio/gpio17/".
    const QString folder = QString("%1/gpio%2/").arg(m_baseFolder).arg(m_gpio);
    if (!writeFile(m_baseFolder + "/export", QByteArray::number(m_gpio) + "\n",
                   "Could not open export for GPIO no. ", "Could not write to export file!", false))
        return -1;
    if (!writeFile(folder + "direction", "in\n", "Could not open direction file for GPIO no. ",
                   "Could not set direction for GPIO no. ", true))
        return -1;
    if (!writeFile(folder + "edge", "both\n", "Could not open edge file for GPIO no. ",
                   "Could not set interrupt for GPIO no. ", true))
        return -1;

    m_valueFile.setFileName(folder + "value");
    if (!m_valueFile.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning().nospace().noquote() << "Error opening gpio value file " << m_valueFile.fileName();
        return -1;
    }
    // The Exception type matches the way sysfs reports an edge; a Read notifier would watch for
    // something else. As a child of this object, the notifier is deleted with it.
    m_notifier = new QSocketNotifier(m_valueFile.handle(), QSocketNotifier::Exception, this);
    m_notifier->setEnabled(true);
    connect(m_notifier, SIGNAL(activated(int)), this, SLOT(onGpioInt(int)));
    return 0;
}

void SysFsGpio::onGpioInt(int descriptor)
{
    Q_UNUSED(descriptor);
    // sysfs gives the value anew from the start of the file after each edge.
    const QByteArray text = m_valueFile.read(16);
    // Without going back, the next edge would read on from the end and find nothing.
    m_valueFile.seek(0);
    // Only the first byte counts: "1\n" gives 1, while "0\n" and an empty or failed read give 0.
    m_lastValue = (!text.isEmpty() && text.at(0) == '1') ? 1 : 0;
    // Emitted after the store, so a slot that calls getGpio() sees the new level; it is sent even
    // when the level is the same as before.
    emit gpioChanged(m_lastValue);
}
