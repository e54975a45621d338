/*
 * Serves scripted HTTP/1.1 answers to test clients over local TCP connections. Each accepted
 * socket gets a Connection record that holds its unparsed bytes and the answers it still owes.
 * onReadyRead parses every complete request in the buffer, records it, takes its answer from the
 * route table and queues it. serveNext then writes the queued answers in order until one stalls,
 * is delayed, trickles or ends the connection, and the busy flag holds back the rest until a timer
 * clears it. Route queues are shared by all connections, and recorded requests accumulate until
 * clearRequests.
 */
#include "fakebackend.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <stdexcept>

FakeAnswer FakeAnswer::json(const Json& value, int status) {
    FakeAnswer answer;
    answer.status = status;
    answer.body = QByteArray::fromStdString(value.dump());
    return answer;
}

FakeAnswer FakeAnswer::empty(int status) {
    FakeAnswer answer;
    answer.status = status;
    // Clearing the type means renderHead writes no Content-Type header, and with the default 204
    // it writes no Content-Length either.
    answer.contentType.clear();
    return answer;
}

FakeAnswer FakeAnswer::raw(const QByteArray& body, const QByteArray& contentType, int status) {
    FakeAnswer answer;
    answer.status = status;
    answer.body = body;
    answer.contentType = contentType;
    return answer;
}

Json FakeRequest::json() const {
    // With exceptions turned off and no callback, a body that is not JSON (or is empty) gives a
    // discarded value instead of throwing.
    return Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
}

// buffer keeps bytes that do not yet form a whole request; while busy is set, serveNext writes
// none of the later pending answers.
struct FakeBackend::Connection {
    QByteArray buffer;
    QList<FakeAnswer> pending; // answers owed on this connection, in request order
    bool busy = false;         // an answer is delayed or stalled
};

FakeBackend::FakeBackend(QObject* parent) : QObject(parent), m_server(new QTcpServer(this)) {
    qRegisterMetaType<FakeRequest>();
    connect(m_server, &QTcpServer::newConnection, this, &FakeBackend::onNewConnection);
    // Port 0 lets the system pick a free port, which port() and baseUrl() read back.
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("FakeBackend: cannot listen on 127.0.0.1");
}

// Disconnecting each socket from this removes its destroyed handler, so deleting the socket does
// not touch m_connections; the records are then freed here directly.
FakeBackend::~FakeBackend() {
    m_server->close();
    const auto sockets = m_connections.keys();
    for (QTcpSocket* socket : sockets) {
        socket->disconnect(this);
        delete socket;
    }
    qDeleteAll(m_connections);
    m_connections.clear();
}

QUrl FakeBackend::baseUrl() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1/api").arg(m_server->serverPort()));
}

quint16 FakeBackend::port() const {
    return m_server->serverPort();
}

// For example "get" and "/items" give "GET /items"; the path is the decoded one after the "/api"
// prefix is stripped, so the query never takes part.
static QByteArray routeKey(const QByteArray& method, const QString& path) {
    return method.toUpper() + ' ' + path.toUtf8();
}

void FakeBackend::enqueue(const QByteArray& method, const QString& path, FakeAnswer answer) {
    m_routes[routeKey(method, path)].queued.append(std::move(answer));
}

void FakeBackend::setDefault(const QByteArray& method, const QString& path, FakeAnswer answer) {
    m_routes[routeKey(method, path)].fallback = std::move(answer);
}

QList<FakeRequest> FakeBackend::requests() const {
    return m_requests;
}

// A request matches on the upper-cased method and the exact path; the query is ignored.
QList<FakeRequest> FakeBackend::requests(const QByteArray& method, const QString& path) const {
    QList<FakeRequest> matching;
    for (const FakeRequest& request : m_requests)
        if (request.method == method.toUpper() && request.path == path)
            matching.append(request);
    return matching;
}

int FakeBackend::count(const QByteArray& method, const QString& path) const {
    return int(requests(method, path).size());
}

void FakeBackend::clearRequests() {
    m_requests.clear();
}

// The records are not removed here; each one goes when its socket object is destroyed.
void FakeBackend::dropConnections() {
    const auto sockets = m_connections.keys();
    for (QTcpSocket* socket : sockets)
        socket->abort();
}

void FakeBackend::onNewConnection() {
    // One newConnection signal can stand for several waiting sockets, so the loop drains them all.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        m_connections.insert(socket, new Connection);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // deleteLater rather than delete lets a handler that is still running on this socket
        // finish.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // The connection state lives until the socket object goes, so a handler that aborts the
        // socket can still finish using it.
        connect(socket, &QObject::destroyed, this, [this, socket] { delete m_connections.take(socket); });
    }
}

void FakeBackend::onReadyRead(QTcpSocket* socket) {
    Connection* connection = m_connections.value(socket);
    if (!connection)
        return;
    connection->buffer += socket->readAll();
    FakeRequest request;
    // Pipelined requests are all parsed before anything is written, and each answer is chosen at
    // parse time, so route queues are consumed in arrival order even while an earlier answer is
    // delayed; request is reset so no field carries over.
    while (parseOne(*connection, request)) {
        m_requests.append(request);
        emit requestReceived(request);
        connection->pending.append(answerFor(request));
        request = FakeRequest();
    }
    serveNext(socket);
}

// Takes one complete request (head and Content-Length body) off the connection's buffer.
bool FakeBackend::parseOne(Connection& connection, FakeRequest& request) {
    // Without the blank line the head is incomplete; the buffer stays as it is until more bytes
    // arrive.
    const qsizetype headEnd = connection.buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return false;
    // Splitting on '\n' and trimming removes the '\r' of each line; a header name that repeats
    // keeps its last value.
    const QList<QByteArray> lines = connection.buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    QHash<QByteArray, QByteArray> headers;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    // A missing or non-numeric Content-Length counts as 0. If the head ends at index 96 and the
    // length is 10, the body starts at 100 and the buffer must hold 110 bytes.
    const qsizetype length = headers.value("content-length", "0").toLongLong();
    const qsizetype bodyStart = headEnd + 4;
    if (connection.buffer.size() < bodyStart + length)
        return false;

    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    const QUrl target(QString::fromLatin1(requestLine.value(1)));
    // The path is fully decoded, so "/api/work-logs/a%2Fb" becomes "/work-logs/a/b" while target
    // keeps the bytes as sent.
    QString path = target.path(QUrl::FullyDecoded);
    // "/api/items" becomes "/items" and "/api" becomes an empty path; "/apix" is left as it is.
    if (path == u"/api" || path.startsWith(u"/api/"))
        path = path.mid(4);
    request.path = path;
    request.query = QUrlQuery(target.query(QUrl::FullyEncoded));
    request.headers = headers;
    request.body = connection.buffer.mid(bodyStart, length);
    // Only the consumed request is removed, so the next loop iteration starts at the following
    // one.
    connection.buffer.remove(0, bodyStart + length);
    return true;
}

// A queued answer is used once; the fallback is copied, so it serves every later request on the
// route.
FakeAnswer FakeBackend::answerFor(const FakeRequest& request) {
    auto it = m_routes.find(routeKey(request.method, request.path));
    if (it != m_routes.end()) {
        if (!it->queued.isEmpty())
            return it->queued.takeFirst();
        if (it->fallback)
            return *it->fallback;
    }
    return FakeAnswer::json(Json{{"message", "no route"}}, 404);
}

void FakeBackend::serveNext(QTcpSocket* socket) {
    Connection* connection = m_connections.value(socket);
    while (connection && !connection->busy && !connection->pending.isEmpty()) {
        FakeAnswer answer = connection->pending.takeFirst();
        // The stalled answer is consumed and nothing here clears busy, so the connection answers
        // nothing more until it closes.
        if (answer.stall) {
            connection->busy = true;
            return;
        }
        if (answer.cut) {
            connection->pending.clear();
            socket->abort();
            return;
        }
        // The timer is parented to the socket, so it never fires after the socket is gone, and it
        // looks up the record again because the connection may have ended in the meantime.
        if (answer.delayMs > 0) {
            connection->busy = true;
            QTimer::singleShot(answer.delayMs, socket, [this, socket, answer] {
                if (Connection* c = m_connections.value(socket)) {
                    c->busy = false;
                    if (writeAnswer(socket, answer))
                        serveNext(socket);
                }
            });
            return;
        }
        // false means the connection is finished with (trickling, closed or left waiting), so
        // nothing more is written now.
        if (!writeAnswer(socket, answer))
            return;
    }
}

bool FakeBackend::writeAnswer(QTcpSocket* socket, const FakeAnswer& answer) {
    Connection* connection = m_connections.value(socket);
    if (!connection)
        return false;
    socket->write(renderHead(answer));
    // Informational, 204 and 304 statuses send no body even if the script set one.
    const bool bodyless = answer.status == 204 || answer.status == 304 || answer.status < 200;
    const QByteArray body = bodyless ? QByteArray() : answer.body;
    // Returning false stops serveNext here; trickle resumes the queue itself after the last piece.
    if (answer.trickleBytes > 0 && answer.trickleMs > 0 && !body.isEmpty()) {
        connection->busy = true;
        trickle(socket, body, answer);
        return false;
    }
    socket->write(body);
    // With an announced length of 100 and a body of 40, the client waits for 60 bytes that never
    // come, so busy stays set.
    if (answer.withoutLength || (answer.announcedLength >= 0 && answer.announcedLength != body.size())) {
        // The body's end is the connection's end, or never comes: nothing more on this connection.
        connection->busy = true;
        if (answer.withoutLength && !answer.keepOpen)
            socket->disconnectFromHost();
        return false;
    }
    return true;
}

// A 10-byte body with trickleBytes 4 goes out as 4, 4 and 2 bytes, one piece every trickleMs; the
// timer is parented to the socket, like the delayed answer.
void FakeBackend::trickle(QTcpSocket* socket, QByteArray rest, FakeAnswer answer) {
    QTimer::singleShot(answer.trickleMs, socket, [this, socket, rest, answer] {
        Connection* connection = m_connections.value(socket);
        if (!connection)
            return;
        socket->write(rest.left(answer.trickleBytes));
        const QByteArray after = rest.mid(answer.trickleBytes);
        if (!after.isEmpty()) {
            trickle(socket, after, answer);
            return;
        }
        if (answer.withoutLength) {
            if (!answer.keepOpen)
                socket->disconnectFromHost();
            return;
        }
        connection->busy = false;
        serveNext(socket);
    });
}

// Any status not listed gets the generic phrase "Status".
static QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    case 422:
        return "Unprocessable Entity";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// Extra headers follow Content-Type in their given order and are not checked against the headers
// generated here.
QByteArray FakeBackend::renderHead(const FakeAnswer& answer) {
    QByteArray out =
        "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reasonPhrase(answer.status) + "\r\n";
    if (!answer.contentType.isEmpty())
        out += "Content-Type: " + answer.contentType + "\r\n";
    for (const auto& [name, value] : answer.headers)
        out += name + ": " + value + "\r\n";
    // A 204 or 304 answer carries no body and no length.
    const bool bodyless = answer.status == 204 || answer.status == 304 || answer.status < 200;
    if (!bodyless && !answer.withoutLength) {
        // announcedLength, when set, replaces the body's real size in the header.
        const qint64 length = answer.announcedLength >= 0 ? answer.announcedLength : answer.body.size();
        out += "Content-Length: " + QByteArray::number(length) + "\r\n";
    }
    // Only an answer without a length announces "Connection: close"; every other answer keeps the
    // connection alive.
    out += answer.withoutLength ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
    return out;
}
