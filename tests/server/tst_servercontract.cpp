/*
 * Runs the client's own ApiClient against a real tarven-server: one shared TestServer, made in
 * initTestCase, serves most tests, while the token tests start their own servers with a one-second
 * access-token lifetime. Each test builds a fresh client with in-memory token storage through
 * clientFor. It drives the client's asynchronous calls to their end with runTask, or with
 * startTask and qWaitFor when calls must overlap, and checks the results against the outbox mails
 * and plain HTTP calls of the harness. Addresses differ from test to test because the shared
 * server keeps every account until the process ends.
 */
#include "tst_servercontract.h"

#include "taskrunner.h"

#include "api/apiclient.h"

#include <QFile>
#include <QtTest>
#include <QUrlQuery>

using namespace tarventest;

namespace {

// Each client gets its own MemoryTokenStorage, so one client's tokens never reach another;
// rotationReuseEndsTheSession has to copy a pair on purpose with _saveTokens.
std::unique_ptr<ApiClient> clientFor(const TestServer& server) {
    return std::make_unique<ApiClient>(QUrl(server.apiUrl()), std::make_unique<MemoryTokenStorage>());
}

// A work log as the client builds it (rates as floating numbers, the tax as typed).
Json clientLog(const std::string& project, Json tax = 21.0) {
    // workLog gives the eight members in order; only saved_tax is overwritten, so a caller can
    // pass 21.0 or 21, which ordered_json keeps as a float and an integer when dumped.
    Json log = workLog(project);
    log["saved_tax"] = tax;
    return log;
}

// Takes the record by value, so the erase works on a copy; an answer without its id can then be
// compared with the body that was sent, which has none.
Json withoutId(Json record) {
    record.erase("id");
    return record;
}

} // namespace

// Skips the whole suite before any server starts when the chosen store or topology cannot run
// here; a server that does not come up fails with the harness's reason.
void TestServerContract::initTestCase() {
    TARVEN_SKIP_UNLESS_STORE_RUNS();
    m_server = std::make_unique<TestServer>();
    QVERIFY2(m_server->start(), qPrintable(m_server->error()));
}

// Destroying the TestServer stops its process and drops its temporary data.
void TestServerContract::cleanupTestCase() {
    m_server.reset();
}

void TestServerContract::signInAndOut() {
    auto client = clientFor(*m_server);
    int unauthorized = 0;
    // Counts the sign-outs the client reports; the test ends by requiring none, so neither the
    // refused duplicate nor the wrong password may be taken for an ended session.
    client->setOnUnauthorized([&] { ++unauthorized; });

    auto registered = runTask(client->registerAccount(QStringLiteral("contract@example.com"),
                                                      QStringLiteral("correct horse battery")));
    QVERIFY2(registered.ok(), qPrintable(registered.errorText()));
    QCOMPARE((*registered.value)["email"], "contract@example.com");
    QVERIFY((*registered.value)["emailVerifiedAt"].is_null());
    // Registering also signs the client in: both tokens are held right after it.
    QVERIFY(client->accessToken() && client->refreshToken());

    auto duplicate = runTask(client->registerAccount(QStringLiteral("contract@example.com"),
                                                     QStringLiteral("correct horse battery")));
    // The same address a second time is refused with an API message.
    QVERIFY(!duplicate.apiMessage().isEmpty());

    // The mailed link verifies the address; "me" then says so.
    std::string token =
        tokenInText(m_server->lastMailTo("contract@example.com", QStringLiteral("verification")),
                    QStringLiteral("/api/auth/verify-email?token="));
    // The link is opened with a plain GET without a bearer header, as a mail reader would open it;
    // me() then shows the verification time as a string instead of null.
    QCOMPARE(m_server->get("/auth/verify-email?token=" + token).status, 200);
    auto me = runTask(client->me());
    QVERIFY(me.ok() && *me.value);
    QVERIFY((**me.value)["emailVerifiedAt"].is_string());

    auto out = runTask(client->logout());
    QVERIFY(out.ok());
    // Logout clears both tokens in the client.
    QVERIFY(!client->accessToken() && !client->refreshToken());

    auto wrong =
        runTask(client->login(QStringLiteral("contract@example.com"), QStringLiteral("wrong password")));
    // The exact text the server gives for a failed sign-in; the client must not keep or set a
    // token after it.
    QCOMPARE(wrong.apiMessage(), QStringLiteral("Invalid e-mail or password"));
    QVERIFY(!client->accessToken());

    auto in = runTask(
        client->login(QStringLiteral("contract@example.com"), QStringLiteral("correct horse battery")));
    QVERIFY2(in.ok(), qPrintable(in.errorText()));
    QVERIFY((*in.value)["emailVerifiedAt"].is_string());
    QVERIFY(client->accessToken());
    QCOMPARE(unauthorized, 0);
}

// Registration sends one verification mail and the resend a second; filtering by address counts
// only this account's mails, because the shared outbox holds mails for every account.
void TestServerContract::accountMails() {
    auto client = clientFor(*m_server);
    QVERIFY(runTask(client->registerAccount(QStringLiteral("mails@example.com"),
                                            QStringLiteral("first password")))
                .ok());
    auto resend = runTask(client->resendVerification(QStringLiteral("mails@example.com")));
    QVERIFY2(resend.ok(), qPrintable(resend.errorText()));
    QCOMPARE(int(m_server->mails(QStringLiteral("verification"))
                     .filter(QStringLiteral("mails@example.com"))
                     .size()),
             2);

    auto reset = runTask(client->requestPasswordReset(QStringLiteral("mails@example.com")));
    QVERIFY2(reset.ok(), qPrintable(reset.errorText()));
    // The link is the one the app's link handling takes: any link with a "token" query parameter.
    const QString mail = m_server->lastMailTo("mails@example.com", QStringLiteral("password-reset"));
    // The reset link uses the app's own scheme, not the API URL.
    const std::string token = tokenInText(mail, QStringLiteral("tarvenhours://reset-password?token="));
    QVERIFY(!token.empty());
    QUrl link(QStringLiteral("tarvenhours://reset-password?token=") + QString::fromStdString(token));
    // Parsing the link as a QUrl must give back the same token, so the token needs no escaping in
    // the query.
    QCOMPARE(QUrlQuery(link).queryItemValue(QStringLiteral("token")).toStdString(), token);

    // A too-short new password is refused without spending the token: the next confirmation with
    // the same token succeeds.
    auto tooShort =
        runTask(client->confirmPasswordReset(QString::fromStdString(token), QStringLiteral("short")));
    QVERIFY(!tooShort.apiMessage().isEmpty());
    auto confirmed = runTask(
        client->confirmPasswordReset(QString::fromStdString(token), QStringLiteral("second password")));
    QVERIFY2(confirmed.ok(), qPrintable(confirmed.errorText()));
    // A spent token is refused: reset tokens work once.
    auto again = runTask(
        client->confirmPasswordReset(QString::fromStdString(token), QStringLiteral("third password")));
    QVERIFY(!again.apiMessage().isEmpty());

    // The reset ended the client's session: its next call fails renewal and signs it out.
    int unauthorized = 0;
    // Registered only now, so only the sign-out caused by the reset is counted: the call is
    // refused, the renewal with the revoked refresh token fails too, and the client reports
    // exactly one sign-out and drops its tokens.
    client->setOnUnauthorized([&] { ++unauthorized; });
    auto logs = runTask(client->getWorkLogs());
    QVERIFY(!logs.apiMessage().isEmpty());
    QCOMPARE(unauthorized, 1);
    QVERIFY(!client->accessToken());
    // The password set by the reset now signs in.
    QVERIFY(
        runTask(client->login(QStringLiteral("mails@example.com"), QStringLiteral("second password"))).ok());
}

void TestServerContract::renewalAfterAccessExpiry() {
    // A one-second access-token lifetime; waiting 1300 ms passes it with a margin.
    TestServer server({QStringLiteral("--access-token-ttl"), QStringLiteral("1")});
    QVERIFY2(server.start(), qPrintable(server.error()));
    server.registerUser("renew@example.com");
    auto client = clientFor(server);
    int unauthorized = 0;
    client->setOnUnauthorized([&] { ++unauthorized; });
    QVERIFY(
        runTask(client->login(QStringLiteral("renew@example.com"), QStringLiteral("correct horse battery")))
            .ok());
    // Both tokens are kept to prove that the renewal replaced the pair.
    const QString firstAccess = *client->accessToken(), firstRefresh = *client->refreshToken();
    // One stored log gives the list after the renewal a known size of one.
    QVERIFY(runTask(client->createWorkLog(clientLog("Renewal"))).ok());

    QTest::qWait(1300);
    // The access token has expired: the request is renewed once and repeated, invisibly to the caller.
    auto logs = runTask(client->getWorkLogs());
    QVERIFY2(logs.ok(), qPrintable(logs.errorText()));
    QCOMPARE(logs.value->size(), std::size_t(1));
    // Rotation: the renewal gives a new access token and a new refresh token.
    QVERIFY(*client->accessToken() != firstAccess);
    QVERIFY(*client->refreshToken() != firstRefresh);
    QCOMPARE(unauthorized, 0);
    auto me = runTask(client->me());
    QVERIFY(me.ok() && *me.value);
}

void TestServerContract::rotationReuseEndsTheSession() {
    // A reuse grace of zero: any second showing of a spent refresh token counts as reuse, with no
    // window for renewals that race.
    TestServer server({QStringLiteral("--access-token-ttl"), QStringLiteral("1"),
                       QStringLiteral("--refresh-reuse-grace"), QStringLiteral("0")});
    QVERIFY2(server.start(), qPrintable(server.error()));
    server.registerUser("reuse@example.com");
    auto owner = clientFor(server);
    int ownerSignedOut = 0;
    owner->setOnUnauthorized([&] { ++ownerSignedOut; });
    QVERIFY(
        runTask(owner->login(QStringLiteral("reuse@example.com"), QStringLiteral("correct horse battery")))
            .ok());

    // Someone copies the token pair; the owner renews first.
    auto thief = clientFor(server);
    int thiefSignedOut = 0;
    thief->setOnUnauthorized([&] { ++thiefSignedOut; });
    // The thief's storage now holds the owner's exact pair.
    QVERIFY(runTask(thief->_saveTokens(*owner->accessToken(), *owner->refreshToken())).ok());
    QTest::qWait(1300);
    // The owner's call meets the expired access token and renews first, which spends the refresh
    // token the thief still holds.
    QVERIFY(runTask(owner->getWorkLogs()).ok());
    QCOMPARE(ownerSignedOut, 0);

    // The copy's renewal presents a spent refresh token: refused, and the whole session ends.
    auto stolen = runTask(thief->getWorkLogs());
    QVERIFY(!stolen.apiMessage().isEmpty());
    QCOMPARE(thiefSignedOut, 1);
    QVERIFY(!thief->accessToken() && !thief->refreshToken());

    // The reuse ended the owner's renewed session as well: the owner's next call is refused and
    // the owner is signed out once.
    auto after = runTask(owner->getWorkLogs());
    QVERIFY(!after.apiMessage().isEmpty());
    QCOMPARE(ownerSignedOut, 1);
    QVERIFY(!owner->accessToken());
}

void TestServerContract::concurrentRenewalsKeepTheSession() {
    // Strict rotation: a refresh token presented twice ends the session. Requests that meet the expired
    // access token together must still share one renewal and all succeed.
    TestServer server({QStringLiteral("--access-token-ttl"), QStringLiteral("1"),
                       QStringLiteral("--refresh-reuse-grace"), QStringLiteral("0")});
    QVERIFY2(server.start(), qPrintable(server.error()));
    server.registerUser("together@example.com");
    auto client = clientFor(server);
    int unauthorized = 0;
    client->setOnUnauthorized([&] { ++unauthorized; });
    QVERIFY(runTask(client->login(QStringLiteral("together@example.com"),
                                  QStringLiteral("correct horse battery")))
                .ok());
    QTest::qWait(1300);

    // The four calls are started before any of them finishes, so all meet the expired access token
    // together; they can all succeed with a zero grace only if the client runs a single renewal
    // and repeats every call with its result.
    auto logs = startTask(client->getWorkLogs());
    auto profile = startTask(client->getProfile());
    auto me = startTask(client->me());
    auto update = startTask(client->getLatestUpdate());
    // Up to 15 seconds for all four to finish.
    QVERIFY(QTest::qWaitFor(
        [&] { return logs->finished && profile->finished && me->finished && update->finished; }, 15000));
    QVERIFY2(logs->ok(), qPrintable(logs->errorText()));
    QVERIFY2(profile->ok(), qPrintable(profile->errorText()));
    QVERIFY(me->ok() && *me->value);
    // The update check is among the four calls; updateCheck shows it also succeeds without a
    // token.
    QVERIFY(update->ok());
    QCOMPARE(unauthorized, 0);
    // The pair the client now holds is live.
    QCOMPARE(server.get("/auth/me", client->accessToken()->toStdString()).status, 200);
}

void TestServerContract::everyDataRoute() {
    // Uses the shared server; the new account starts with no logs.
    m_server->registerUser("routes@example.com");
    auto client = clientFor(*m_server);
    QVERIFY(
        runTask(client->login(QStringLiteral("routes@example.com"), QStringLiteral("correct horse battery")))
            .ok());

    auto empty = runTask(client->getWorkLogs());
    QVERIFY2(empty.ok(), qPrintable(empty.errorText()));
    QVERIFY(empty.value->empty());

    // Create: the stored log comes back as sent, with a text id; 21.0 and 21 keep their forms.
    Json first = clientLog("Harbor", 21.0);
    Json second = clientLog("Atlas", 21);
    auto created = runTask(client->createWorkLog(first));
    QVERIFY2(created.ok(), qPrintable(created.errorText()));
    QVERIFY((*created.value)["id"].is_string());
    // Comparing dumps checks member order and number forms as well as values; withoutId drops the
    // id the server added.
    QCOMPARE(withoutId(*created.value).dump(), first.dump());
    auto createdSecond = runTask(client->createWorkLog(second));
    QVERIFY(createdSecond.ok());

    auto listed = runTask(client->getWorkLogs());
    QVERIFY(listed.ok() && listed.value->size() == 2);
    // The list is in creation order: the first entry is exactly the first answer.
    QCOMPARE((*listed.value)[0].dump(), created.value->dump());
    // 21.0 comes back as a float and 21 as an integer after storage.
    QVERIFY((*listed.value)[0]["saved_tax"].is_number_float());
    QVERIFY((*listed.value)[1]["saved_tax"].is_number_integer());

    // Update.
    const QString id = QString::fromStdString((*created.value)["id"].get<std::string>());
    Json edited = first;
    // The end moves past midnight into the next day; the update keeps the id.
    edited["end_time"] = "2026-03-06T02:00:00.000";
    auto updated = runTask(client->updateWorkLog(id, edited));
    QVERIFY2(updated.ok(), qPrintable(updated.errorText()));
    QCOMPARE((*updated.value)["end_time"], "2026-03-06T02:00:00.000");
    QCOMPARE((*updated.value)["id"], (*created.value)["id"]);

    // Bulk import and per-project change.
    Json logs = Json::array({clientLog("Harbor"), clientLog("Library")});
    // Adds one more Harbor log and a Library log: with the edited Harbor and the Atlas log there
    // are four, two of them Harbor.
    auto imported = runTask(client->bulkImportWorkLogs(logs));
    QVERIFY2(imported.ok(), qPrintable(imported.errorText()));
    // Sets the rate to 30.0 and the tax to 19.0 on every Harbor log; the loop then checks that the
    // other logs kept 25.0, the rate workLog writes.
    auto changed = runTask(client->bulkUpdateWorkLogsByProject(QStringLiteral("Harbor"), 30.0, 19.0));
    QVERIFY2(changed.ok(), qPrintable(changed.errorText()));
    auto all = runTask(client->getWorkLogs());
    QVERIFY(all.ok() && all.value->size() == 4);
    for (const Json& log : *all.value) {
        if (log["project_name"] == "Harbor") {
            // A rate sent as a float stays a float after the project change.
            QVERIFY(log["hourly_rate"].is_number_float());
            QCOMPARE(log["hourly_rate"].get<double>(), 30.0);
            QCOMPARE(log["saved_tax"].get<double>(), 19.0);
        } else {
            QCOMPARE(log["hourly_rate"].get<double>(), 25.0);
        }
    }

    // Delete answers without a body.
    auto deleted = runTask(client->deleteWorkLog(id));
    QVERIFY2(deleted.ok(), qPrintable(deleted.errorText()));
    // A delete answers with no body, which the client gives as an empty optional.
    QVERIFY(!*deleted.value);
    // Deleting the same id again fails, so three logs remain.
    auto missing = runTask(client->deleteWorkLog(id));
    QVERIFY(!missing.apiMessage().isEmpty());
    auto remaining = runTask(client->getWorkLogs());
    QVERIFY(remaining.ok() && remaining.value->size() == 3);

    // Profile: none at first, then merged changes.
    auto noProfile = runTask(client->getProfile());
    QVERIFY2(noProfile.ok(), qPrintable(noProfile.errorText()));
    // No profile yet: the value is an empty optional, not an empty object.
    QVERIFY(!*noProfile.value);
    Json settings;
    settings["currency"] = "$";
    settings["is_24h"] = false;
    auto saved = runTask(client->updateProfile(settings));
    QVERIFY2(saved.ok(), qPrintable(saved.errorText()));
    Json name;
    name["first_name"] = "Ana";
    // The second update sends only first_name, yet the answer still holds the currency: updates
    // merge into the stored profile instead of replacing it.
    auto merged = runTask(client->updateProfile(name));
    QVERIFY(merged.ok() && merged.value->is_object());
    QCOMPARE((*merged.value)["currency"], "$");
    QCOMPARE((*merged.value)["first_name"], "Ana");
    auto profile = runTask(client->getProfile());
    QVERIFY(profile.ok() && *profile.value);
    // The stored profile reads back exactly as the merged answer.
    QCOMPARE((**profile.value).dump(), merged.value->dump());

    // Support.
    auto ticket = runTask(client->createSupportTicket(std::nullopt, QStringLiteral("Hello"), QString()));
    QVERIFY2(ticket.ok(), qPrintable(ticket.errorText()));
    QVERIFY(m_server->lastMailTo("support@localhost", QStringLiteral("support"))
                .contains(QStringLiteral("Hello")));
}

void TestServerContract::updateCheck() {
    auto client = clientFor(*m_server);
    // Before any descriptor file exists there is no update: an empty optional.
    auto none = runTask(client->getLatestUpdate());
    QVERIFY2(none.ok(), qPrintable(none.errorText()));
    QVERIFY(!*none.value);

    // The descriptor is read from the releases directory, one JSON file per product.
    QFile file(m_server->releasesDirectory() + QStringLiteral("/tarven_hours.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"latest_version":"9.0.0","update_url":"https://example.com/","is_mandatory":null})");
    file.close();
    // Signed in or not, the check is unauthenticated.
    m_server->registerUser("updates@example.com");
    QVERIFY(
        runTask(client->login(QStringLiteral("updates@example.com"), QStringLiteral("correct horse battery")))
            .ok());
    auto some = runTask(client->getLatestUpdate());
    QVERIFY2(some.ok(), qPrintable(some.errorText()));
    QVERIFY(*some.value);
    QCOMPARE((**some.value)["latest_version"], "9.0.0");
    // A null is_mandatory comes through as null.
    QVERIFY((**some.value)["is_mandatory"].is_null());
    // Removing the file gives later tests on this server the no-update state again.
    QFile::remove(file.fileName());
}

void TestServerContract::isolation_data() {
    QTest::addColumn<QString>("operation");
    // One row per thing the other account tries against the owner's data.
    for (const char* op :
         {"list", "update", "delete", "bulk-by-project", "import", "get profile", "update profile"})
        QTest::newRow(op) << QString::fromLatin1(op);
}

void TestServerContract::isolation() {
    QFETCH(QString, operation);
    // The counter outlives each row, so every row registers new addresses on the shared server,
    // where an address used twice would be refused.
    static int n = 0;
    ++n;
    const std::string ownerMail = "c-owner" + std::to_string(n) + "@example.com";
    const std::string otherMail = "c-other" + std::to_string(n) + "@example.com";
    m_server->registerUser(ownerMail);
    m_server->registerUser(otherMail);
    auto owner = clientFor(*m_server);
    auto other = clientFor(*m_server);
    QVERIFY(runTask(owner->login(QString::fromStdString(ownerMail), QStringLiteral("correct horse battery")))
                .ok());
    QVERIFY(runTask(other->login(QString::fromStdString(otherMail), QStringLiteral("correct horse battery")))
                .ok());
    auto log = runTask(owner->createWorkLog(clientLog("Harbor")));
    QVERIFY(log.ok() && (*log.value)["id"].is_string());
    Json profile;
    profile["currency"] = "$";
    QVERIFY(runTask(owner->updateProfile(profile)).ok());
    const QString ownersId = QString::fromStdString((*log.value)["id"].get<std::string>());
    // Everything the owner has, as one text.
    auto ownerData = [&owner]() -> std::string {
        auto logs = runTask(owner->getWorkLogs());
        auto record = runTask(owner->getProfile());
        // Any failed read or a missing profile gives "unreadable", which can never equal
        // ownerBefore: that one is checked to hold the log id.
        if (!logs.ok() || !record.ok() || !*record.value)
            return "unreadable";
        return Json(*logs.value).dump() + (**record.value).dump();
    };
    const std::string ownerBefore = ownerData();
    QVERIFY(ownerBefore.find(ownersId.toStdString()) != std::string::npos);

    if (operation == QStringLiteral("list")) {
        auto logs = runTask(other->getWorkLogs());
        QVERIFY(logs.ok() && logs.value->empty());
    } else if (operation == QStringLiteral("update")) {
        auto r = runTask(other->updateWorkLog(ownersId, clientLog("Taken")));
        QVERIFY(!r.apiMessage().isEmpty());
    } else if (operation == QStringLiteral("delete")) {
        auto r = runTask(other->deleteWorkLog(ownersId));
        QVERIFY(!r.apiMessage().isEmpty());
    } else if (operation == QStringLiteral("bulk-by-project")) {
        // Changing the project succeeds for the other account, but only its own logs (none) match;
        // the final comparison proves the owner's Harbor log kept its rates.
        QVERIFY(runTask(other->bulkUpdateWorkLogsByProject(QStringLiteral("Harbor"), 1.0, 1.0)).ok());
    } else if (operation == QStringLiteral("import")) {
        QVERIFY(runTask(other->bulkImportWorkLogs(Json::array({clientLog("Harbor")}))).ok());
        auto logs = runTask(other->getWorkLogs());
        // The import lands only in the other account, which now has exactly one log.
        QVERIFY(logs.ok() && logs.value->size() == 1);
    } else if (operation == QStringLiteral("get profile")) {
        auto p = runTask(other->getProfile());
        // The other account has no profile of its own: an empty optional, not the owner's profile.
        QVERIFY(p.ok() && !*p.value);
    } else if (operation == QStringLiteral("update profile")) {
        Json mine;
        mine["currency"] = "kr";
        auto p = runTask(other->updateProfile(mine));
        // The other account's profile gets its own id; that id, dumped with its quotes, must not
        // appear anywhere in the owner's data.
        QVERIFY(p.ok() && (*p.value)["id"].is_string());
        QCOMPARE((*p.value)["currency"], "kr");
        QVERIFY(ownerData().find((*p.value)["id"].dump()) == std::string::npos);
    }
    // The owner's data is exactly as it was, and the other account was never signed out.
    QCOMPARE(ownerData(), ownerBefore);
    // No refusal along the way signed the other account out.
    QVERIFY(other->accessToken());
}

// QTEST_GUILESS_MAIN creates a QCoreApplication, whose event loop the client's network calls and
// runTask need.
QTEST_GUILESS_MAIN(TestServerContract)
