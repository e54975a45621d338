/*
 * Runs the server executable under test as child processes and drives them over HTTP for tests.
 * The environment chooses the store and the topology: SQLite by default, or a private PostgreSQL
 * cluster that one process-wide singleton starts on first use; a single server, or two servers on
 * one database behind an nginx proxy. Each TestServer keeps its data directory, builds the command
 * line in its constructor, and needs start() before any request; its destructor stops everything.
 * Requests go through httplib, or through a hand-built socket exchange that can pick its source
 * address. Helpers read mail files from the outbox to pull out tokens and to register and verify
 * users.
 */
#include "serverharness.h"

#include "server/config.h"
#include "server/store/storefactory.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <libpq-fe.h>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace tarventest {

// ---- the private PostgreSQL cluster ----

namespace {

// One cluster per test process: initdb into a temporary folder, the postmaster on a Unix socket in that
// folder only (no TCP port), fsync off. As root, it runs as "nobody" (PostgreSQL refuses root).
class PostgresCluster {
public:
    // A function-local static is built once, with thread-safe initialisation, on the first call;
    // its destructor runs at process exit and stops the postmaster and removes the cluster folder.
    static PostgresCluster& instance() {
        static PostgresCluster cluster;
        return cluster;
    }

    // The start is attempted at most once per process, even when it fails; later calls return the
    // cached result and the stored reason, all under the mutex.
    bool ensure(QString* reason) {
        std::lock_guard lock(m_mutex);
        if (!m_tried) {
            m_tried = true;
            m_ready = start();
        }
        if (!m_ready && reason)
            *reason = m_reason;
        return m_ready;
    }

    std::string uri(const std::string& database) const {
        return "postgresql:///" + database + "?host=" + m_dir + "&user=tarven";
    }
    QString dataDirectory() const { return QString::fromStdString(m_dir + "/data"); }

    // Creates the database unless it exists.
    bool createDatabase(const std::string& name, QString* reason) {
        // Connects to the "postgres" maintenance database that initdb creates, since the target
        // database may not exist yet.
        PGconn* c = PQconnectdb(uri("postgres").c_str());
        bool ok = PQstatus(c) == CONNECTION_OK;
        if (ok) {
            const char* params[] = {name.c_str()};
            // The name is passed as a bound parameter for the lookup; only the CREATE statement
            // needs it spliced into the text.
            PGresult* r = PQexecParams(c, "SELECT 1 FROM pg_database WHERE datname = $1", 1, nullptr, params,
                                       nullptr, nullptr, 0);
            const bool exists = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0;
            PQclear(r);
            if (!exists) {
                // A name of letters and digits only (made by the harness); identifiers cannot be parameters.
                r = PQexec(c, ("CREATE DATABASE " + name).c_str());
                ok = PQresultStatus(r) == PGRES_COMMAND_OK;
                PQclear(r);
            }
        }
        // PQerrorMessage covers both a failed connection and a failed CREATE, because both leave
        // the message on the same connection.
        if (!ok && reason)
            *reason = QString::fromUtf8(PQerrorMessage(c));
        PQfinish(c);
        return ok;
    }

    ~PostgresCluster() { stop(); }

private:
    // Picks the install folder under /usr/lib/postgresql that has both initdb and postgres and the
    // lexicographically greatest path; every failure stores a human-readable reason in m_reason
    // and returns false.
    bool start() {
        namespace fs = std::filesystem;
        std::string bin;
        if (fs::exists("/usr/lib/postgresql")) {
            for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql")) {
                const std::string candidate = entry.path().string() + "/bin";
                if (fs::exists(candidate + "/initdb") && fs::exists(candidate + "/postgres") &&
                    (bin.empty() || candidate > bin))
                    bin = candidate;
            }
        }
        if (bin.empty()) {
            m_reason = QStringLiteral("initdb/postgres not installed (Debian package postgresql)");
            return false;
        }
        // mkdtemp replaces the XXXXXX in place, so pattern afterwards holds the name of the
        // created folder.
        char pattern[] = "/tmp/tarven-pg-XXXXXX";
        if (!::mkdtemp(pattern)) {
            m_reason = QStringLiteral("no temporary folder");
            return false;
        }
        m_dir = pattern;
        std::vector<std::string> prefix;
        // PostgreSQL will not run as root, so as root the folder is handed to nobody and both
        // commands are prefixed with runuser to drop to that user.
        if (::geteuid() == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            if (!nobody || ::access("/usr/sbin/runuser", X_OK) != 0) {
                m_reason = QStringLiteral("running as root without a \"nobody\" user or runuser");
                return false;
            }
            if (::chown(m_dir.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
                m_reason = QStringLiteral("cannot hand the cluster folder to nobody");
                return false;
            }
            prefix = {"/usr/sbin/runuser", "-u", "nobody", "--"};
        }
        // Takes the arguments by value and puts the runuser prefix in front; when not root the
        // prefix is empty and the arguments pass through unchanged.
        auto withPrefix = [&](std::vector<std::string> args) {
            args.insert(args.begin(), prefix.begin(), prefix.end());
            return args;
        };
        const std::string log = m_dir + "/log";
        // Trust authentication and the superuser tarven let uri() connect without a password;
        // --no-sync skips flushing the new cluster to disk. Output goes to the shared log, whose
        // tail ends up in any failure reason.
        pid_t init = spawn(withPrefix({bin + "/initdb", "-D", m_dir + "/data", "-U", "tarven", "--auth=trust",
                                       "-E", "UTF8", "--locale=C", "--no-sync"}),
                           log);
        int status = 0;
        // Blocks until initdb ends and accepts only a normal exit with status 0.
        if (init <= 0 || ::waitpid(init, &status, 0) != init || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            m_reason = QStringLiteral("initdb failed: ") + tail(log);
            return false;
        }
        // -k puts the socket in the cluster folder, and an empty listen_addresses opens no TCP
        // port. fsync and full_page_writes are off for speed, and max_connections is raised to
        // 400.
        m_postmaster = spawn(withPrefix({bin + "/postgres", "-D", m_dir + "/data", "-k", m_dir, "-c",
                                         "listen_addresses=", "-c", "fsync=off", "-c", "full_page_writes=off",
                                         "-c", "max_connections=400", "-c", "shared_buffers=32MB"}),
                             log);
        // Polls every 50 ms for up to 30 s. The loop returns as soon as a ping succeeds, or stops
        // early if the postmaster child has already exited.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            if (PQping(uri("postgres").c_str()) == PQPING_OK)
                return true;
            if (::waitpid(m_postmaster, &status, WNOHANG) == m_postmaster) {
                // The child has already been reaped, so it is cleared here to keep stop() from
                // signalling or waiting on it.
                m_postmaster = -1;
                break;
            }
            ::usleep(50'000);
        }
        m_reason = QStringLiteral("the PostgreSQL server did not start: ") + tail(log);
        return false;
    }

    // When runuser is in front, m_postmaster is the runuser process, so the real postmaster PID is
    // read from the first line of postmaster.pid and sent SIGINT, which PostgreSQL treats as fast
    // shutdown. Without the file, the direct child gets SIGTERM.
    void stop() {
        if (m_postmaster > 0) {
            // Fast shutdown of the postmaster itself (runuser may stand between).
            QFile pidFile(QString::fromStdString(m_dir + "/data/postmaster.pid"));
            if (pidFile.open(QIODevice::ReadOnly)) {
                const pid_t pm = static_cast<pid_t>(pidFile.readLine().trimmed().toLongLong());
                if (pm > 0)
                    ::kill(pm, SIGINT);
            } else {
                ::kill(m_postmaster, SIGTERM);
            }
            // Waits up to 200 × 50 ms = 10 s for the child to be reaped, then forces it with
            // SIGKILL and a blocking wait.
            for (int i = 0; i < 200; ++i) {
                if (::waitpid(m_postmaster, nullptr, WNOHANG) == m_postmaster) {
                    m_postmaster = -1;
                    break;
                }
                ::usleep(50'000);
            }
            if (m_postmaster > 0) {
                ::kill(m_postmaster, SIGKILL);
                ::waitpid(m_postmaster, nullptr, 0);
            }
        }
        // Removes the whole folder, with data, socket and log; errors are ignored.
        if (!m_dir.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_dir, ignored);
        }
    }

    // Starts a program with its output going to `log`; it gets SIGTERM when this process dies.
    static pid_t spawn(const std::vector<std::string>& args, const std::string& log) {
        // The parent returns the child's PID, or -1 if fork failed. The child never returns: it
        // execs or exits with 127. PR_SET_PDEATHSIG sends SIGTERM to the child when the forking
        // thread's process dies.
        pid_t pid = ::fork();
        if (pid != 0)
            return pid;
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        // The pointers point into args, which stays alive because the child does not leave this
        // function before execv. execv does no PATH lookup, so args[0] must be a full path.
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }

    // Returns at most the last 600 bytes of the log for failure reasons, or an empty string when
    // the file cannot be opened.
    QString tail(const std::string& path) const {
        QFile file(QString::fromStdString(path));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll().right(600));
    }

    // Guards m_tried, m_ready and m_reason so that concurrent first calls to ensure() start the
    // cluster only once.
    std::mutex m_mutex;
    bool m_tried = false;
    bool m_ready = false;
    QString m_reason;
    std::string m_dir;
    // PID of the spawned postmaster child, or of runuser in front of it; -1 when none is running
    // or it has been reaped.
    pid_t m_postmaster = -1;
};

} // namespace

// Only the exact value "postgresql" selects PostgreSQL; an unset or any other value gives SQLite.
StoreKind testStoreKind() {
    const QByteArray kind = qgetenv("TARVEN_TEST_STORE");
    return kind == "postgresql" ? StoreKind::Postgres : StoreKind::Sqlite;
}

QString storeKindName() {
    return testStoreKind() == StoreKind::Postgres ? QStringLiteral("postgresql") : QStringLiteral("sqlite");
}

// Starts the cluster on the first call; later calls only report the cached outcome.
bool postgresAvailable(QString* reason) {
    return PostgresCluster::instance().ensure(reason);
}

QString postgresDataDirectory() {
    return PostgresCluster::instance().dataDirectory();
}

// ---- raw exchanges ----

std::string RawAnswer::header(const std::string& name) const {
    // A lowercased copy is searched so the match ignores case, while the value is cut from the
    // original head; both have the same length, so the positions agree.
    std::string lowerHead = head;
    for (char& ch : lowerHead)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // The leading CRLF keeps the match off the status line and off header names that merely end in
    // the searched name. For example, head "HTTP/1.1 200 OK\r\nContent-Length: 5" and name
    // "Content-Length" give "5".
    std::string key = "\r\n" + name + ":";
    for (char& ch : key)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    auto at = lowerHead.find(key);
    if (at == std::string::npos)
        return {};
    auto start = at + key.size();
    // For the last header line no CRLF follows, so end is npos and substr takes the rest of the
    // head.
    auto end = head.find("\r\n", start);
    std::string value = head.substr(start, end - start);
    while (!value.empty() && value.front() == ' ')
        value.erase(value.begin());
    return value;
}

RawAnswer rawExchange(int port, const std::string& raw, const std::string& source, int timeoutMs) {
    RawAnswer answer;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return answer;
    // The local port is chosen at connect time, so it cannot clash with one still in TIME_WAIT.
    int one = 1;
    ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        ::close(fd);
        return answer;
    }
    std::size_t sent = 0;
    while (sent < raw.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE
        // that would end the test process.
        ssize_t n = ::send(fd, raw.data() + sent, raw.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break; // the server may answer and close before taking everything
        sent += static_cast<std::size_t>(n);
    }
    std::string received;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buf[65536];
    for (;;) {
        // The remaining time is recomputed on every pass, so timeoutMs bounds the whole read and
        // not each wait.
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        if (left <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        // A poll timeout or error ends the read without setting closed.
        if (::poll(&p, 1, static_cast<int>(left)) <= 0)
            break;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // Zero means the peer closed the connection; an error is recorded the same way.
        if (n <= 0) {
            answer.closed = true;
            break;
        }
        received.append(buf, static_cast<std::size_t>(n));
        // A complete answer with a length: stop there (the connection may stay open).
        auto end = received.find("\r\n\r\n");
        // For example, with the head ending at offset 100 and Content-Length 5, reading stops once
        // 109 bytes have arrived. Without Content-Length, for example a chunked body, reading goes
        // on until close or the deadline.
        if (end != std::string::npos) {
            RawAnswer probe;
            probe.head = received.substr(0, end);
            const std::string length = probe.header("Content-Length");
            if (!length.empty() && received.size() >= end + 4 + std::stoul(length))
                break;
        }
    }
    ::close(fd);
    // When no blank line arrived, head holds everything received and body is empty.
    auto end = received.find("\r\n\r\n");
    answer.head = received.substr(0, end);
    answer.body = end == std::string::npos ? std::string() : received.substr(end + 4);
    // In "HTTP/1.1 204 No Content" the code starts at offset 9, so atoi reads 204. Anything that
    // is not an HTTP/1.x status line leaves status as it was.
    if (received.rfind("HTTP/1.", 0) == 0 && received.size() > 12)
        answer.status = std::atoi(received.c_str() + 9);
    return answer;
}

// ---- nginx in front ----

Topology testTopology() {
    // Only the exact value "nginx" selects the proxy topology.
    return qgetenv("TARVEN_TEST_TOPOLOGY") == "nginx" ? Topology::Nginx : Topology::Direct;
}

bool nginxAvailable(QString* reason) {
    // Accepts the first executable nginx in either of the two usual paths.
    for (const char* path : {"/usr/sbin/nginx", "/usr/bin/nginx"}) {
        if (::access(path, X_OK) == 0)
            return true;
    }
    if (reason)
        *reason = QStringLiteral("nginx is not installed (Debian package nginx-light)");
    return false;
}

namespace {
// Binding to port 0 lets the kernel pick a free loopback port, which getsockname then reports. The
// socket is closed before the port is returned, and 0 comes back when bind or getsockname fails.
int freeLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}
} // namespace

// Sends SIGTERM and waits up to 100 × 50 ms = 5 s for the master to be reaped, then sends SIGKILL
// and reaps without blocking.
NginxProxy::~NginxProxy() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        for (int i = 0; i < 100 && ::waitpid(m_pid, nullptr, WNOHANG) != m_pid; ++i)
            ::usleep(50'000);
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, WNOHANG);
    }
}

// Writes an nginx.conf into the temporary prefix with one upstream entry per server port and the
// shipped proxy include, runs nginx in the foreground as a child, and probes through it until a
// server answers.
bool NginxProxy::start(const std::vector<int>& upstreamPorts, QString* reason) {
    if (!nginxAvailable(reason))
        return false;
    // Uses the same path order as nginxAvailable().
    const std::string nginx = ::access("/usr/sbin/nginx", X_OK) == 0 ? "/usr/sbin/nginx" : "/usr/bin/nginx";
    const QString prefix = m_dir.path();
    // The temp folders get mode 0707 and the prefix gets 0705, so workers running as nobody can
    // write their temp files and traverse the prefix.
    for (const char* sub : {"logs", "body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
        QDir().mkpath(prefix + QLatin1Char('/') + QLatin1String(sub));
        // Worker processes run as "nobody" when nginx starts as root.
        QFile::setPermissions(prefix + QLatin1Char('/') + QLatin1String(sub),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                  QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
    }
    QFile::setPermissions(prefix, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                      QFileDevice::ReadOther | QFileDevice::ExeOther);
    // The listen port is chosen here and is what port() returns after a successful start.
    m_port = freeLoopbackPort();
    // The deployment's own proxy settings, included as they ship.
    QString config = QStringLiteral("worker_processes 1;\n"
                                    "error_log %1/logs/error.log warn;\n"
                                    "pid %1/logs/nginx.pid;\n"
                                    "events { worker_connections 1024; }\n"
                                    "http {\n"
                                    "  access_log off;\n"
                                    "  client_body_temp_path %1/body;\n"
                                    "  proxy_temp_path %1/proxy;\n"
                                    "  fastcgi_temp_path %1/fastcgi;\n"
                                    "  uwsgi_temp_path %1/uwsgi;\n"
                                    "  scgi_temp_path %1/scgi;\n"
                                    "  upstream tarven_servers {\n")
                         .arg(prefix);
    // The user directive is added only when running as root, where nginx drops its workers to
    // nobody.
    if (::geteuid() == 0)
        config.prepend(QStringLiteral("user nobody nogroup;\n"));
    // Each backend is marked failed for 10 s after 3 failures; keepalive keeps up to 32 idle
    // upstream connections.
    for (int port : upstreamPorts)
        config += QStringLiteral("    server 127.0.0.1:%1 max_fails=3 fail_timeout=10s;\n").arg(port);
    config += QStringLiteral("    keepalive 32;\n  }\n"
                             "  server {\n"
                             "    listen 127.0.0.1:%1;\n"
                             "    include %2;\n"
                             "  }\n}\n")
                  .arg(m_port)
                  .arg(QStringLiteral(TARVEN_SOURCE_DIR "/server/deploy/nginx/tarven-proxy.conf"));
    QFile file(prefix + QStringLiteral("/nginx.conf"));
    if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0) {
        *reason = QStringLiteral("cannot write its configuration");
        return false;
    }
    file.close();
    const std::string conf = file.fileName().toStdString();
    const std::string pre = prefix.toStdString();
    const std::string log = pre + "/logs/stderr.log";
    // In the child, output goes to stderr.log and nginx runs with -p and -c pointing at the
    // prefix. "daemon off;" keeps the master as this forked process, so m_pid can be signalled and
    // reaped.
    m_pid = ::fork();
    if (m_pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        ::execl(nginx.c_str(), nginx.c_str(), "-p", pre.c_str(), "-c", conf.c_str(), "-g", "daemon off;",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Up to 200 rounds, each a probe with a 2 s timeout followed by a 50 ms pause; a 204 to the
    // probe request counts as ready, and an exited nginx ends the wait early.
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = -1;
            break;
        }
        if (rawExchange(m_port,
                        "GET /api/app-updates/latest?product=probe HTTP/1.1\r\nHost: x\r\n"
                        "Connection: close\r\n\r\n",
                        "127.0.0.1", 2000)
                .status == 204)
            return true;
        ::usleep(50'000);
    }
    // The failure reason is nginx's own stderr followed by its error log; a file that fails to
    // open reads as empty.
    QFile errors(prefix + QStringLiteral("/logs/stderr.log"));
    QFile errorLog(prefix + QStringLiteral("/logs/error.log"));
    errors.open(QIODevice::ReadOnly);
    errorLog.open(QIODevice::ReadOnly);
    *reason = QStringLiteral("did not start: ") + QString::fromUtf8(errors.readAll() + errorLog.readAll());
    return false;
}

// ---- the server process ----

std::string HttpReply::header(const std::string& name) const {
    // Compares names case-insensitively and returns the first match in the order of headers, or an
    // empty string when there is none.
    for (const auto& [key, value] : headers) {
        if (key.size() == name.size() && std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
                return std::tolower(a) == std::tolower(b);
            }))
            return value;
    }
    return {};
}

// Returns the body's "message" field only when the body is a JSON object whose message is a
// string; otherwise empty.
std::string HttpReply::message() const {
    Json j = json();
    if (j.is_object() && j.contains("message") && j["message"].is_string())
        return j["message"].get<std::string>();
    return {};
}

TestServer::TestServer(QStringList extraArguments, QString dataDirectory) {
    // Without a given folder, a temporary one is owned and deleted with this object; a given
    // folder outlives it, so a later server can reuse its data.
    if (dataDirectory.isEmpty()) {
        m_tempDir = std::make_unique<QTemporaryDir>();
        m_dataDirectory = m_tempDir->path();
    } else {
        m_dataDirectory = dataDirectory;
    }
    m_database = databasePath();
    if (testStoreKind() == StoreKind::Postgres) {
        // One database per data directory: a server started again on the same directory finds its data.
        const QByteArray hash =
            QCryptographicHash::hash(m_dataDirectory.toUtf8(), QCryptographicHash::Sha1).toHex().left(20);
        const std::string name = "t" + hash.toStdString();
        QString reason;
        if (postgresAvailable(&reason) && PostgresCluster::instance().createDatabase(name, &reason))
            m_database = QString::fromStdString(PostgresCluster::instance().uri(name));
        else
            m_error = QStringLiteral("PostgreSQL: ") + reason;
    }
    // Port 0 lets the server choose, and launch() reads the chosen port from its output. Minimal
    // password-hash cost and rate limits of 0 keep tests fast; the caller's extra arguments go
    // last.
    m_arguments = QStringList{QStringLiteral("--address"),
                              QStringLiteral("127.0.0.1"),
                              QStringLiteral("--port"),
                              QStringLiteral("0"),
                              QStringLiteral("--database"),
                              m_database,
                              QStringLiteral("--outbox"),
                              outboxDirectory(),
                              QStringLiteral("--releases"),
                              releasesDirectory(),
                              QStringLiteral("--password-hash-ops"),
                              QStringLiteral("1"),
                              QStringLiteral("--password-hash-memory"),
                              QStringLiteral("8"),
                              QStringLiteral("--rate-limit-account"),
                              QStringLiteral("0"),
                              QStringLiteral("--rate-limit-address"),
                              QStringLiteral("0"),
                              QStringLiteral("--quiet")} +
                  extraArguments;
}

TestServer::~TestServer() {
    stop();
}

bool TestServer::launch(QProcess& process, QByteArray& out, QByteArray& err, int& port) {
    process.setProgram(QStringLiteral(TARVEN_SERVER_EXE));
    QStringList arguments = m_arguments;
    if (testTopology() == Topology::Nginx)
        arguments << QStringLiteral("--trusted-proxy") << QStringLiteral("127.0.0.1");
    process.setArguments(arguments);
    // A test that crashes must not leave its server running.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process.start();
    if (!process.waitForStarted(10000)) {
        m_error = QStringLiteral("cannot start: ") + process.errorString();
        return false;
    }
    static const QRegularExpression listening(QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)"));
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 15000) {
        process.waitForReadyRead(100);
        out += process.readAllStandardOutput();
        err += process.readAllStandardError();
        auto match = listening.match(QString::fromUtf8(out));
        if (match.hasMatch()) {
            port = match.captured(1).toInt();
            return true;
        }
        if (process.state() == QProcess::NotRunning) {
            m_error = QStringLiteral("exited: ") + QString::fromUtf8(err);
            return false;
        }
    }
    m_error = QStringLiteral("no listening line; stderr: ") + QString::fromUtf8(err);
    return false;
}

// Fails at once if the constructor recorded an error. In the nginx topology a second process with
// the same arguments, and so the same database, is started, then nginx over both ports.
bool TestServer::start() {
    if (!m_error.isEmpty())
        return false;
    if (!launch(m_process, m_stdout, m_stderr, m_port))
        return false;
    if (testTopology() != Topology::Nginx)
        return true;
    // Two processes on one database behind nginx: clients only ever see nginx.
    m_second = std::make_unique<QProcess>();
    int secondPort = 0;
    if (!launch(*m_second, m_secondStdout, m_secondStderr, secondPort))
        return false;
    m_nginx = std::make_unique<NginxProxy>();
    QString reason;
    if (!m_nginx->start({m_port, secondPort}, &reason)) {
        m_error = QStringLiteral("nginx: ") + reason;
        return false;
    }
    // From here on m_port is the nginx port, so every request helper goes through the proxy.
    m_port = m_nginx->port();
    return true;
}

void TestServer::stop() {
    // The proxy is stopped before the servers it forwards to.
    m_nginx.reset();
    // m_second is null outside the nginx topology and is skipped. Each running server gets a
    // terminate, up to 5 s to finish, then a kill and up to 2 s more.
    for (QProcess* process : {&m_process, m_second.get()}) {
        if (!process || process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(2000);
        }
    }
}

// Drains output still pending from both processes into the buffers and returns the first server's
// output followed by the second's.
QString TestServer::standardOutput() {
    m_stdout += m_process.readAllStandardOutput();
    if (m_second)
        m_secondStdout += m_second->readAllStandardOutput();
    return QString::fromUtf8(m_stdout + m_secondStdout);
}

QString TestServer::standardError() {
    m_stderr += m_process.readAllStandardError();
    if (m_second)
        m_secondStderr += m_second->readAllStandardError();
    return QString::fromUtf8(m_stderr + m_secondStderr);
}

// For PostgreSQL it lists every file in the cluster data folder, which covers all databases. For
// SQLite it lists the main file with its -wal and -shm names, whether or not they exist.
QStringList TestServer::storageFiles() const {
    QStringList files;
    if (testStoreKind() == StoreKind::Postgres) {
        QDirIterator it(postgresDataDirectory(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
    } else {
        for (const char* suffix : {"", "-wal", "-shm"})
            files << databasePath() + QString::fromLatin1(suffix);
    }
    return files;
}

// Opens another store on the same database, with two connections, through the server's own store
// factory.
std::unique_ptr<tarven::server::store::Store> TestServer::openStore() const {
    tarven::server::ServerConfig config;
    config.database = m_database.toStdString();
    config.databaseConnections = 2;
    return tarven::server::store::openStore(config);
}

namespace {
// Reads /proc/<pid>/status and returns the first number after the field. For example, "VmRSS:\t
// 12345 kB" gives 12345. It returns -1 when the file cannot be read or the field is absent.
qint64 statusField(qint64 pid, const char* field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}
} // namespace

// Both memory readings cover only the first server process.
qint64 TestServer::peakMemoryKiB() const {
    return statusField(m_process.processId(), "VmHWM:");
}

qint64 TestServer::memoryKiB() const {
    return statusField(m_process.processId(), "VmRSS:");
}

HttpReply TestServer::requestFrom(const std::string& source, const std::string& method,
                                  const std::string& path, const std::string& body,
                                  const std::string& token) const {
    // The request is built by hand so the source address can be chosen. Only non-GET requests get
    // Content-Type, Content-Length and the body; a body passed with GET is dropped.
    std::string raw = method + " /api" + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (!token.empty())
        raw += "Authorization: Bearer " + token + "\r\n";
    if (method != "GET")
        raw += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    raw += "\r\n" + (method != "GET" ? body : std::string());
    RawAnswer answer = rawExchange(m_port, raw, source, 30000);
    HttpReply reply;
    reply.status = answer.status;
    reply.body = answer.body;
    // Starting at the first CRLF skips the status line. Each following line is split at its first
    // colon, with leading spaces stripped from the value, so "X-A: b" gives X-A → "b"; lines
    // without a colon are skipped.
    std::size_t pos = answer.head.find("\r\n");
    while (pos != std::string::npos) {
        std::size_t next = answer.head.find("\r\n", pos + 2);
        std::string line =
            answer.head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
        if (auto colon = line.find(':'); colon != std::string::npos) {
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ')
                value.erase(value.begin());
            reply.headers.emplace(line.substr(0, colon), value);
        }
        pos = next;
    }
    return reply;
}

QString TestServer::apiUrl() const {
    return QStringLiteral("http://127.0.0.1:%1/api").arg(m_port);
}

// Timeouts are in seconds. When the transport fails, the reply keeps its default fields, because
// only a successful send fills it.
HttpReply TestServer::request(const std::string& method, const std::string& path, const std::string& body,
                              const std::string& token) const {
    httplib::Client client("127.0.0.1", m_port);
    client.set_connection_timeout(10);
    client.set_read_timeout(30);
    client.set_write_timeout(30);
    httplib::Headers headers;
    if (!token.empty())
        headers.emplace("Authorization", "Bearer " + token);
    httplib::Request req;
    req.method = method;
    req.path = "/api" + path;
    req.headers = headers;
    if (method != "GET") {
        req.body = body;
        req.set_header("Content-Type", "application/json");
    }
    httplib::Response res;
    httplib::Error error = httplib::Error::Success;
    HttpReply reply;
    if (client.send(req, res, error)) {
        reply.status = res.status;
        reply.body = res.body;
        reply.headers = res.headers;
    }
    return reply;
}

HttpReply TestServer::get(const std::string& path, const std::string& token) const {
    return request("GET", path, {}, token);
}

HttpReply TestServer::post(const std::string& path, const Json& body, const std::string& token) const {
    return request("POST", path, body.dump(), token);
}

// Returns an empty session unless the server answers 201 with a JSON object.
Session TestServer::registerUser(const std::string& email, const std::string& password, bool verify) const {
    Json body;
    body["email"] = email;
    body["password"] = password;
    HttpReply reply = post("/auth/register", body);
    Session session;
    Json j = reply.json();
    if (reply.status != 201 || !j.is_object())
        return session;
    session.accessToken = j.value("accessToken", "");
    session.refreshToken = j.value("refreshToken", "");
    session.user = j.value("user", Json());
    // To verify, it takes the newest verification mail to this address, pulls the token out of its
    // link, calls the verify endpoint, and then reloads the user from /auth/me.
    if (verify) {
        std::string token = tokenInText(lastMailTo(email, QStringLiteral("verification")),
                                        QStringLiteral("/api/auth/verify-email?token="));
        get("/auth/verify-email?token=" + token);
        session.user = get("/auth/me", session.accessToken).json();
    }
    return session;
}

Session TestServer::login(const std::string& email, const std::string& password) const {
    Json body;
    body["email"] = email;
    body["password"] = password;
    // deviceId is sent as an explicit JSON null.
    body["deviceId"] = nullptr;
    HttpReply reply = post("/auth/login", body);
    Session session;
    Json j = reply.json();
    if (reply.status != 200 || !j.is_object())
        return session;
    session.accessToken = j.value("accessToken", "");
    session.refreshToken = j.value("refreshToken", "");
    session.user = j.value("user", Json());
    return session;
}

QStringList TestServer::mails(const QString& kind) const {
    QDir dir(outboxDirectory());
    QStringList texts;
    // Matches outbox files named like "*-<kind>-*.eml" and returns their texts sorted by file
    // name.
    const QStringList names =
        dir.entryList({QStringLiteral("*-") + kind + QStringLiteral("-*.eml")}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            texts << QString::fromUtf8(file.readAll());
    }
    return texts;
}

QString TestServer::lastMailTo(const std::string& email, const QString& kind) const {
    const QStringList all = mails(kind);
    // Matches the exact recipient header line and walks the list from the end, so the last mail in
    // name order wins.
    const QString to = QStringLiteral("To: <") + QString::fromStdString(email) + QStringLiteral(">\r\n");
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        if (it->contains(to))
            return *it;
    }
    return {};
}

// Takes the run of letters, digits, underscores and hyphens right after the first occurrence of
// linkStart. For example, "…?token=Ab_9-x\r\n" gives "Ab_9-x". It returns empty when the link is
// missing or no such character follows it.
std::string tokenInText(const QString& text, const QString& linkStart) {
    int at = text.indexOf(linkStart);
    if (at < 0)
        return {};
    static const QRegularExpression token(QStringLiteral("^[A-Za-z0-9_-]+"));
    auto match = token.match(text.mid(at + linkStart.size()));
    return match.hasMatch() ? match.captured(0).toStdString() : std::string();
}

// Builds a work-log body with no daily flat rate and a 30-minute break that is not included.
Json workLog(const std::string& project, const std::string& start, const std::string& end, double hourly,
             double tax) {
    Json j;
    j["project_name"] = project;
    j["start_time"] = start;
    j["end_time"] = end;
    j["hourly_rate"] = hourly;
    j["daily_flat_rate"] = 0.0;
    j["break_minutes"] = 30;
    j["include_break"] = false;
    j["saved_tax"] = tax;
    return j;
}

} // namespace tarventest
