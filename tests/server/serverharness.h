#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace tarventest {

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

    // One HTTP request to "/api" + path. `token` becomes the bearer header when not empty.
    HttpReply request(const std::string& method, const std::string& path, const std::string& body = {},
                      const std::string& token = {}) const;
    HttpReply get(const std::string& path, const std::string& token = {}) const;
    HttpReply post(const std::string& path, const Json& body, const std::string& token = {}) const;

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
    std::unique_ptr<QTemporaryDir> m_tempDir;
    QString m_dataDirectory;
    QStringList m_arguments;
    QProcess m_process;
    QByteArray m_stdout;
    QByteArray m_stderr;
    QString m_error;
    int m_port = 0;
};

// The token of a link "...?token=<token>" inside a text, or "".
std::string tokenInText(const QString& text, const QString& linkStart);

// A work log body as the client writes it (eight members in order, rates as floating numbers).
Json workLog(const std::string& project, const std::string& start = "2026-03-05T08:00:00.000",
             const std::string& end = "2026-03-05T16:30:00.000", double hourly = 25.0, double tax = 21.0);

} // namespace tarventest
