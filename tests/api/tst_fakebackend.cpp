// The fake backend itself: what the client tests rely on it to record and to serve.
#include "fakebackend.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

class TestFakeBackend : public QObject {
    Q_OBJECT

    QNetworkAccessManager m_network;

    // Builds the URL by appending pathAndQuery to the base URL text, so it must start with "/" and
    // any query must already be percent-encoded. Content-Type is set only when one is given, and
    // sendCustomRequest accepts any verb, including DELETE. The caller owns the returned reply.
    QNetworkReply* send(FakeBackend& backend, const QByteArray& method, const QString& pathAndQuery,
                        const QByteArray& body = {}, const QByteArray& contentType = {}) {
        QNetworkRequest request(QUrl(backend.baseUrl().toString() + pathAndQuery));
        if (!contentType.isEmpty())
            request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        return m_network.sendCustomRequest(request, method, body);
    }
    // Runs the event loop until the reply finishes and returns false once timeoutMs has passed.
    // The stall case relies on that false to show that no answer came.
    static bool finish(QNetworkReply* reply, int timeoutMs = 5000) {
        return QTest::qWaitFor([reply] { return reply->isFinished(); }, timeoutMs);
    }
    // A reply that never got an HTTP status line has no such attribute, and the empty variant
    // converts to 0, so transport failures read as 0.
    static int status(QNetworkReply* reply) {
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    }

private slots:
    // Queued answers for a route are used up first, in the order they were enqueued, and the
    // default then serves every later request. Here request 1 gets 401, request 2 gets 204, and
    // requests 3 and 4 both get the empty array.
    void recordsRequestsAndServesQueuedThenDefault() {
        FakeBackend backend;
        QCOMPARE(backend.baseUrl().host(), QStringLiteral("127.0.0.1"));
        QVERIFY(backend.baseUrl().path() == u"/api");
        backend.enqueue("POST", QStringLiteral("/work-logs/7"),
                        FakeAnswer::json({{"message", "first"}}, 401));
        backend.enqueue("POST", QStringLiteral("/work-logs/7"), FakeAnswer::empty());
        backend.setDefault("POST", QStringLiteral("/work-logs/7"), FakeAnswer::json(Json::array()));

        QSignalSpy received(&backend, &FakeBackend::requestReceived);
        // The keys are out of order and the number is written as 21.0, and the test expects
        // json().dump() to give back exactly this text.
        const QByteArray body = R"({"b":1,"a":21.0})";
        QList<QNetworkReply*> replies;
        // Each reply is awaited before the next one is sent, so the queue is consumed in send
        // order.
        for (int i = 0; i < 4; ++i) {
            QNetworkReply* reply =
                send(backend, "POST", QStringLiteral("/work-logs/7?product=tarven%20hours&n=3"), body,
                     "application/json");
            QVERIFY(finish(reply));
            replies.append(reply);
        }
        QCOMPARE(status(replies[0]), 401);
        QCOMPARE(replies[0]->readAll(), QByteArray(R"({"message":"first"})"));
        // empty() with no status gives 204 and no Content-Type header.
        QCOMPARE(status(replies[1]), 204);
        QVERIFY(!replies[1]->header(QNetworkRequest::ContentTypeHeader).isValid());
        QCOMPARE(status(replies[2]), 200);
        QCOMPARE(replies[3]->readAll(), QByteArray("[]"));

        QCOMPARE(received.count(), 4);
        // The count is keyed by method and path only, so the query string is not part of the route
        // and all four requests match.
        QCOMPARE(backend.count("POST", QStringLiteral("/work-logs/7")), 4);
        const FakeRequest first = backend.requests().first();
        QCOMPARE(first.method, QByteArray("POST"));
        QCOMPARE(first.path, QStringLiteral("/work-logs/7"));
        QCOMPARE(first.query.queryItemValue(QStringLiteral("product"), QUrl::FullyDecoded),
                 QStringLiteral("tarven hours"));
        QCOMPARE(first.query.queryItemValue(QStringLiteral("n")), QStringLiteral("3"));
        QCOMPARE(first.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(first.body, body);
        QCOMPARE(first.json().dump(), std::string(R"({"b":1,"a":21.0})"));
        // Replies from send() belong to the test; the other cases hold them in unique_ptr instead.
        qDeleteAll(replies);

        backend.clearRequests();
        QCOMPARE(backend.requests().size(), 0);
    }

    // A default for GET /a does not answer DELETE /a, because routes match on method as well as
    // path. An unmatched request gets 404 with a fixed JSON message.
    void unmatchedRouteIs404() {
        FakeBackend backend;
        backend.setDefault("GET", QStringLiteral("/a"), FakeAnswer::empty(200));
        std::unique_ptr<QNetworkReply> reply(send(backend, "DELETE", QStringLiteral("/a")));
        QVERIFY(finish(reply.get()));
        QCOMPARE(status(reply.get()), 404);
        QCOMPARE(reply->readAll(), QByteArray(R"({"message":"no route"})"));
    }

    void rawBodiesKeepTheirBytesAndContentType() {
        FakeBackend backend;
        // The body carries a byte outside ASCII under a non-UTF-8 charset, and raw() must pass
        // both the bytes and the Content-Type through exactly as given.
        const QByteArray latin1 = "{\"message\":\"caf\xe9\"}";
        backend.enqueue("GET", QStringLiteral("/r"),
                        FakeAnswer::raw(latin1, "text/plain; charset=ISO-8859-1", 500));
        // An empty content type means no Content-Type header at all, as checked below.
        backend.enqueue("GET", QStringLiteral("/r"), FakeAnswer::raw("<html>x</html>", {}, 502));
        std::unique_ptr<QNetworkReply> first(send(backend, "GET", QStringLiteral("/r")));
        QVERIFY(finish(first.get()));
        QCOMPARE(first->rawHeader("Content-Type"), QByteArray("text/plain; charset=ISO-8859-1"));
        QCOMPARE(first->readAll(), latin1);
        std::unique_ptr<QNetworkReply> second(send(backend, "GET", QStringLiteral("/r")));
        QVERIFY(finish(second.get()));
        QCOMPARE(status(second.get()), 502);
        QVERIFY(!second->hasRawHeader("Content-Type"));
        QCOMPARE(second->readAll(), QByteArray("<html>x</html>"));
    }

    // The slow answer's delay must not hold back the other request: /fast finishes while /slow is
    // still pending, and /slow still arrives later with its normal status.
    void delayedAnswerArrivesLate() {
        FakeBackend backend;
        FakeAnswer slow = FakeAnswer::json({{"slow", true}});
        slow.delayMs = 300;
        backend.enqueue("GET", QStringLiteral("/slow"), slow);
        backend.enqueue("GET", QStringLiteral("/fast"), FakeAnswer::json({{"fast", true}}));
        QElapsedTimer clock;
        clock.start();
        std::unique_ptr<QNetworkReply> slowReply(send(backend, "GET", QStringLiteral("/slow")));
        std::unique_ptr<QNetworkReply> fastReply(send(backend, "GET", QStringLiteral("/fast")));
        QVERIFY(finish(fastReply.get()));
        QVERIFY(!slowReply->isFinished());
        QVERIFY(finish(slowReply.get()));
        // The check is against 250 rather than 300 to leave room for timer slack.
        QVERIFY(clock.elapsed() >= 250);
        QCOMPARE(status(slowReply.get()), 200);
    }

    // A raw socket lets the test put two requests in one write, which QNetworkAccessManager does
    // not do by default. The backend must split the requests by Content-Length and answer them in
    // arrival order even when the first answer is delayed.
    void pipelinedRequestsAreAnsweredInOrder() {
        FakeBackend backend;
        FakeAnswer slow = FakeAnswer::json({{"n", 1}});
        slow.delayMs = 200;
        backend.enqueue("POST", QStringLiteral("/p"), slow);
        backend.enqueue("POST", QStringLiteral("/p"), FakeAnswer::json({{"n", 2}}));
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, backend.port());
        QVERIFY(socket.waitForConnected(2000));
        // Two requests in one write, the second body split from its head.
        socket.write("POST /api/p HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabcPOST /api/p HTTP/1.1\r\n"
                     "Content-Type: text/plain; charset=ISO-8859-1\r\nContent-Length: 2\r\n\r\n");
        // The first request is recorded while the second is still incomplete; only after that is
        // the rest of the second body sent.
        QVERIFY(QTest::qWaitFor([&] { return backend.requests().size() == 1; }, 2000));
        socket.write("\xe9!");
        QByteArray received;
        QVERIFY(QTest::qWaitFor(
            [&] {
                // readAll returns only bytes not yet read, so the text is accumulated until both
                // status lines and the second body are in.
                received += socket.readAll();
                return received.count("HTTP/1.1 200") == 2 && received.endsWith(R"({"n":2})");
            },
            3000));
        // The first answer was delayed by 200 ms and the second was not, yet the first still comes
        // first on the wire.
        QVERIFY(received.indexOf(R"({"n":1})") < received.indexOf(R"({"n":2})"));
        QCOMPARE(backend.requests().size(), 2);
        QCOMPARE(backend.requests()[0].body, QByteArray("abc"));
        QCOMPARE(backend.requests()[1].body, QByteArray("\xe9!"));
        // Header lookup ignores case, since the request was sent with Content-Type.
        QCOMPARE(backend.requests()[1].header("content-type"), QByteArray("text/plain; charset=ISO-8859-1"));
    }

    // cut closes the connection without an answer, so the reply fails with status 0. stall keeps
    // the connection open without ever answering.
    void cutAndStallAreTransportFailures() {
        FakeBackend backend;
        FakeAnswer cut;
        cut.cut = true;
        backend.setDefault("GET", QStringLiteral("/cut"), cut);
        std::unique_ptr<QNetworkReply> cutReply(send(backend, "GET", QStringLiteral("/cut")));
        QVERIFY(finish(cutReply.get()));
        QVERIFY(cutReply->error() != QNetworkReply::NoError);
        QCOMPARE(status(cutReply.get()), 0);

        FakeAnswer stall;
        stall.stall = true;
        backend.setDefault("GET", QStringLiteral("/stall"), stall);
        std::unique_ptr<QNetworkReply> stallReply(send(backend, "GET", QStringLiteral("/stall")));
        // With no answer the 300 ms wait times out, yet the request has already been counted.
        QVERIFY(!finish(stallReply.get(), 300));
        QCOMPARE(backend.count("GET", QStringLiteral("/stall")), 1);
        // Closing the held connection is what finally ends the stalled reply, and it ends with an
        // error.
        backend.dropConnections();
        QVERIFY(finish(stallReply.get()));
        QVERIFY(stallReply->error() != QNetworkReply::NoError);
    }
};

// No GUI is needed, because the network manager and the socket work with a core application.
QTEST_GUILESS_MAIN(TestFakeBackend)
#include "tst_fakebackend.moc"
