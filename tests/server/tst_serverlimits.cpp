// Faults and abuse of the real tarven-server over loopback: clients from other loopback addresses
// (127.0.0.2, 127.0.0.3) stand for other machines, so per-address limits can be seen at work.
#include "tst_serverlimits.h"

#include "server/auth/crypto.h"
#include "server/store/store.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

using namespace tarventest;

namespace {

// This server is started once in initTestCase and shared by the tests that need no special
// command-line options. It lives at namespace scope until the process ends.
std::unique_ptr<TestServer> shared;

// A TCP connection to the server from `source`, or -1.
int connectFrom(const char* source, int port) {
    // SOCK_CLOEXEC closes the descriptor across exec, so no program started by this process keeps
    // the connection open.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The local port is chosen at connect time, so it cannot clash with one still in TIME_WAIT.
    int one = 1;
    ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    // The port must be in network byte order.
    remote.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    // A failure of socket, bind or connect gives -1, and a descriptor that was already opened is
    // closed first. Binding to "source" makes the server see that loopback address as the peer.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

// The JSON body that the sign-in endpoint reads.
std::string loginBody(const std::string& email, const std::string& password) {
    Json body;
    body["email"] = email;
    body["password"] = password;
    return body.dump();
}

// Every entry of a folder, hidden ones included.
QStringList entries(const QString& path) {
    // Sorting by name makes two lists of the same folder compare equal exactly when they hold the
    // same entries.
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                QDir::Name);
}

} // namespace

// Any failure here fails the whole test case, with the server's own error text.
void TestServerLimits::initTestCase() {
    TARVEN_SKIP_UNLESS_STORE_RUNS();
    shared = std::make_unique<TestServer>();
    QVERIFY2(shared->start(), qPrintable(shared->error()));
}

void TestServerLimits::slowClientsDoNotStopTheServer() {
    // Few workers, to show that connections still sending their head do not hold any.
    TestServer server({QStringLiteral("--threads"), QStringLiteral("4"), QStringLiteral("--header-timeout"),
                       QStringLiteral("5"), QStringLiteral("--max-connections-per-address"),
                       QStringLiteral("32")});
    QVERIFY2(server.start(), qPrintable(server.error()));
    Session s = server.registerUser("steady@example.com");
    QVERIFY(!s.accessToken.empty());

    // The duration can be raised through the environment. The default is 20 s.
    const int seconds = qEnvironmentVariableIsSet("TARVEN_SLOW_SECONDS")
                            ? qEnvironmentVariableIntValue("TARVEN_SLOW_SECONDS")
                            : 20;
    std::atomic<bool> stop{false};
    std::atomic<int> cut{0}, connections{0};
    // The head is 136 bytes long. At one byte every 2 s it would take 272 s to finish, far past
    // the 5 s head deadline, so no slow connection ever completes a request.
    const std::string head =
        "GET /api/auth/me HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string(80, 's') + "\r\n\r\n";
    std::vector<std::thread> slow;
    for (int i = 0; i < 64; ++i) {
        // 64 threads is twice the per-address cap, so some connections exceed the cap as well as
        // the deadline.
        slow.emplace_back([&, port = server.port()] {
            while (!stop) {
                int fd = connectFrom("127.0.0.2", port);
                if (fd < 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    continue;
                }
                ++connections;
                bool open = true;
                for (std::size_t sent = 0; open && !stop; ++sent) {
                    // The index wraps around the head's length. MSG_NOSIGNAL makes a send on a
                    // connection the server closed fail with an error instead of raising SIGPIPE,
                    // and that failure ends this connection.
                    if (::send(fd, &head[sent % head.size()], 1, MSG_NOSIGNAL) != 1)
                        break;
                    // One byte every 2 s; the server may answer (503, 408) or close meanwhile.
                    for (int step = 0; step < 20 && !stop && open; ++step) {
                        pollfd p{fd, POLLIN, 0};
                        if (::poll(&p, 1, 100) > 0) {
                            char buf[512];
                            // A result of 0 is an orderly close and a positive result is an
                            // answer. Both count as the server cutting the connection, while -1
                            // does not.
                            if (::recv(fd, buf, sizeof buf, 0) >= 0) {
                                ++cut;
                                open = false;
                            }
                        }
                    }
                }
                ::close(fd);
                std::this_thread::sleep_for(std::chrono::milliseconds(500)); // then come back
            }
        });
    }

    int requests = 0, late = 0, failed = 0;
    qint64 slowest = 0;
    QElapsedTimer total;
    total.start();
    // One request every 250 ms plus its own duration, kept up for "seconds" seconds.
    while (total.elapsed() < seconds * 1000) {
        QElapsedTimer one;
        one.start();
        HttpReply reply = server.get("/auth/me", s.accessToken);
        const qint64 took = one.elapsed();
        ++requests;
        slowest = std::max(slowest, took);
        // Any non-200 answer is a failure. A 200 that took 1 s or more counts as late.
        if (reply.status != 200)
            ++failed;
        else if (took >= 1000)
            ++late;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    // The slow threads notice within one 100 ms poll, or at their next send, and then exit their
    // loops.
    stop = true;
    for (auto& t : slow)
        t.join();
    qInfo("%d requests, slowest %lld ms; %d slow connections, %d cut by the server", requests, slowest,
          connections.load(), cut.load());
    QCOMPARE(failed, 0);
    QCOMPARE(late, 0);
    // At least 2 requests per second means rounds averaged no more than 500 ms, so no request was
    // held up for long.
    QVERIFY(requests >= seconds * 2);
    // The head deadline (and the per-address cap) ended slow connections.
    QVERIFY(cut.load() > 0);
}

// At most 4 connections are allowed per address and 6 in all.
void TestServerLimits::connectionCaps() {
    TestServer server({QStringLiteral("--max-connections-per-address"), QStringLiteral("4"),
                       QStringLiteral("--max-connections"), QStringLiteral("6")});
    QVERIFY2(server.start(), qPrintable(server.error()));
    // "Connection: close" means a probe leaves no connection behind to count against the caps. A
    // probe that gets in is answered with 204.
    const std::string probe =
        "GET /api/app-updates/latest?product=none HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    // The status of the probe from `source`, asked again for a while until it is `expected` (the server
    // takes note of new and closed connections a moment later).
    auto probeUntil = [&](const char* source, int expected) {
        int status = 0;
        // Up to 100 tries, 50 ms apart, wait for the server to catch up for about 5 s.
        for (int i = 0; i < 100 && status != expected; ++i) {
            if (i > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            status = rawExchange(server.port(), probe, source, 3000).status;
        }
        return status;
    };
    std::vector<int> idle;
    // The guard closes the idle connections even when a failed QCOMPARE returns from the function
    // early.
    auto cleanup = qScopeGuard([&] {
        for (int fd : idle)
            ::close(fd);
    });
    // Four idle connections fill the quota of 127.0.0.2.
    for (int i = 0; i < 4; ++i)
        idle.push_back(connectFrom("127.0.0.2", server.port()));
    // A -1 means one of the connects failed.
    QVERIFY(std::find(idle.begin(), idle.end(), -1) == idle.end());
    QCOMPARE(probeUntil("127.0.0.2", 503), 503);
    // Once the cap is reached, a new connection from that address is refused with 503, and the
    // client is told to retry after 1 s.
    RawAnswer overAddress = rawExchange(server.port(), probe, "127.0.0.2", 3000);
    QCOMPARE(overAddress.status, 503);
    QCOMPARE(overAddress.header("Retry-After"), std::string("1"));
    // Another address still gets in, until the total is reached.
    QCOMPARE(rawExchange(server.port(), probe, "127.0.0.3", 3000).status, 204);
    idle.push_back(connectFrom("127.0.0.3", server.port()));
    idle.push_back(connectFrom("127.0.0.3", server.port()));
    QVERIFY(std::find(idle.begin(), idle.end(), -1) == idle.end());
    QCOMPARE(probeUntil("127.0.0.1", 503), 503);
    // A closed connection frees its place.
    ::close(idle.back());
    idle.pop_back();
    QCOMPARE(probeUntil("127.0.0.1", 204), 204);
}

// Ten parallel sign-ins of an unknown account go to a server with one worker and one waiting
// place, and the hashing cost makes each sign-in slow. Some must be handled (401), others refused
// at once (503), and nothing else may come back.
void TestServerLimits::fullQueueAnswers503() {
    // One worker, one waiting place, and sign-ins that take a while each.
    TestServer server({QStringLiteral("--threads"), QStringLiteral("1"), QStringLiteral("--queue-length"),
                       QStringLiteral("1"), QStringLiteral("--password-hash-ops"), QStringLiteral("3"),
                       QStringLiteral("--password-hash-memory"), QStringLiteral("65536")});
    QVERIFY2(server.start(), qPrintable(server.error()));
    std::mutex mutex;
    std::vector<HttpReply> replies;
    std::vector<std::thread> threads;
    for (int i = 0; i < 10; ++i) {
        threads.emplace_back([&] {
            HttpReply r =
                server.request("POST", "/auth/login", loginBody("nobody@example.com", "wrong password"));
            // The threads push into one vector, so the lock serialises them.
            std::lock_guard lock(mutex);
            replies.push_back(r);
        });
    }
    for (auto& t : threads)
        t.join();
    int refused = 0, answered = 0;
    for (const HttpReply& r : replies) {
        QVERIFY2(r.status == 401 || r.status == 503, qPrintable(QString::number(r.status)));
        if (r.status == 503) {
            ++refused;
            QCOMPARE(r.header("Retry-After"), std::string("1"));
            QVERIFY(!r.message().empty());
        } else {
            ++answered;
        }
    }
    QVERIFY(refused > 0);
    QVERIFY(answered > 0);
}

// The bodies are 40 MiB and 2 MiB. An unauthenticated import gets 401, a body without a length
// gets 411, and an unknown path gets 404, all before any size check can give 413.
void TestServerLimits::oversizedBodyRefusedBeforeItIsSent_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("lengthHeader");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<int>("status");
    QTest::newRow("40 MiB sign-in") << QStringLiteral("/api/auth/login")
                                    << QStringLiteral("Content-Length: 41943040") << false << 413;
    QTest::newRow("2 MiB work log") << QStringLiteral("/api/work-logs")
                                    << QStringLiteral("Content-Length: 2097152") << true << 413;
    QTest::newRow("2 MiB import, not signed in") << QStringLiteral("/api/work-logs/bulk-import")
                                                 << QStringLiteral("Content-Length: 2097152") << false << 401;
    QTest::newRow("40 MiB import") << QStringLiteral("/api/work-logs/bulk-import")
                                   << QStringLiteral("Content-Length: 41943040") << true << 413;
    QTest::newRow("body without length") << QStringLiteral("/api/work-logs/bulk-import")
                                         << QStringLiteral("Transfer-Encoding: chunked") << true << 411;
    QTest::newRow("unknown path with a body")
        << QStringLiteral("/api/no-such-thing") << QStringLiteral("Content-Length: 41943040") << false << 404;
}

void TestServerLimits::oversizedBodyRefusedBeforeItIsSent() {
    QFETCH(QString, path);
    QFETCH(QString, lengthHeader);
    QFETCH(bool, signedIn);
    QFETCH(int, status);
    // Being static, the user is registered once on the shared server, though the slot runs once
    // per row.
    static Session s = shared->registerUser("big-bodies@example.com");
    std::string head = "POST " + path.toStdString() +
                       " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
                       lengthHeader.toStdString() + "\r\n";
    if (signedIn)
        head += "Authorization: Bearer " + s.accessToken + "\r\n";
    head += "\r\n";
    QElapsedTimer timer;
    timer.start();
    // Only the head is sent: the answer must come without waiting for a body.
    RawAnswer answer = rawExchange(shared->port(), head, "127.0.0.1", 5000);
    QCOMPARE(answer.status, status);
    // The read allows 5 s, but the answer must come within 3 s, so the server cannot be waiting
    // for the missing body.
    QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
    // With exceptions turned off, a body that is not valid JSON parses to a discarded value, which
    // contains no "message".
    QVERIFY(Json::parse(answer.body, nullptr, false).contains("message"));
}

void TestServerLimits::hugeBodyDoesNotRaiseMemory() {
    // The peak memory of the shared server, in KiB, before the large bodies.
    const qint64 before = shared->peakMemoryKiB();
    QVERIFY(before > 0);
    const std::string body(30 * 1024 * 1024, 'x');
    const std::string request =
        "POST /api/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
        "Content-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body;
    std::atomic<int> refused{0};
    std::vector<std::thread> senders;
    // Eight parallel 30 MiB bodies would add about 240 MiB if they were buffered. The peak may
    // grow by less than 8 MiB, and every request must be refused with 413.
    for (int i = 0; i < 8; ++i) {
        senders.emplace_back([&] {
            if (rawExchange(shared->port(), request, "127.0.0.1", 20000).status == 413)
                ++refused;
        });
    }
    for (auto& t : senders)
        t.join();
    QCOMPARE(refused.load(), 8);
    const qint64 after = shared->peakMemoryKiB();
    QVERIFY2(after - before < 8 * 1024,
             qPrintable(QStringLiteral("peak grew by %1 KiB").arg(after - before)));
}

void TestServerLimits::errorsDoNotEchoTheRequest_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    // This marker is put into each request in some form, and the reply must not contain it.
    const QByteArray secret = "Zebra-Secret-4711";
    auto row = [](const char* tag, const char* method, const QByteArray& path, const QByteArray& body) {
        QTest::newRow(tag) << QString::fromLatin1(method) << QString::fromLatin1(path) << body;
    };
    // The body ends in the middle of the password string.
    row("truncated sign-in", "POST", "/auth/login", R"({"email":"a@example.com","password":")" + secret);
    // The password is a bare word instead of a JSON string.
    row("bare word", "POST", "/auth/login", R"({"email":"a@example.com","password":)" + secret + "}");
    row("duplicate key", "POST", "/auth/login", "{\"" + secret + "\":1,\"" + secret + "\":2}");
    row("invalid UTF-8", "POST", "/auth/register", "{\"email\":\"" + secret + "\xC3\x28\"}");
    row("profile member", "PATCH", "/profiles/me", "{\"address\":{\"" + secret + "\":5}}");
    row("work log value", "POST", "/work-logs", "{\"project_name\":\"P\",\"start_time\":\"" + secret + "\"}");
    row("unknown path", "GET", "/" + secret, QByteArray());
    // The marker appears only in the query string, on a method the path does not take.
    row("wrong method", "DELETE", "/auth/login?x=" + secret, QByteArray());
}

void TestServerLimits::errorsDoNotEchoTheRequest() {
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    // Registered once for all rows. The token is sent with every request, so routes that need a
    // session are reached.
    static Session s = shared->registerUser("echo@example.com");
    HttpReply reply =
        shared->request(method.toStdString(), path.toStdString(), body.toStdString(), s.accessToken);
    QVERIFY2(reply.status >= 400 && reply.status < 500, qPrintable(QString::number(reply.status)));
    QVERIFY(!reply.message().empty());
    // Searching only for the prefix "Zebra" also catches a reply that echoes part of the marker.
    QVERIFY2(reply.body.find("Zebra") == std::string::npos, reply.body.c_str());
}

// Twenty parallel refreshes with the same token must all succeed, and all of them must get the
// same successor pair.
void TestServerLimits::replaysWithinTheGraceShareOneSuccessor() {
    Session s = shared->registerUser("replay@example.com");
    Json body;
    body["refreshToken"] = s.refreshToken;
    std::mutex mutex;
    std::set<std::string> accessTokens, refreshTokens;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 20; ++i) {
        threads.emplace_back([&] {
            HttpReply r = shared->post("/auth/refresh", body);
            if (r.status != 200) {
                ++failures;
                return;
            }
            Json j = r.json();
            std::lock_guard lock(mutex);
            accessTokens.insert(j["accessToken"].get<std::string>());
            refreshTokens.insert(j["refreshToken"].get<std::string>());
        });
    }
    for (auto& t : threads)
        t.join();
    QCOMPARE(failures.load(), 0);
    QCOMPARE(refreshTokens.size(), std::size_t(1));
    QCOMPARE(accessTokens.size(), std::size_t(1));
    // One live member in the family: the successor.
    auto store = shared->openStore();
    // Milliseconds since the epoch, the unit passed to liveRefreshTokens below.
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    // The family is found by the SHA-256 hex of the first token, and exactly one of its tokens is
    // still live.
    QCOMPARE(store->liveRefreshTokens(tarven::server::auth::sha256Hex(s.refreshToken), now), 1);
    QCOMPARE(shared->get("/auth/me", *accessTokens.begin()).status, 200);
    Json next;
    next["refreshToken"] = *refreshTokens.begin();
    // The shared successor works for the next refresh in turn.
    QCOMPARE(shared->post("/auth/refresh", next).status, 200);
}

void TestServerLimits::parallelWrongPasswordsStayWithinTheLimit() {
    // The real hashing cost, so the attempts truly overlap.
    TestServer server({QStringLiteral("--rate-limit-account"), QStringLiteral("10"),
                       QStringLiteral("--rate-limit-address"), QStringLiteral("1000"),
                       QStringLiteral("--password-hash-ops"), QStringLiteral("2"),
                       QStringLiteral("--password-hash-memory"), QStringLiteral("19456")});
    QVERIFY2(server.start(), qPrintable(server.error()));
    QVERIFY(!server.registerUser("victim@example.com", "the right password").accessToken.empty());

    std::atomic<int> checked{0}, limited{0}, other{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 30; ++i) {
        threads.emplace_back([&] {
            HttpReply r = server.requestFrom("127.0.0.2", "POST", "/auth/login",
                                             loginBody("victim@example.com", "a wrong guess"));
            if (r.status == 401)
                ++checked;
            else if (r.status == 429 && !r.header("Retry-After").empty())
                ++limited;
            else
                ++other;
        });
    }
    for (auto& t : threads)
        t.join();
    QCOMPARE(other.load(), 0);
    // No more than 10 reached the password check (401). Every other attempt must be a 429 with
    // Retry-After.
    QVERIFY2(checked.load() <= 10, qPrintable(QString::number(checked.load())));
    QCOMPARE(checked.load() + limited.load(), 30);

    // The attacker's address is locked out of that account, even with the right password ...
    QCOMPARE(server
                 .requestFrom("127.0.0.2", "POST", "/auth/login",
                              loginBody("victim@example.com", "the right password"))
                 .status,
             429);
    // ... the owner, from their own address, is not.
    HttpReply own = server.requestFrom("127.0.0.1", "POST", "/auth/login",
                                       loginBody("victim@example.com", "the right password"));
    QCOMPARE(own.status, 200);
}

void TestServerLimits::mailLimitsRevealNothing() {
    // The account limit is 2, so the third request for an address is refused.
    TestServer server({QStringLiteral("--rate-limit-account"), QStringLiteral("2"),
                       QStringLiteral("--rate-limit-address"), QStringLiteral("1000")});
    QVERIFY2(server.start(), qPrintable(server.error()));
    server.registerUser("known@example.com");
    auto ask = [&](const char* source, const char* email) {
        Json body;
        body["email"] = email;
        return server.requestFrom(source, "POST", "/auth/request-password-reset", body.dump());
    };
    // The same answers, in the same order, for an address with an account and one without.
    for (const char* email : {"known@example.com", "unknown@example.com"}) {
        HttpReply first = ask("127.0.0.2", email);
        HttpReply second = ask("127.0.0.2", email);
        HttpReply third = ask("127.0.0.2", email);
        QCOMPARE(first.status, 200);
        QCOMPARE(second.status, 200);
        QCOMPARE(third.status, 429);
        // The first answer's body equals the answer for an unknown address from another source.
        QCOMPARE(first.body, ask("127.0.0.3", "unknown@example.com").body);
    }
    // From elsewhere the answer stays the same, but the mailbox gets no more than its limit.
    QCOMPARE(ask("127.0.0.4", "known@example.com").status, 200);
    QCOMPARE(server.mails(QStringLiteral("password-reset")).size(), 2);
}

void TestServerLimits::supportTicketsPerHour() {
    // At most 3 support tickets per hour are allowed.
    TestServer server({QStringLiteral("--support-tickets-per-hour"), QStringLiteral("3")});
    QVERIFY2(server.start(), qPrintable(server.error()));
    Session s = server.registerUser("chatty@example.com");
    Json ticket;
    ticket["name"] = "Chatty";
    ticket["message"] = "Hello";
    ticket["email"] = nullptr;
    for (int i = 0; i < 3; ++i)
        QCOMPARE(server.post("/support-tickets", ticket, s.accessToken).status, 201);
    HttpReply fourth = server.post("/support-tickets", ticket, s.accessToken);
    QCOMPARE(fourth.status, 429);
    // atoi gives 0 for an absent or non-numeric header, so this requires a positive number of
    // seconds.
    QVERIFY(std::atoi(fourth.header("Retry-After").c_str()) > 0);
    QCOMPARE(server.mails(QStringLiteral("support")).size(), 3);
    // The refused fourth ticket was neither mailed nor stored.
    QCOMPARE(server.openStore()->supportTicketCount(s.user["id"].get<std::string>()), 3);
}

void TestServerLimits::longListsArriveWhole() {
    Session s = shared->registerUser("many-logs@example.com");
    constexpr int count = 1234; // more than two pages of the streamed list
    std::string body = "{\"logs\":[";
    for (int i = 0; i < count; ++i) {
        Json log = workLog("P" + std::to_string(i));
        // A comma goes before every log except the first.
        body += (i ? "," : "") + log.dump();
    }
    body += "]}";
    QCOMPARE(shared->request("POST", "/work-logs/bulk-import", body, s.accessToken).status, 201);

    HttpReply list = shared->get("/work-logs", s.accessToken);
    QCOMPARE(list.status, 200);
    Json logs = list.json();
    QVERIFY(logs.is_array());
    QCOMPARE(logs.size(), std::size_t(count));
    for (int i = 0; i < count; ++i)
        QCOMPARE(logs[i]["project_name"].get<std::string>(), "P" + std::to_string(i));

    // An HTTP/1.0 client (no chunked answers) gets the same list, ended by the closed connection.
    RawAnswer old = rawExchange(shared->port(), "GET /api/work-logs HTTP/1.0\r\nAuthorization: Bearer " +
                                                    s.accessToken + "\r\n\r\n");
    QCOMPARE(old.status, 200);
    // Parsing without exceptions means a damaged body compares unequal instead of throwing.
    QCOMPARE(Json::parse(old.body, nullptr, false), logs);
}

void TestServerLimits::fullDiskLeavesNothingHalfDone_data() {
    QTest::addColumn<QString>("fault");
    QTest::newRow("full file system") << QStringLiteral("full");
    QTest::newRow("mail folder replaced by a file") << QStringLiteral("not a folder");
}

void TestServerLimits::fullDiskLeavesNothingHalfDone() {
    QFETCH(QString, fault);
    // The guard is declared after the folder, so it runs first: the mount is detached before the
    // temporary folder is deleted. The server, declared later still, stops before both.
    QTemporaryDir dir;
    const QString mailDir = dir.path() + QStringLiteral("/outbox");
    QVERIFY(QDir().mkpath(mailDir));
    bool mounted = false;
    auto unmount = qScopeGuard([&] {
        // MNT_DETACH detaches the mount even while it is still in use.
        if (mounted)
            ::umount2(mailDir.toLocal8Bit().constData(), MNT_DETACH);
    });
    if (fault == QStringLiteral("full")) {
        // A small file system of its own for the mail folder (needs the right to mount).
        if (::mount("tmpfs", mailDir.toLocal8Bit().constData(), "tmpfs", 0, "size=256k,mode=0700") != 0)
            QSKIP("cannot mount a small tmpfs here (not root?); the other row covers an unwritable folder");
        mounted = true;
    }
    // The server's outbox is the folder under test.
    TestServer server({QStringLiteral("--outbox"), mailDir});
    QVERIFY2(server.start(), qPrintable(server.error()));
    Session present = server.registerUser("present@example.com");
    QVERIFY(!present.accessToken.empty());
    const QStringList before = entries(mailDir);
    // Registration wrote at least one mail, so the outbox is not empty.
    QVERIFY(!before.isEmpty());

    // Break the mail folder.
    const QString aside = dir.path() + QStringLiteral("/outbox-aside");
    QFile filler(mailDir + QStringLiteral("/filler"));
    if (mounted) {
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray chunk(4096, 'f');
        // Chunks are written until a write or flush falls short, which means the file system is
        // full.
        while (filler.write(chunk) == chunk.size() && filler.flush()) {
        }
        filler.close();
    } else {
        // The folder is moved aside, and an empty file is created in its place, so writing mail
        // into that path fails.
        QVERIFY(QDir().rename(mailDir, aside));
        QFile blocker(mailDir);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    // The mail files are in the folder itself when it is full, or in the folder moved aside
    // otherwise.
    const QString watched = mounted ? mailDir : aside;
    const QStringList broken = entries(watched);

    Json account;
    account["email"] = "newcomer@example.com";
    account["password"] = "correct horse battery";
    HttpReply registered = server.post("/auth/register", account);
    // The registration is refused with 503 and Retry-After, and the failed sign-in below shows
    // that no account was kept.
    QCOMPARE(registered.status, 503);
    QVERIFY(!registered.header("Retry-After").empty());
    QVERIFY(server.login("newcomer@example.com").accessToken.empty());

    Json reset;
    reset["email"] = "present@example.com";
    HttpReply known = server.post("/auth/request-password-reset", reset);
    reset["email"] = "absent@example.com";
    HttpReply unknown = server.post("/auth/request-password-reset", reset);
    // Known and unknown addresses get the same status and the same body, even when mail cannot be
    // written.
    QCOMPARE(known.status, 503);
    QCOMPARE(unknown.status, known.status);
    QCOMPARE(unknown.body, known.body);

    Json ticket;
    ticket["name"] = "Present";
    ticket["message"] = "Help";
    ticket["email"] = nullptr;
    QCOMPARE(server.post("/support-tickets", ticket, present.accessToken).status, 503);
    auto store = server.openStore();
    const std::string userId = present.user["id"].get<std::string>();
    // The ticket whose mail failed was not stored either.
    QCOMPARE(store->supportTicketCount(userId), 0);
    QCOMPARE(entries(watched), broken); // no file left behind

    // Repaired: everything works, and nothing of the failed requests was kept.
    if (mounted) {
        // Deleting the filler frees the space.
        QVERIFY(filler.remove());
    } else {
        QVERIFY(QFile::remove(mailDir));
        QVERIFY(QDir().rename(aside, mailDir));
    }
    // 201 for the same email shows that the refused registration left no account behind.
    QCOMPARE(server.post("/auth/register", account).status, 201);
    QCOMPARE(server.post("/support-tickets", ticket, present.accessToken).status, 201);
    QCOMPARE(store->supportTicketCount(userId), 1);
    // Exactly one support mail was written, the one from the repaired request.
    QCOMPARE(QDir(mailDir).entryList({QStringLiteral("*-support-*.eml")}, QDir::Files).size(), 1);
}

QTEST_GUILESS_MAIN(TestServerLimits)
