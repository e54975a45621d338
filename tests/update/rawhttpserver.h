#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <stdexcept>

// Answers every request on 127.0.0.1 with the same raw bytes and then closes the connection: for
// answers whose framing the fake backend does not write (no Content-Length, a body shorter than the
// announced length).
class RawHttpServer : public QObject {
public:
    // `keepOpen`: leave the connection open after the bytes (a download that stops making progress).
    explicit RawHttpServer(QByteArray response, bool keepOpen = false, QObject* parent = nullptr)
        : QObject(parent), m_response(std::move(response)), m_keepOpen(keepOpen) {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    m_request += socket->readAll();
                    if (!m_request.contains("\r\n\r\n") || m_answered)
                        return;
                    m_answered = true;
                    socket->write(m_response);
                    if (!m_keepOpen)
                        socket->disconnectFromHost(); // after the bytes are written
                });
            }
        });
        if (!m_server.listen(QHostAddress::LocalHost, 0))
            throw std::runtime_error("RawHttpServer: cannot listen");
    }
    QString url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }

private:
    QTcpServer m_server;
    QByteArray m_response;
    QByteArray m_request;
    bool m_keepOpen = false;
    bool m_answered = false;
};
