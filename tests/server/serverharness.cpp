#include "serverharness.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

namespace tarventest {

std::string HttpReply::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (key.size() == name.size() && std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
                return std::tolower(a) == std::tolower(b);
            }))
            return value;
    }
    return {};
}

std::string HttpReply::message() const {
    Json j = json();
    if (j.is_object() && j.contains("message") && j["message"].is_string())
        return j["message"].get<std::string>();
    return {};
}

TestServer::TestServer(QStringList extraArguments, QString dataDirectory) {
    if (dataDirectory.isEmpty()) {
        m_tempDir = std::make_unique<QTemporaryDir>();
        m_dataDirectory = m_tempDir->path();
    } else {
        m_dataDirectory = dataDirectory;
    }
    m_arguments = QStringList{QStringLiteral("--address"),
                              QStringLiteral("127.0.0.1"),
                              QStringLiteral("--port"),
                              QStringLiteral("0"),
                              QStringLiteral("--database"),
                              databasePath(),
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

bool TestServer::start() {
    m_process.setProgram(QStringLiteral(TARVEN_SERVER_EXE));
    m_process.setArguments(m_arguments);
#ifdef Q_OS_LINUX
    // A test that crashes must not leave its server running.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
    m_process.start();
    if (!m_process.waitForStarted(10000)) {
        m_error = QStringLiteral("cannot start: ") + m_process.errorString();
        return false;
    }
    static const QRegularExpression listening(QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)"));
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 15000) {
        m_process.waitForReadyRead(100);
        m_stdout += m_process.readAllStandardOutput();
        m_stderr += m_process.readAllStandardError();
        auto match = listening.match(QString::fromUtf8(m_stdout));
        if (match.hasMatch()) {
            m_port = match.captured(1).toInt();
            return true;
        }
        if (m_process.state() == QProcess::NotRunning) {
            m_error = QStringLiteral("exited: ") + QString::fromUtf8(m_stderr);
            return false;
        }
    }
    m_error = QStringLiteral("no listening line; stderr: ") + QString::fromUtf8(m_stderr);
    return false;
}

void TestServer::stop() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
}

QString TestServer::standardOutput() {
    m_stdout += m_process.readAllStandardOutput();
    return QString::fromUtf8(m_stdout);
}

QString TestServer::standardError() {
    m_stderr += m_process.readAllStandardError();
    return QString::fromUtf8(m_stderr);
}

QString TestServer::apiUrl() const {
    return QStringLiteral("http://127.0.0.1:%1/api").arg(m_port);
}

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
    const QString to = QStringLiteral("To: <") + QString::fromStdString(email) + QStringLiteral(">\r\n");
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        if (it->contains(to))
            return *it;
    }
    return {};
}

std::string tokenInText(const QString& text, const QString& linkStart) {
    int at = text.indexOf(linkStart);
    if (at < 0)
        return {};
    static const QRegularExpression token(QStringLiteral("^[A-Za-z0-9_-]+"));
    auto match = token.match(text.mid(at + linkStart.size()));
    return match.hasMatch() ? match.captured(0).toStdString() : std::string();
}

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
