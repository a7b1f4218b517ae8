#pragma once

// The washer recogniser's end of the command link, for the panel's tests.

#include <QByteArrayList>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QString>
#include <QTcpServer>
#include <QtTest>

#include <zmq.hpp>

namespace panel_testing {

// The recogniser's end of the link.
class Peer {
public:
    explicit Peer(const QString& endpoint) : m_socket(m_context, zmq::socket_type::dealer)
    {
        m_socket.set(zmq::sockopt::linger, 0);
        m_socket.connect(endpoint.toStdString());
    }

    void send(const QByteArrayList& frames)
    {
        for (int i = 0; i < frames.size(); ++i) {
            const auto flags = i + 1 < frames.size() ? zmq::send_flags::sndmore : zmq::send_flags::none;
            m_socket.send(zmq::buffer(frames[i].constData(), static_cast<size_t>(frames[i].size())), flags);
        }
    }

    // The frames of the next message, while this thread's events go on
    // (the handler answers from them); empty after the time-out.
    QByteArrayList receive(int milliseconds = 3000)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < milliseconds) {
            zmq::pollitem_t item{static_cast<void*>(m_socket), 0, ZMQ_POLLIN, 0};
            if (zmq::poll(&item, 1, std::chrono::milliseconds(0)) > 0) {
                QByteArrayList frames;
                bool more = true;
                while (more) {
                    zmq::message_t frame;
                    (void)m_socket.recv(frame);
                    frames.append(QByteArray(frame.data<char>(), static_cast<int>(frame.size())));
                    more = frame.more();
                }
                return frames;
            }
            QTest::qWait(5);
        }
        return QByteArrayList();
    }

private:
    zmq::context_t m_context;
    zmq::socket_t m_socket;
};

// A loopback endpoint that nothing listens on at the time of the call.
inline QString freeLoopbackEndpoint()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return QString();
    return QString("tcp://127.0.0.1:%1").arg(probe.serverPort());
}

} // namespace panel_testing
