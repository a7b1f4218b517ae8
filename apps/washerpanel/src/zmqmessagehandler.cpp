#include "zmqmessagehandler.h"

#include <QDebug>
#include <QMetaObject>
#include <QSettings>
#include <QSocketNotifier>

#include <zmq.hpp>

const char* const ZmqMessageHandler::defaultEndpoint = "tcp://127.0.0.1:6666";

namespace {

// A failed set-up step is named by the condition that did not hold.
void reportFailedStep(const char* condition)
{
    qCritical("ZmqMessageHandler: '%s' failed: %s", condition, zmq_strerror(zmq_errno()));
}

} // namespace

ZmqMessageHandler::ZmqMessageHandler(QObject* parent) : MessageHandler(parent)
{
    QString endpoint = QSettings().value("zmq_endpoint").toString();
    if (endpoint.isEmpty())
        endpoint = defaultEndpoint;
    qInfo("Binding to address %s", qUtf8Printable(endpoint));
    if (!openSocket(endpoint)) {
        closeSocket();
        return;
    }
    qInfo("Socket bound.");

    int descriptor = -1;
    size_t size = sizeof descriptor;
    if (zmq_getsockopt(m_socket, ZMQ_FD, &descriptor, &size) != 0) {
        reportFailedStep("rc == 0");
        closeSocket();
        return;
    }
    m_notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(m_notifier, SIGNAL(activated(int)), this, SLOT(readZmqData()), Qt::DirectConnection);
}

ZmqMessageHandler::~ZmqMessageHandler()
{
    closeSocket();
    qInfo("Zmq server stopped.");
}

bool ZmqMessageHandler::openSocket(const QString& endpoint)
{
    m_context = zmq_ctx_new();
    if (m_context == nullptr) {
        reportFailedStep("m_context != NULL");
        return false;
    }
    m_socket = zmq_socket(m_context, ZMQ_DEALER);
    if (m_socket == nullptr) {
        reportFailedStep("m_socket != NULL");
        return false;
    }
    // Frames still queued at close are dropped, so the port is free for the
    // next page at once.
    if (zmq_setsockopt(m_socket, ZMQ_LINGER, &m_linger, sizeof m_linger) != 0) {
        reportFailedStep("status == 0");
        return false;
    }
    if (zmq_bind(m_socket, endpoint.toUtf8().constData()) != 0) {
        reportFailedStep("status == 0");
        return false;
    }
    return true;
}

void ZmqMessageHandler::closeSocket()
{
    delete m_notifier;
    m_notifier = nullptr;
    if (m_socket != nullptr && zmq_close(m_socket) != 0)
        qWarning("Error during zmq_close: %s", zmq_strerror(zmq_errno()));
    m_socket = nullptr;
    if (m_context != nullptr && zmq_ctx_destroy(m_context) != 0)
        qWarning("Error during zmq_ctx_destroy: %s", zmq_strerror(zmq_errno()));
    m_context = nullptr;
}

void ZmqMessageHandler::readZmqData()
{
    if (m_socket == nullptr)
        return;
    m_notifier->setEnabled(false);
    m_reading = true;
    zmq::socket_ref socket(zmq::from_handle, m_socket);
    try {
        while (socket.get(zmq::sockopt::events) & ZMQ_POLLIN) {
            // The text is the first frame without its NUL; the frames of a
            // message arrive together, so the blocking receives return.
            std::string text;
            bool first = true;
            bool more = true;
            while (more) {
                zmq::message_t frame;
                (void)socket.recv(frame, zmq::recv_flags::none);
                if (first) {
                    text.assign(frame.data<char>(), frame.size());
                    if (!text.empty() && text.back() == '\0')
                        text.pop_back();
                    first = false;
                }
                more = frame.more();
            }
            handleCommand(text);
        }
    } catch (const zmq::error_t& e) {
        // The message being read is dropped; the next activation goes on.
        qWarning("Error in zmq_msg_recv(): %d %s", e.num(), e.what());
    }
    m_reading = false;
    m_notifier->setEnabled(true);
}

void ZmqMessageHandler::sendReply(const QString& text)
{
    qInfo("Sending reply '%s'", qUtf8Printable(text));
    if (m_socket == nullptr) {
        qWarning("Error during zmq_send of closingRequest: %s", "no socket");
        return;
    }
    QByteArray frame = text.toUtf8();
    frame.append('\0');
    // A DEALER socket without a peer would block; the reply is dropped then.
    const int sent = zmq_send(m_socket, frame.constData(), static_cast<size_t>(frame.size()), ZMQ_DONTWAIT);
    if (sent != frame.size())
        qWarning("Error during zmq_send of closingRequest: %s", zmq_strerror(zmq_errno()));
    // Any call on the socket may take up the descriptor's signal for a
    // message that arrived meanwhile; outside readZmqData nobody would look.
    if (!m_reading)
        QMetaObject::invokeMethod(this, "readZmqData", Qt::QueuedConnection);
}
