#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace tarven::server::store {
class Store;
}

namespace tarventest {

// The store the servers of this test process use. The same tests run on both: CTest starts each server
// test once as it is (SQLite files) and once with TARVEN_TEST_STORE=postgresql, which gives every
// TestServer its own database on a private PostgreSQL cluster in a temporary folder (started on first
// use as an unprivileged user, removed when the process ends).
enum class StoreKind { Sqlite, Postgres };
StoreKind testStoreKind();
QString storeKindName();
// Starts the private cluster once; false, with the reason, when PostgreSQL is not available here.
bool postgresAvailable(QString* reason);
// The data directory of the private cluster (empty before it runs).
QString postgresDataDirectory();

// In initTestCase: skips the whole test when its store cannot run on this machine.
#define TARVEN_SKIP_UNLESS_STORE_RUNS()                                                                      \
    do {                                                                                                     \
        QString reason_;                                                                                     \
        if (tarventest::testStoreKind() == tarventest::StoreKind::Postgres &&                                \
            !tarventest::postgresAvailable(&reason_))                                                        \
            QSKIP(qPrintable(QStringLiteral("PostgreSQL variant skipped: ") + reason_));                     \
        TARVEN_SKIP_UNLESS_TOPOLOGY_RUNS();                                                                  \
    } while (false)

// How the servers are reached: directly, or (TARVEN_TEST_TOPOLOGY=nginx, with PostgreSQL) through a
// private nginx, using the deployment's proxy settings, in front of two server processes that share one
// database.
enum class Topology { Direct, Nginx };
Topology testTopology();
bool nginxAvailable(QString* reason);

#define TARVEN_SKIP_UNLESS_TOPOLOGY_RUNS()                                                                   \
    do {                                                                                                     \
        QString reason_;                                                                                     \
        if (tarventest::testTopology() == tarventest::Topology::Nginx &&                                     \
            !tarventest::nginxAvailable(&reason_))                                                           \
            QSKIP(qPrintable(QStringLiteral("nginx variant skipped: ") + reason_));                          \
    } while (false)

// nginx on a free loopback port with a private prefix and configuration, stopped with the object.
class NginxProxy {
public:
    NginxProxy() = default;
    ~NginxProxy();
    bool start(const std::vector<int>& upstreamPorts, QString* reason);
    int port() const { return m_port; }

private:
    QTemporaryDir m_dir;
    int m_port = 0;
    pid_t m_pid = -1;
};

// A plain HTTP/1.1 exchange over a socket bound to `source` (another loopback address than the
// default client's, so per-address limits can be tested). `raw` is sent as it is; the answer is read
// until the server closes or `timeoutMs` passes.
struct RawAnswer {
    int status = 0;
    std::string head;
    std::string body;
    bool closed = false;
    std::string header(const std::string& name) const;
};
RawAnswer rawExchange(int port, const std::string& raw, const std::string& source = "127.0.0.1",
                      int timeoutMs = 10000);

using Json = nlohmann::ordered_json;

struct HttpReply {
    int status = 0; // 0: no answer (transport failure)
    std::string body;
    httplib::Headers headers;

    Json json() const { return Json::parse(body, nullptr, false); }
    std::string header(const std::string& name) const;
    // The "message" text of a JSON error answer, or "" when the answer has none.
    std::string message() const;
};

struct Session {
    std::string accessToken;
    std::string refreshToken;
    Json user;
};

// A real tarven-server process on a free loopback port with its own temporary database, outbox and
// releases directory. Password hashing runs with the cheapest argon2id setting and rate limits are off
// unless `extraArguments` says otherwise (later arguments win).
class TestServer {
public:
    explicit TestServer(QStringList extraArguments = {}, QString dataDirectory = {});
    ~TestServer();

    // Starts the process and waits for its "listening on" line. Returns false (with the reason in
    // error()) when it does not come up.
    bool start();
    void stop();
    QString error() const { return m_error; }
    QString standardOutput();
    QString standardError();

    int port() const { return m_port; }
    // http://127.0.0.1:<port>/api
    QString apiUrl() const;
    QString dataDirectory() const { return m_dataDirectory; }
    QString outboxDirectory() const { return m_dataDirectory + QStringLiteral("/outbox"); }
    QString releasesDirectory() const { return m_dataDirectory + QStringLiteral("/releases"); }
    QString databasePath() const { return m_dataDirectory + QStringLiteral("/tarven.sqlite3"); }
    // What --database says: the SQLite file or the PostgreSQL URI.
    QString database() const { return m_database; }
    // The files that hold the stored data (the SQLite file with its journals, or the cluster's files).
    QStringList storageFiles() const;
    // The store the server uses, opened from this process (to check what was or was not stored).
    std::unique_ptr<tarven::server::store::Store> openStore() const;
    qint64 processId() const { return m_process.processId(); }
    // Peak and current resident memory of the server process in KiB (from /proc).
    qint64 peakMemoryKiB() const;
    qint64 memoryKiB() const;

    // One HTTP request to "/api" + path. `token` becomes the bearer header when not empty.
    HttpReply request(const std::string& method, const std::string& path, const std::string& body = {},
                      const std::string& token = {}) const;
    HttpReply get(const std::string& path, const std::string& token = {}) const;
    HttpReply post(const std::string& path, const Json& body, const std::string& token = {}) const;
    // The same, from another loopback source address.
    HttpReply requestFrom(const std::string& source, const std::string& method, const std::string& path,
                          const std::string& body = {}, const std::string& token = {}) const;

    // Registers (and by default verifies through the mailed link) a new account.
    Session registerUser(const std::string& email, const std::string& password = "correct horse battery",
                         bool verify = true) const;
    Session login(const std::string& email, const std::string& password = "correct horse battery") const;

    // Texts of the .eml files of one kind ("verification", "password-reset", "support") in the outbox,
    // oldest first.
    QStringList mails(const QString& kind) const;
    // The newest mail of that kind addressed to `email`, or "".
    QString lastMailTo(const std::string& email, const QString& kind) const;

private:
    bool launch(QProcess& process, QByteArray& out, QByteArray& err, int& port);

    std::unique_ptr<QTemporaryDir> m_tempDir;
    QString m_dataDirectory;
    QString m_database;
    QStringList m_arguments;
    QProcess m_process;
    QByteArray m_stdout;
    QByteArray m_stderr;
    QString m_error;
    int m_port = 0;
    std::unique_ptr<QProcess> m_second;
    QByteArray m_secondStdout;
    QByteArray m_secondStderr;
    std::unique_ptr<NginxProxy> m_nginx;
};

// The token of a link "...?token=<token>" inside a text, or "".
std::string tokenInText(const QString& text, const QString& linkStart);

// A work log body as the client writes it (eight members in order, rates as floating numbers).
Json workLog(const std::string& project, const std::string& start = "2026-03-05T08:00:00.000",
             const std::string& end = "2026-03-05T16:30:00.000", double hourly = 25.0, double tax = 21.0);

} // namespace tarventest
