// HTTP-level tests of the real tarven-server executable: bad input, work logs and profile as stored,
// account flows (renewal, rotation and reuse, sign-out, password reset, rate limits), isolation
// between accounts, and concurrent writers.
#include "tst_serverhttp.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

#include <atomic>
#include <limits>
#include <set>
#include <thread>

using namespace tarventest;

namespace {

// Bodies written as raw text, so that number spellings and key order are exactly what a test says.
const std::string logA = R"({"project_name":"Harbor","start_time":"2026-03-05T08:00:00.000",)"
                         R"("end_time":"2026-03-05T16:30:00.000","hourly_rate":21.0,"daily_flat_rate":0.0,)"
                         R"("break_minutes":30,"include_break":false,"saved_tax":21})";
// Unlike logA: times across midnight, the rate spelled 45.50, the break included, a float tax, and
// an extra nested note member that must be kept as sent, including the 2.0 in its array.
const std::string logB =
    R"({"project_name":"Atlas","start_time":"2026-03-06T22:00:00.000",)"
    R"("end_time":"2026-03-07T06:00:00.000","hourly_rate":45.50,"daily_flat_rate":0.0,)"
    R"("break_minutes":20,"include_break":true,"saved_tax":19.0,"note":{"kept":[1,2.0]}})";

std::string withoutId(const Json& record) {
    // Works on a copy and dumps it; both sides of a comparison go through dump, so only members
    // and values are compared, not number spelling.
    Json copy = record;
    copy.erase("id");
    return copy.dump();
}

// Everything a user has: the list of logs and the profile answer.
std::string snapshot(const TestServer& server, const std::string& token) {
    HttpReply logs = server.get("/work-logs", token);
    HttpReply profile = server.get("/profiles/me", token);
    // Joins both statuses and raw bodies; any change in status, content, order or spelling changes
    // the text, so equal snapshots before and after a request show that nothing was written.
    return std::to_string(logs.status) + logs.body + "|" + std::to_string(profile.status) + profile.body;
}

} // namespace

void TestServerHttp::initTestCase() {
    TARVEN_SKIP_UNLESS_STORE_RUNS();
    // Normal bodies may have up to 65536 bytes and import bodies up to 1048576; the oversized rows
    // of badInput use 70000 and 1100000 bytes to pass each limit.
    m_server = std::make_unique<TestServer>(QStringList{QStringLiteral("--max-body"), QStringLiteral("65536"),
                                                        QStringLiteral("--max-import-body"),
                                                        QStringLiteral("1048576")});
    QVERIFY2(m_server->start(), qPrintable(m_server->error()));
}

void TestServerHttp::cleanupTestCase() {
    m_server.reset();
}

void TestServerHttp::workLogsKeepWhatTheClientSent() {
    Session s = m_server->registerUser("keeper@example.com");
    QVERIFY(!s.accessToken.empty());

    // The raw request sends the text of logA byte for byte.
    HttpReply created = m_server->request("POST", "/work-logs", logA, s.accessToken);
    QCOMPARE(created.status, 201);
    Json a = created.json();
    QVERIFY(a["id"].is_string());
    // The answer is the body as sent, with the id first: 21.0 stays 21.0 and 21 stays 21.
    QCOMPARE(created.body, "{\"id\":\"" + a["id"].get<std::string>() + "\"," + logA.substr(1));

    // An "id" in the body is ignored: ids are the server's to give.
    std::string withClientId = R"({"id":"mine",)" + logB.substr(1);
    // The body opens with a client "id"; the expected answer is the server's id followed by logB,
    // so "mine" is dropped and not kept as a second member.
    HttpReply second = m_server->request("POST", "/work-logs", withClientId, s.accessToken);
    QCOMPARE(second.status, 201);
    Json b = second.json();
    QVERIFY(b["id"] != "mine");
    QCOMPARE(second.body, "{\"id\":\"" + b["id"].get<std::string>() + "\"," + logB.substr(1));

    // The list comes back in creation order, each log exactly as stored.
    HttpReply list = m_server->get("/work-logs", s.accessToken);
    QCOMPARE(list.status, 200);
    // The list body is the exact join of both answers, in creation order.
    QCOMPARE(list.body, "[" + created.body + "," + second.body + "]");

    // PUT replaces the body and keeps the id and the place in the list.
    std::string changed = logA;
    // Replaces the six letters of "Harbor" with "Harbour".
    changed.replace(changed.find("Harbor"), 6, "Harbour");
    HttpReply updated =
        m_server->request("PUT", "/work-logs/" + a["id"].get<std::string>(), changed, s.accessToken);
    QCOMPARE(updated.status, 200);
    QCOMPARE(updated.body, "{\"id\":\"" + a["id"].get<std::string>() + "\"," + changed.substr(1));
    // Still two logs, and the edited one keeps first place.
    Json listed = m_server->get("/work-logs", s.accessToken).json();
    QCOMPARE(listed.size(), std::size_t(2));
    QCOMPARE(listed[0]["project_name"], "Harbour");

    HttpReply deleted =
        m_server->request("DELETE", "/work-logs/" + a["id"].get<std::string>(), {}, s.accessToken);
    // A delete answers 204 with an empty body; the list then holds only the second log, and
    // deleting the same id again gives 404.
    QCOMPARE(deleted.status, 204);
    QVERIFY(deleted.body.empty());
    QCOMPARE(m_server->get("/work-logs", s.accessToken).body, "[" + second.body + "]");
    QCOMPARE(
        m_server->request("DELETE", "/work-logs/" + a["id"].get<std::string>(), {}, s.accessToken).status,
        404);
}

void TestServerHttp::bulkImportAndProjectChange() {
    Session s = m_server->registerUser("bulk@example.com");
    HttpReply first = m_server->request("POST", "/work-logs", logA, s.accessToken);
    QCOMPARE(first.status, 201);

    const std::string body =
        R"({"logs":[)" + logB + "," + logA + "," + R"({"id":"old",)" + logA.substr(1) + "]}";
    HttpReply imported = m_server->request("POST", "/work-logs/bulk-import", body, s.accessToken);
    QCOMPARE(imported.status, 201);
    QCOMPARE(imported.json()["imported"], 3);

    Json logs = m_server->get("/work-logs", s.accessToken).json();
    QCOMPARE(logs.size(), std::size_t(4));
    // The log created first stays first; the imported ones follow in the order of the array.
    QCOMPARE(logs[0]["id"], first.json()["id"]);
    QCOMPARE(withoutId(logs[1]), Json::parse(logB).dump());
    QCOMPARE(withoutId(logs[3]), Json::parse(logA).dump());
    // The id sent in the import is replaced by one the server gives.
    QVERIFY(logs[3]["id"] != "old");

    // The change reaches every log of the project and only those; the numbers keep their spelling.
    HttpReply change =
        m_server->request("PATCH", "/work-logs/bulk-by-project",
                          R"({"project_name":"Harbor","saved_tax":19.50,"hourly_rate":30.0})", s.accessToken);
    QCOMPARE(change.status, 200);
    // Three Harbor logs: the one created first and the two logA copies from the import.
    QCOMPARE(change.json()["updated"], 3);
    HttpReply after = m_server->get("/work-logs", s.accessToken);
    Json changed = after.json();
    for (const Json& log : changed) {
        if (log["project_name"] == "Harbor") {
            QCOMPARE(log["hourly_rate"].get<double>(), 30.0);
            QCOMPARE(log["daily_flat_rate"].get<double>(), 0.0);
        } else {
            QCOMPARE(log["hourly_rate"].get<double>(), 45.5);
        }
    }
    // Searching the raw body proves that 30.0 and 19.50 keep their spelling and that the changed
    // members stay in their places, saved_tax last.
    QVERIFY(after.body.find(R"("hourly_rate":30.0,"daily_flat_rate":0.0,"break_minutes":30,)"
                            R"("include_break":false,"saved_tax":19.50})") != std::string::npos);
    // The Atlas log keeps its own spelling 45.50.
    QVERIFY(after.body.find(R"("hourly_rate":45.50)") != std::string::npos);

    HttpReply none =
        m_server->request("PATCH", "/work-logs/bulk-by-project",
                          R"({"project_name":"harbor","saved_tax":1.0,"hourly_rate":1.0})", s.accessToken);
    QCOMPARE(none.status, 200);
    QCOMPARE(none.json()["updated"], 0); // project names are case-sensitive
}

void TestServerHttp::profileMerges() {
    Session s = m_server->registerUser("profile@example.com");
    HttpReply empty = m_server->get("/profiles/me", s.accessToken);
    // No profile yet: 204 or 200 are both accepted, but the body must be empty.
    QVERIFY(empty.status == 204 || empty.status == 200);
    QVERIFY(empty.body.empty());

    HttpReply first =
        m_server->request("PATCH", "/profiles/me", R"({"currency":"$","is_24h":false})", s.accessToken);
    QCOMPARE(first.status, 200);
    Json record = first.json();
    QVERIFY(record["id"].is_string());
    QCOMPARE(record["currency"], "$");

    // Adds two members, changes the currency and sends an "id" of "x"; the expected answer keeps
    // the server's id first, changes the currency in its place, adds the new members in the order
    // sent and drops "x".
    HttpReply second = m_server->request(
        "PATCH", "/profiles/me",
        R"({"first_name":"Ana","address":{"street":"Main 1","postal":"","city":"","country":""},"currency":"€","id":"x"})",
        s.accessToken);
    QCOMPARE(second.status, 200);
    QCOMPARE(second.body, "{\"id\":\"" + record["id"].get<std::string>() +
                              "\",\"currency\":\"€\",\"is_24h\":false,\"first_name\":\"Ana\","
                              R"("address":{"street":"Main 1","postal":"","city":"","country":""}})");
    // What is stored is the merged profile of the last answer.
    QCOMPARE(m_server->get("/profiles/me", s.accessToken).body, second.body);
}

void TestServerHttp::supportTicketIsMailed() {
    Session s = m_server->registerUser("help@example.com");
    Json ticket;
    ticket["name"] = "";
    // The message holds a CRLF and a Bcc line; with a null email the Reply-To comes from the
    // account's address.
    ticket["message"] = "The report\r\nBcc: someone@example.com";
    ticket["email"] = nullptr;
    HttpReply reply = m_server->post("/support-tickets", ticket, s.accessToken);
    QCOMPARE(reply.status, 201);
    QString mail = m_server->lastMailTo("support@localhost", QStringLiteral("support"));
    QVERIFY(mail.contains(QStringLiteral("Reply-To: <help@example.com>")));
    // User text stays in the body; it cannot add header lines.
    QString headers = mail.left(mail.indexOf(QStringLiteral("\r\n\r\n")));
    QVERIFY(!headers.contains(QStringLiteral("Bcc")));
    QVERIFY(mail.contains(QStringLiteral("The report")));
}

void TestServerHttp::releaseDescriptor() {
    // Without a descriptor file the answer is 204.
    QCOMPARE(m_server->get("/app-updates/latest?product=tarven_hours").status, 204);

    // Written with spaces and a line break; the expected answer is compact, with the members in
    // the file's order.
    const QByteArray descriptor = R"({ "latest_version": "1.4.10", "update_url": "https://example.com/r",
        "release_notes": null, "is_mandatory": false, "download_url": "https://example.com/r.zip" })";
    QFile file(m_server->releasesDirectory() + QStringLiteral("/tarven_hours.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(descriptor);
    file.close();
    // Unauthenticated: a stale bearer header is not even looked at.
    HttpReply reply = m_server->get("/app-updates/latest?product=tarven_hours", "stale-token");
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.body, std::string(R"({"latest_version":"1.4.10","update_url":"https://example.com/r",)"
                                     R"("release_notes":null,"is_mandatory":false,)"
                                     R"("download_url":"https://example.com/r.zip"})"));
    // A product without a file also gives 204.
    QCOMPARE(m_server->get("/app-updates/latest?product=other").status, 204);

    // latest_version as a number gives 500 with a message; the file is then removed so later
    // requests see no descriptor.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(R"({"latest_version": 2})");
    file.close();
    HttpReply broken = m_server->get("/app-updates/latest?product=tarven_hours");
    QCOMPARE(broken.status, 500);
    QVERIFY(!broken.message().empty());
    QFile::remove(file.fileName());
}

void TestServerHttp::badInput_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");

    // Each row gives a method, a path, a body and the expected status; a "{id}" in the path is
    // replaced in badInput by a log that exists.
    auto row = [](const char* tag, const char* method, const char* path, const QByteArray& body, int status) {
        QTest::newRow(tag) << QString::fromLatin1(method) << QString::fromLatin1(path) << body << status;
    };
    const QByteArray good = QByteArray::fromStdString(logA);
    // QByteArray::replace changes its object, so every call works on a fresh copy of good.
    auto replaced = [&](const char* from, const char* to) { return QByteArray(good).replace(from, to); };

    // Dropping the last five characters cuts the text after "saved_tax, leaving it open.
    row("malformed JSON", "POST", "/work-logs", good.left(good.size() - 5), 400);
    row("trailing garbage", "POST", "/work-logs", good + " x", 400);
    row("array instead of object", "POST", "/work-logs", "[" + good + "]", 400);
    row("empty body", "POST", "/work-logs", "", 400);
    row("missing member", "POST", "/work-logs", replaced(R"("saved_tax":21)", R"("other":21)"), 400);
    row("rate as text", "POST", "/work-logs", replaced(R"("hourly_rate":21.0)", R"("hourly_rate":"21")"),
        400);
    row("null rate", "POST", "/work-logs", replaced(R"("hourly_rate":21.0)", R"("hourly_rate":null)"), 400);
    row("fractional break", "POST", "/work-logs", replaced(R"("break_minutes":30)", R"("break_minutes":1.5)"),
        400);
    row("break flag as text", "POST", "/work-logs",
        replaced(R"("include_break":false)", R"("include_break":"no")"), 400);
    // February 30 does not exist, although the text has the right shape.
    row("impossible date", "POST", "/work-logs", replaced("2026-03-05T08:00", "2026-02-30T08:00"), 400);
    row("date without time", "POST", "/work-logs", replaced("2026-03-05T08:00:00.000", "2026-03-05"), 400);
    row("project as number", "POST", "/work-logs", replaced(R"("Harbor")", "7"), 400);
    row("duplicate key", "POST", "/work-logs",
        replaced(R"("saved_tax":21)", R"("saved_tax":21,"saved_tax":1)"), 400);
    // Adds a member holding 40 nested arrays.
    row("nested too deep", "POST", "/work-logs",
        replaced(R"("saved_tax":21)", R"("saved_tax":21,"x":)" + QByteArray(40, '[') + QByteArray(40, ']')),
        400);
    // A UTF-8 lead byte followed by a byte that is not a continuation byte.
    row("invalid UTF-8", "POST", "/work-logs", replaced("Harbor", "Harb\xC3\x28r"), 400);
    row("oversized body", "POST", "/work-logs",
        replaced(R"("saved_tax":21)", "\"saved_tax\":21,\"pad\":\"" + QByteArray(70000, 'x') + "\""), 413);
    // A well-formed id that belongs to no log gives 404.
    row("update of unknown id", "PUT", "/work-logs/00000000-0000-4000-8000-000000000000", good, 404);
    row("update with bad body", "PUT", "/work-logs/{id}", replaced(R"(21.0)", R"(true)"), 400);
    // An id that is not even well formed also gives 404, not 400.
    row("delete of unknown id", "DELETE", "/work-logs/not-an-id", "", 404);
    row("import without logs", "POST", "/work-logs/bulk-import", R"({"log":[]})", 400);
    row("import logs not array", "POST", "/work-logs/bulk-import", R"({"logs":{"a":1}})", 400);
    // One bad log among three refuses the whole import; the snapshot in badInput shows that
    // neither good log was stored.
    row("import with one bad log", "POST", "/work-logs/bulk-import",
        "{\"logs\":[" + good + "," + good + "," + replaced("2026-03-05T08:00", "yesterday") + "]}", 400);
    row("import element not object", "POST", "/work-logs/bulk-import", "{\"logs\":[" + good + ",3]}", 400);
    row("import oversized", "POST", "/work-logs/bulk-import",
        "{\"logs\":[" + good + "],\"pad\":\"" + QByteArray(1100000, 'x') + "\"}", 413);
    row("project change tax as text", "PATCH", "/work-logs/bulk-by-project",
        R"({"project_name":"Harbor","saved_tax":"19","hourly_rate":30.0})", 400);
    row("project change without rate", "PATCH", "/work-logs/bulk-by-project",
        R"({"project_name":"Harbor","saved_tax":19.0})", 400);
    row("profile not object", "PATCH", "/profiles/me", R"(["currency"])", 400);
    row("profile clock as text", "PATCH", "/profiles/me", R"({"is_24h":"yes"})", 400);
    row("profile currency as number", "PATCH", "/profiles/me", R"({"currency":5})", 400);
    row("profile address as number", "PATCH", "/profiles/me", R"({"address":5})", 400);
    row("support without message", "POST", "/support-tickets", R"({"name":"A","email":null})", 400);
    row("support empty message", "POST", "/support-tickets", R"({"name":"A","message":"","email":null})",
        400);
    row("support e-mail as number", "POST", "/support-tickets", R"({"name":"A","message":"m","email":1})",
        400);
    row("login password as number", "POST", "/auth/login", R"({"email":"a@example.com","password":1})", 400);
    row("register invalid e-mail", "POST", "/auth/register",
        R"({"email":"no-at-sign","password":"long enough"})", 400);
    row("register header injection", "POST", "/auth/register",
        "{\"email\":\"a@example.com\\r\\nBcc: b@example.com\",\"password\":\"long enough\"}", 400);
    row("register short password", "POST", "/auth/register",
        R"({"email":"new@example.com","password":"short"})", 400);
    // The body has "token" instead of "refreshToken".
    row("refresh without token", "POST", "/auth/refresh", R"({"token":"x"})", 400);
    row("reset confirm short password", "POST", "/auth/confirm-password-reset",
        R"({"token":"abc","newPassword":"123"})", 400);
    // An unknown reset token gives 400, the same status as a password that is too short.
    row("reset confirm unknown token", "POST", "/auth/confirm-password-reset",
        R"({"token":"abc","newPassword":"long enough"})", 400);
    row("release without product", "GET", "/app-updates/latest", "", 400);
    // A product name holding an encoded path is refused before any file is looked up.
    row("release product with path", "GET", "/app-updates/latest?product=..%2Fetc%2Fpasswd", "", 400);
    row("unknown route", "GET", "/work-log", "", 404);
    // A known path with the wrong method gives 405, while a path no route has gives 404.
    row("wrong method on a fixed path", "GET", "/auth/login", "", 405);
    row("wrong method with a body", "PUT", "/work-logs", good, 405);
    row("wrong method on a log", "POST", "/work-logs/{id}", good, 405);
    row("wrong method on the profile", "DELETE", "/profiles/me", "", 405);
    // 17000 bytes is well under the body limit, so these two 413 answers come from the size limits
    // of the profile and the support message.
    row("profile over its size", "PATCH", "/profiles/me",
        "{\"first_name\":\"" + QByteArray(17000, 'x') + "\"}", 413);
    row("support message over its size", "POST", "/support-tickets",
        "{\"name\":\"A\",\"message\":\"" + QByteArray(17000, 'x') + "\",\"email\":null}", 413);
}

void TestServerHttp::badInput() {
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);

    // Both statics are set on the first row and kept for all others: one account, one log and one
    // profile, so every snapshot compares data that exists.
    static Session s = m_server->registerUser("bad-input@example.com");
    static std::string existingId;
    if (existingId.empty()) {
        existingId =
            m_server->request("POST", "/work-logs", logA, s.accessToken).json()["id"].get<std::string>();
        QCOMPARE(m_server->request("PATCH", "/profiles/me", R"({"currency":"$"})", s.accessToken).status,
                 200);
    }
    const std::string before = snapshot(*m_server, s.accessToken);
    // Signing in on every row also shows the account record is unchanged.
    const std::string accountsBefore = m_server->login("bad-input@example.com").user.dump();

    std::string target = path.toStdString();
    if (auto at = target.find("{id}"); at != std::string::npos)
        target.replace(at, 4, existingId);
    HttpReply reply = m_server->request(method.toStdString(), target, body.toStdString(), s.accessToken);
    QCOMPARE(reply.status, status);
    // Every refusal answers with JSON carrying a message.
    QVERIFY2(reply.header("Content-Type").rfind("application/json", 0) == 0,
             reply.header("Content-Type").c_str());
    QVERIFY2(!reply.message().empty(), reply.body.c_str());

    // Nothing was stored.
    QCOMPARE(snapshot(*m_server, s.accessToken), before);
    QCOMPARE(m_server->login("bad-input@example.com").user.dump(), accountsBefore);
    QVERIFY(m_server->lastMailTo("new@example.com", QStringLiteral("verification")).isEmpty());
}

void TestServerHttp::registrationAndVerification() {
    // Registered without verification; the address keeps its letter case.
    Session s = m_server->registerUser("New.User@Example.com", "correct horse battery", false);
    QVERIFY(!s.accessToken.empty());
    QVERIFY(!s.refreshToken.empty());
    QCOMPARE(s.user["email"], "New.User@Example.com");
    QVERIFY(s.user["id"].is_string());
    QVERIFY(s.user.contains("emailVerifiedAt"));
    QVERIFY(s.user["emailVerifiedAt"].is_null());

    // Same mailbox in another letter case: the account exists.
    Json again;
    again["email"] = "new.user@example.com";
    again["password"] = "another password";
    HttpReply conflict = m_server->post("/auth/register", again);
    // Another letter case finds the same account: addresses are compared without case.
    QCOMPARE(conflict.status, 409);
    QVERIFY(!conflict.message().empty());

    QString mail = m_server->lastMailTo("New.User@Example.com", QStringLiteral("verification"));
    QVERIFY(!mail.isEmpty());
    // QTRY_VERIFY polls because the server's output is read as it comes; the log line names the
    // recipient, and the token must not appear in it.
    QTRY_VERIFY(
        m_server->standardOutput().contains(QStringLiteral("verification mail to New.User@Example.com")));
    const std::string token =
        tokenInText(mail, m_server->apiUrl() + QStringLiteral("/auth/verify-email?token="));
    QVERIFY(!token.empty());
    QVERIFY2(!m_server->standardOutput().contains(QString::fromStdString(token)),
             "the link must not be logged");

    HttpReply page = m_server->get("/auth/verify-email?token=" + token);
    QCOMPARE(page.status, 200);
    QVERIFY(page.header("Content-Type").rfind("text/html", 0) == 0);
    Json me = m_server->get("/auth/me", s.accessToken).json();
    QVERIFY(me["emailVerifiedAt"].is_string());
    // The same link a second time is refused, as is a token the server never gave.
    QCOMPARE(m_server->get("/auth/verify-email?token=" + token).status, 400); // single use
    QCOMPARE(m_server->get("/auth/verify-email?token=forged").status, 400);

    // Resending: the same answer for a verified, an unknown and an unverified address; only the
    // last gets mail.
    Json resend;
    resend["email"] = "New.User@Example.com";
    // The verified and the unknown address get the same status and body and add no mail;
    // registering the unverified account and resending for it add two, one each, hence mailsBefore
    // + 2.
    const int mailsBefore = int(m_server->mails(QStringLiteral("verification")).size());
    HttpReply verified = m_server->post("/auth/resend-verification", resend);
    resend["email"] = "nobody@example.com";
    HttpReply unknown = m_server->post("/auth/resend-verification", resend);
    QCOMPARE(verified.status, 200);
    QCOMPARE(unknown.status, 200);
    QCOMPARE(verified.body, unknown.body);
    QCOMPARE(int(m_server->mails(QStringLiteral("verification")).size()), mailsBefore);
    m_server->registerUser("unverified@example.com", "correct horse battery", false);
    resend["email"] = "unverified@example.com";
    QCOMPARE(m_server->post("/auth/resend-verification", resend).status, 200);
    QCOMPARE(int(m_server->mails(QStringLiteral("verification")).size()), mailsBefore + 2);
}

void TestServerHttp::signInAnswersAlikeForUnknownAccounts() {
    m_server->registerUser("known@example.com");
    Json body;
    body["email"] = "known@example.com";
    body["password"] = "wrong password";
    body["deviceId"] = nullptr;
    HttpReply wrong = m_server->post("/auth/login", body);
    body["email"] = "unknown@example.com";
    HttpReply unknown = m_server->post("/auth/login", body);
    QCOMPARE(wrong.status, 401);
    QCOMPARE(unknown.status, 401);
    // The same status and a byte-identical body, so the answer does not tell whether the account
    // exists.
    QCOMPARE(wrong.body, unknown.body);

    // An upper-case address finds the account, and the answer gives the address as stored.
    Session s = m_server->login("KNOWN@example.com");
    QVERIFY(!s.accessToken.empty());
    QCOMPARE(s.user["email"], "known@example.com");
    QVERIFY(s.user["emailVerifiedAt"].is_string());
    QCOMPARE(m_server->get("/auth/me", s.accessToken).json()["id"], s.user["id"]);
}

void TestServerHttp::unknownAccountTakesAsLongAsWrongPassword() {
    // Real argon2id cost: an unknown address must not answer measurably faster than a wrong password.
    TestServer server({QStringLiteral("--password-hash-ops"), QStringLiteral("2"),
                       QStringLiteral("--password-hash-memory"), QStringLiteral("19456")});
    QVERIFY2(server.start(), qPrintable(server.error()));
    server.registerUser("timing@example.com");
    // Interleaved attempts, and the fastest of each kind: load on the machine only ever adds time.
    auto attempt = [&](const char* email) {
        Json body;
        body["email"] = email;
        body["password"] = "wrong password";
        body["deviceId"] = nullptr;
        QElapsedTimer timer;
        timer.start();
        HttpReply reply = server.post("/auth/login", body);
        // A status other than 401 gives 0, which the check after the loop rejects.
        return reply.status == 401 ? timer.nsecsElapsed() : qint64(0);
    };
    // Both start at the largest qint64 so the first minimum is the first attempt; six rounds of
    // each.
    qint64 wrong = std::numeric_limits<qint64>::max(), unknown = wrong;
    for (int i = 0; i < 6; ++i) {
        wrong = std::min(wrong, attempt("timing@example.com"));
        unknown = std::min(unknown, attempt("nobody@example.com"));
    }
    QVERIFY(wrong > 0 && unknown > 0);
    // Without the stand-in verification an unknown address answers in about a millisecond against tens
    // of milliseconds; a factor of 4 tolerates a loaded machine and still catches that.
    QVERIFY2(unknown * 4 > wrong,
             qPrintable(QStringLiteral("wrong %1 ms, unknown %2 ms").arg(wrong / 1e6).arg(unknown / 1e6)));
}

void TestServerHttp::secretsAreNotStoredInTheClear() {
    Session s = m_server->registerUser("secret@example.com", "a very secret passphrase");
    Json reset;
    reset["email"] = "secret@example.com";
    reset["product"] = "tarven_hours";
    reset["redirectBase"] = nullptr;
    // Requests a reset so that a reset token also exists somewhere in the store.
    QCOMPARE(m_server->post("/auth/request-password-reset", reset).status, 200);
    const std::string resetToken =
        tokenInText(m_server->lastMailTo("secret@example.com", QStringLiteral("password-reset")),
                    QStringLiteral("tarvenhours://reset-password?token="));
    QVERIFY(!resetToken.empty());

    QByteArray stored;
    // Reads every storage file's raw bytes; files that cannot be opened are left out.
    for (const QString& path : m_server->storageFiles()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            stored += file.readAll();
    }
    QVERIFY(stored.size() > 0);
    for (const std::string& secret :
         {s.accessToken, s.refreshToken, resetToken, std::string("a very secret passphrase")})
        QVERIFY2(!stored.contains(QByteArray::fromStdString(secret)), secret.c_str());
    // The argon2id prefix in the stored bytes shows the password is kept as a hash.
    QVERIFY(stored.contains("$argon2id$"));
    // Only the SQLite file is checked for group and other read rights.
    if (testStoreKind() == StoreKind::Sqlite)
        QVERIFY(!(QFile(m_server->databasePath()).permissions() & (QFile::ReadOther | QFile::ReadGroup)));
}

void TestServerHttp::renewalRotationAndReuse() {
    // Access tokens, the reuse grace and reset tokens all last one second.
    TestServer server({QStringLiteral("--access-token-ttl"), QStringLiteral("1"),
                       QStringLiteral("--refresh-reuse-grace"), QStringLiteral("1"),
                       QStringLiteral("--reset-token-ttl"), QStringLiteral("1")});
    QVERIFY2(server.start(), qPrintable(server.error()));
    Session s = server.registerUser("rotate@example.com");
    QCOMPARE(server.get("/auth/me", s.accessToken).status, 200);

    // The access token expires; the refresh token renews the pair.
    QTest::qWait(1300);
    HttpReply expired = server.get("/work-logs", s.accessToken);
    QCOMPARE(expired.status, 401);
    QVERIFY(!expired.message().empty());
    Json body;
    body["refreshToken"] = s.refreshToken;
    HttpReply renewed = server.post("/auth/refresh", body);
    QCOMPARE(renewed.status, 200);
    const std::string access1 = renewed.json()["accessToken"].get<std::string>();
    const std::string refresh1 = renewed.json()["refreshToken"].get<std::string>();
    QVERIFY(access1 != s.accessToken && refresh1 != s.refreshToken);
    QCOMPARE(renewed.json()["user"]["email"], "rotate@example.com");
    QCOMPARE(server.get("/work-logs", access1).status, 200);

    // Two renewals racing with the same token (within the grace) both succeed.
    HttpReply racing = server.post("/auth/refresh", body);
    QCOMPARE(racing.status, 200);

    // Later, the exchanged token coming back means a copy exists: the whole session ends.
    QTest::qWait(1300);
    // Past the grace the spent token counts as reuse: it is refused, and every pair derived from
    // it, refresh1 and the racing pair, is revoked too.
    HttpReply reused = server.post("/auth/refresh", body);
    QCOMPARE(reused.status, 401);
    QVERIFY(!reused.message().empty());
    body["refreshToken"] = refresh1;
    QCOMPARE(server.post("/auth/refresh", body).status, 401);
    body["refreshToken"] = racing.json()["refreshToken"];
    QCOMPARE(server.post("/auth/refresh", body).status, 401);
    QCOMPARE(server.get("/auth/me", racing.json()["accessToken"].get<std::string>()).status, 401);

    // Another session of the same account is not touched.
    Session other = server.login("rotate@example.com");
    QCOMPARE(server.get("/auth/me", other.accessToken).status, 200);

    // Reset links expire.
    Json reset;
    reset["email"] = "rotate@example.com";
    QCOMPARE(server.post("/auth/request-password-reset", reset).status, 200);
    const std::string token =
        tokenInText(server.lastMailTo("rotate@example.com", QStringLiteral("password-reset")),
                    QStringLiteral("tarvenhours://reset-password?token="));
    // The reset link outlives its one-second lifetime and is refused.
    QTest::qWait(1300);
    Json confirm;
    confirm["token"] = token;
    confirm["newPassword"] = "a new password";
    QCOMPARE(server.post("/auth/confirm-password-reset", confirm).status, 400);
}

void TestServerHttp::logoutEndsOnlyThatSession() {
    m_server->registerUser("logout@example.com");
    Session first = m_server->login("logout@example.com");
    Session second = m_server->login("logout@example.com");
    Json body;
    body["refreshToken"] = first.refreshToken;
    // Logging out with the first session's refresh token also invalidates that session's access
    // token.
    QCOMPARE(m_server->post("/auth/logout", body).status, 204);
    QCOMPARE(m_server->get("/auth/me", first.accessToken).status, 401);
    QCOMPARE(m_server->post("/auth/refresh", body).status, 401);
    QCOMPARE(m_server->get("/auth/me", second.accessToken).status, 200);

    // A null or unknown refresh token still answers 204.
    body["refreshToken"] = nullptr; // a client without a refresh token still signs out cleanly
    QCOMPARE(m_server->post("/auth/logout", body).status, 204);
    body["refreshToken"] = "unknown";
    QCOMPARE(m_server->post("/auth/logout", body).status, 204);
}

void TestServerHttp::passwordReset() {
    Session before = m_server->registerUser("reset@example.com", "the old password");
    Json request;
    request["email"] = "reset@example.com";
    request["product"] = "tarven_hours";
    // The redirect base sent is not used: the mail must not name that host.
    request["redirectBase"] = "https://evil.example.com/";
    HttpReply known = m_server->post("/auth/request-password-reset", request);
    request["email"] = "no-account@example.com";
    HttpReply unknown = m_server->post("/auth/request-password-reset", request);
    QCOMPARE(known.status, 200);
    // An unknown address gets the same body and no mail.
    QCOMPARE(unknown.body, known.body);
    QVERIFY(m_server->lastMailTo("no-account@example.com", QStringLiteral("password-reset")).isEmpty());

    QString mail = m_server->lastMailTo("reset@example.com", QStringLiteral("password-reset"));
    QVERIFY(!mail.contains(QStringLiteral("evil.example.com")));
    const std::string first = tokenInText(mail, QStringLiteral("tarvenhours://reset-password?token="));
    QVERIFY(!first.empty());
    // A newer link replaces the older one.
    request["email"] = "reset@example.com";
    QCOMPARE(m_server->post("/auth/request-password-reset", request).status, 200);
    const std::string second =
        tokenInText(m_server->lastMailTo("reset@example.com", QStringLiteral("password-reset")),
                    QStringLiteral("tarvenhours://reset-password?token="));
    QVERIFY(second != first);

    Json confirm;
    confirm["token"] = first;
    confirm["newPassword"] = "the new password";
    // The older link no longer works once a newer one exists.
    QCOMPARE(m_server->post("/auth/confirm-password-reset", confirm).status, 400);
    confirm["token"] = second;
    HttpReply done = m_server->post("/auth/confirm-password-reset", confirm);
    QCOMPARE(done.status, 200);
    QCOMPARE(m_server->post("/auth/confirm-password-reset", confirm).status, 400); // single use

    // Every earlier session is over; only the new password signs in.
    QCOMPARE(m_server->get("/auth/me", before.accessToken).status, 401);
    Json refresh;
    refresh["refreshToken"] = before.refreshToken;
    QCOMPARE(m_server->post("/auth/refresh", refresh).status, 401);
    QVERIFY(m_server->login("reset@example.com", "the old password").accessToken.empty());
    QVERIFY(!m_server->login("reset@example.com", "the new password").accessToken.empty());
}

void TestServerHttp::rateLimits() {
    // At most 3 attempts per account and 11 per address within 60 seconds.
    TestServer server({QStringLiteral("--rate-limit-account"), QStringLiteral("3"),
                       QStringLiteral("--rate-limit-address"), QStringLiteral("11"),
                       QStringLiteral("--rate-limit-window"), QStringLiteral("60")});
    QVERIFY2(server.start(), qPrintable(server.error()));
    server.registerUser("limited@example.com");
    server.registerUser("other@example.com");

    Json wrong;
    wrong["email"] = "limited@example.com";
    wrong["password"] = "wrong password";
    for (int i = 0; i < 3; ++i)
        QCOMPARE(server.post("/auth/login", wrong).status, 401);
    // The fourth wrong password gives 429 with a Retry-After between 1 and 60 seconds.
    HttpReply limited = server.post("/auth/login", wrong);
    QCOMPARE(limited.status, 429);
    QVERIFY(!limited.message().empty());
    const int retryAfter = std::atoi(limited.header("Retry-After").c_str());
    QVERIFY2(retryAfter >= 1 && retryAfter <= 60, limited.header("Retry-After").c_str());
    // Locked for now even with the right password; another account is not.
    QCOMPARE(server
                 .post("/auth/login",
                       Json{{"email", "limited@example.com"}, {"password", "correct horse battery"}})
                 .status,
             429);
    QVERIFY(!server.login("other@example.com").accessToken.empty());

    // Reset mails per account.
    Json reset;
    reset["email"] = "other@example.com";
    for (int i = 0; i < 3; ++i)
        QCOMPARE(server.post("/auth/request-password-reset", reset).status, 200);
    // The per-account limit also covers reset requests: three mails, then 429.
    QCOMPARE(server.post("/auth/request-password-reset", reset).status, 429);
    QCOMPARE(int(server.mails(QStringLiteral("password-reset")).size()), 3);

    // The address limit covers every account: 6 sign-in attempts so far (refusals included), 11 allowed.
    for (int i = 0; i < 5; ++i) {
        Json other;
        other["email"] = "fresh" + std::to_string(i) + "@example.com";
        other["password"] = "whatever";
        QCOMPARE(server.post("/auth/login", other).status, 401);
    }
    Json last;
    last["email"] = "fresh-last@example.com";
    last["password"] = "whatever";
    QCOMPARE(server.post("/auth/login", last).status, 429);
}

void TestServerHttp::isolation_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    // The statuses B expects: its own data answers normally, while A's log answers 404 as if it
    // did not exist, and B's absent profile 204.
    auto row = [](const char* tag, const char* method, const char* path, const QByteArray& body, int status) {
        QTest::newRow(tag) << QString::fromLatin1(method) << QString::fromLatin1(path) << body << status;
    };
    row("list logs", "GET", "/work-logs", "", 200);
    row("create log", "POST", "/work-logs", QByteArray::fromStdString(logB), 201);
    row("update other's log", "PUT", "/work-logs/{id}", QByteArray::fromStdString(logB), 404);
    row("delete other's log", "DELETE", "/work-logs/{id}", "", 404);
    row("import", "POST", "/work-logs/bulk-import", "{\"logs\":[" + QByteArray::fromStdString(logB) + "]}",
        201);
    row("change other's project", "PATCH", "/work-logs/bulk-by-project",
        R"({"project_name":"Harbor","saved_tax":1.0,"hourly_rate":1.0})", 200);
    row("read profile", "GET", "/profiles/me", "", 204);
    row("change profile", "PATCH", "/profiles/me", R"({"currency":"kr","first_name":"Bea"})", 200);
    row("support ticket", "POST", "/support-tickets", R"({"name":"B","message":"hi","email":null})", 201);
    row("who am I", "GET", "/auth/me", "", 200);
}

void TestServerHttp::isolation() {
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);

    // A fresh pair of accounts per row: A owns a log and a profile, B acts.
    static int n = 0;
    // The counter outlives each row, so every row registers a new pair on the shared server.
    ++n;
    Session a = m_server->registerUser("owner" + std::to_string(n) + "@example.com");
    Session b = m_server->registerUser("intruder" + std::to_string(n) + "@example.com");
    const std::string idA =
        m_server->request("POST", "/work-logs", logA, a.accessToken).json()["id"].get<std::string>();
    QCOMPARE(m_server->request("PATCH", "/profiles/me", R"({"currency":"$"})", a.accessToken).status, 200);
    const std::string ownerBefore = snapshot(*m_server, a.accessToken);

    std::string target = path.toStdString();
    if (auto at = target.find("{id}"); at != std::string::npos)
        target.replace(at, 4, idA);
    HttpReply reply = m_server->request(method.toStdString(), target, body.toStdString(), b.accessToken);
    QCOMPARE(reply.status, status);
    // B never sees A's data, A's data is untouched.
    QVERIFY(reply.body.find(idA) == std::string::npos);
    QVERIFY(reply.body.find(a.user["id"].get<std::string>()) == std::string::npos);
    QCOMPARE(snapshot(*m_server, a.accessToken), ownerBefore);
    if (path == QStringLiteral("/work-logs/bulk-by-project"))
        QCOMPARE(reply.json()["updated"], 0);

    // Without a valid token nothing is answered but 401.
    for (const std::string& token : {std::string(), std::string("forged-token"), a.refreshToken}) {
        // No header, a forged text, and A's refresh token given as a bearer token: each gets 401.
        HttpReply anonymous = m_server->request(method.toStdString(), target, body.toStdString(), token);
        QCOMPARE(anonymous.status, 401);
        QVERIFY(!anonymous.message().empty());
    }
    // Checked again so that rows like create or import did not write for A on these attempts.
    QCOMPARE(snapshot(*m_server, a.accessToken), ownerBefore);
}

void TestServerHttp::concurrentWritersNeverFail() {
    Session a = m_server->registerUser("writer-a@example.com");
    Session b = m_server->registerUser("writer-b@example.com");
    std::atomic<int> failures{0}, serverErrors{0};
    std::vector<std::thread> threads;
    constexpr int perThread = 25;
    // Eight threads take turns between the two accounts, four each.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            const Session& s = t % 2 ? b : a;
            for (int i = 0; i < perThread; ++i) {
                HttpReply r;
                // Of 25 requests, i = 9 and 19 patch the profile, i = 5 and 15 import one log, and
                // the other 21 create one: 23 logs per thread, 92 per account.
                if (i % 10 == 9) {
                    // Different keys from different threads: the merge must keep all of them.
                    r = m_server->request("PATCH", "/profiles/me",
                                          "{\"key" + std::to_string(t) + "_" + std::to_string(i) + "\":true}",
                                          s.accessToken);
                } else if (i % 10 == 5) {
                    r = m_server->request("POST", "/work-logs/bulk-import", "{\"logs\":[" + logA + "]}",
                                          s.accessToken);
                } else {
                    r = m_server->request("POST", "/work-logs", logB, s.accessToken);
                }
                // Status 0 or 5xx counts as a server error; any other status of 300 or above
                // counts as a failure.
                if (r.status >= 500 || r.status == 0)
                    ++serverErrors;
                else if (r.status >= 300)
                    ++failures;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    QCOMPARE(serverErrors.load(), 0);
    QCOMPARE(failures.load(), 0);
    for (const Session* s : {&a, &b}) {
        // 4 * (25 - 2) = 92 logs per account.
        QCOMPARE(m_server->get("/work-logs", s->accessToken).json().size(), std::size_t(4 * (perThread - 2)));
        Json profile = m_server->get("/profiles/me", s->accessToken).json();
        QCOMPARE(profile.size(), std::size_t(1 + 4 * 2)); // id + two keys from each of its four threads
    }
}

void TestServerHttp::demoSeed() {
    QTemporaryDir dir;
    // Both servers share dir.path(), so the second one finds the data of the first.
    const QStringList seed{QStringLiteral("--seed-demo-if-empty"), QStringLiteral("--demo-password"),
                           QStringLiteral("fake-demo-password")};
    {
        // In an inner scope so the first server stops before the second starts on the same
        // directory.
        TestServer server(seed, dir.path());
        QVERIFY2(server.start(), qPrintable(server.error()));
        QTRY_VERIFY(server.standardOutput().contains(QStringLiteral("demo account: demo@example.com")));
        QVERIFY(server.standardOutput().contains(QStringLiteral("fake-demo-password")));
        Session demo = server.login("demo@example.com", "fake-demo-password");
        QVERIFY(!demo.accessToken.empty());
        QVERIFY(demo.user["emailVerifiedAt"].is_string());

        Json logs = server.get("/work-logs", demo.accessToken).json();
        // At least 15 logs across at least three projects, with a paid and an unpaid break, a flat
        // rate, and a log whose start and end dates, the first ten characters, differ.
        QVERIFY(logs.size() >= 15);
        std::set<std::string> projects;
        bool paid = false, unpaid = false, flat = false, overnight = false;
        for (const Json& log : logs) {
            projects.insert(log["project_name"].get<std::string>());
            (log["include_break"].get<bool>() ? paid : unpaid) = true;
            flat = flat || log["daily_flat_rate"].get<double>() > 0;
            overnight = overnight || log["start_time"].get<std::string>().substr(0, 10) !=
                                         log["end_time"].get<std::string>().substr(0, 10);
        }
        QVERIFY(projects.size() >= 3);
        QVERIFY(paid && unpaid && flat && overnight);
        // Every demo log is one the client would have written itself.
        for (const Json& log : logs)
            QVERIFY(log["hourly_rate"].is_number_float() && log["break_minutes"].is_number_integer());
        Json profile = server.get("/profiles/me", demo.accessToken).json();
        QCOMPARE(profile["currency"], "€");
        QCOMPARE(profile["is_24h"], true);
    }
    // The directory already has data, so the seed is skipped.
    TestServer again(seed, dir.path());
    QVERIFY2(again.start(), qPrintable(again.error()));
    QTRY_VERIFY(again.standardOutput().contains(QStringLiteral("demo seed skipped")));
}

void TestServerHttp::commandLine() {
    QProcess help;
    // TARVEN_SERVER_EXE names the server binary; --help exits 0 and names each flag listed.
    help.start(QStringLiteral(TARVEN_SERVER_EXE), {QStringLiteral("--help")});
    QVERIFY(help.waitForFinished(10000));
    QCOMPARE(help.exitCode(), 0);
    const QString text = QString::fromUtf8(help.readAllStandardOutput());
    for (const char* flag : {"--address", "--port", "--database", "--outbox", "--releases",
                             "--seed-demo-if-empty", "--access-token-ttl"})
        QVERIFY2(text.contains(QString::fromLatin1(flag)), flag);

    QProcess wrong;
    wrong.start(QStringLiteral(TARVEN_SERVER_EXE), {QStringLiteral("--no-such-flag")});
    QVERIFY(wrong.waitForFinished(10000));
    // An unknown flag exits with code 2 and names itself on standard error.
    QCOMPARE(wrong.exitCode(), 2);
    QVERIFY(wrong.readAllStandardError().contains("--no-such-flag"));
}

// A QCoreApplication is created for the test; its event loop serves the QProcess calls and QTRY
// polling.
QTEST_GUILESS_MAIN(TestServerHttp)
