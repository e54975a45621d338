#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <optional>

class QTcpServer;
class QTcpSocket;

using Json = nlohmann::ordered_json;

// One scripted answer of the fake backend.
struct FakeAnswer {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";  // empty => no Content-Type header at all
    QList<QPair<QByteArray, QByteArray>> headers; // extra headers
    int delayMs = 0;                              // answer after this delay
    // Close the connection without answering. QNetworkAccessManager re-sends a request whose
    // connection closed before any answer byte (Qt 6.4: once), so script a cut as the route's default
    // when the client must see a transport failure.
    bool cut = false;
    bool stall = false; // never answer (wait for the client only with a bounded wait)
    // Content-Length to announce instead of the body's size (-1: the body's size). A larger value leaves
    // the client waiting for bytes that never come.
    qint64 announcedLength = -1;
    // Send no Content-Length: the body ends when the connection closes ("Connection: close"); with
    // keepOpen the connection then stays open, so the body never ends.
    bool withoutLength = false;
    bool keepOpen = false;
    // Send the body in pieces of trickleBytes, one every trickleMs (0: all at once).
    int trickleBytes = 0;
    int trickleMs = 0;

    static FakeAnswer json(const Json& value, int status = 200);
    static FakeAnswer empty(int status = 204);
    // Any bytes with any Content-Type (empty => no Content-Type header).
    static FakeAnswer raw(const QByteArray& body, const QByteArray& contentType, int status = 200);
};

// One request as the fake backend received it.
struct FakeRequest {
    QByteArray method;
    QString path;      // path relative to the "/api" prefix, e.g. "/work-logs/7" (percent-decoded)
    QByteArray target; // the request target exactly as sent, e.g. "/api/work-logs/a%2Fb"
    QUrlQuery query;
    QHash<QByteArray, QByteArray> headers; // header names lower-case
    QByteArray body;
    // The body parsed as JSON; a discarded value when it is not JSON.
    Json json() const;
    bool hasHeader(const QByteArray& name) const { return headers.contains(name.toLower()); }
    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
};
Q_DECLARE_METATYPE(FakeAnswer)
Q_DECLARE_METATYPE(FakeRequest)

// A scriptable HTTP/1.1 backend on 127.0.0.1 for client tests: an event-driven QTcpServer that records
// every request and serves scripted answers per route. Keep-alive and pipelined requests are answered
// in order per connection.
class FakeBackend : public QObject {
    Q_OBJECT
public:
    explicit FakeBackend(QObject* parent = nullptr); // listens at once on 127.0.0.1:<free port>
    ~FakeBackend() override;

    QUrl baseUrl() const; // http://127.0.0.1:<port>/api
    quint16 port() const;

    // Per route (method + exact path): queued answers are served first in FIFO order, then the route's
    // default answer; an unmatched request gets 404 {"message":"no route"}.
    void enqueue(const QByteArray& method, const QString& path, FakeAnswer answer);
    void setDefault(const QByteArray& method, const QString& path, FakeAnswer answer);

    QList<FakeRequest> requests() const;
    QList<FakeRequest> requests(const QByteArray& method, const QString& path) const;
    int count(const QByteArray& method, const QString& path) const;
    void clearRequests();

    // Closes every open client connection (for example to end stalled requests).
    void dropConnections();

signals:
    void requestReceived(const FakeRequest& request);

private:
    struct Route {
        QList<FakeAnswer> queued;
        std::optional<FakeAnswer> fallback;
    };
    struct Connection;

    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    bool parseOne(Connection& connection, FakeRequest& request);
    FakeAnswer answerFor(const FakeRequest& request);
    void serveNext(QTcpSocket* socket);
    static QByteArray renderHead(const FakeAnswer& answer);
    void trickle(QTcpSocket* socket, QByteArray rest, FakeAnswer answer);
    // Writes the answer; false when the connection is finished with (closed or left hanging).
    bool writeAnswer(QTcpSocket* socket, const FakeAnswer& answer);

    QTcpServer* m_server = nullptr;
    QHash<QByteArray, Route> m_routes; // key: method + ' ' + path
    QList<FakeRequest> m_requests;
    QHash<QTcpSocket*, Connection*> m_connections;
};
