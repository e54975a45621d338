// The data endpoints: method, path, authentication, body in its key order, and the conversion of the
// answer (object required, none for an empty answer, array of objects).
#include "apitestfixture.h"

#include <QtTest>

#include <functional>

namespace {

// One endpoint call, its result turned into a JSON value (none stays none) so that rows compare alike.
using Call = std::function<QCoro::Task<std::optional<Json>>(ApiClient&)>;

// List endpoints yield a vector of objects, which becomes a JSON array so that rows can compare
// dumps. Any other task result is co_returned as it is, so it has to convert to
// std::optional<Json>.
template <typename T> QCoro::Task<std::optional<Json>> asJson(QCoro::Task<T> task) {
    if constexpr (std::is_same_v<T, std::vector<Json>>) {
        const std::vector<Json> list = co_await std::move(task);
        co_return Json(list);
    } else {
        co_return co_await std::move(task);
    }
}

// A work log body without "id", in the order the client writes it.
const Json sampleLog = {{"project_name", "Alpha"},
                        {"start_time", "2024-03-01T08:00:00.000"},
                        {"end_time", "2024-03-01T16:30:00.000"},
                        {"hourly_rate", 21.0},
                        {"daily_flat_rate", 0.0},
                        {"break_minutes", 30},
                        {"include_break", false},
                        {"saved_tax", 19.0}};

enum class Result { Value, Refused, BadFormat };

} // namespace

// Registering the std::function type lets whole endpoint calls be stored in a data column.
Q_DECLARE_METATYPE(Call)
Q_DECLARE_METATYPE(Result)

class TestApiEndpoints : public QObject {
    Q_OBJECT
private slots:
    void endpoints_data() {
        QTest::addColumn<Call>("call");
        QTest::addColumn<FakeAnswer>("answer");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("authenticated");
        QTest::addColumn<QByteArray>("sentBody"); // exact bytes
        QTest::addColumn<Result>("result");
        QTest::addColumn<QByteArray>("value"); // dumped result, "<none>" for none

        // The element ids mix a number and a string, and 2.0 has to survive the round trip as 2.0,
        // not 2.
        const Json two = Json::array({{{"id", 1}, {"x", 2.0}}, {{"id", "b"}}});
        const Call getWorkLogs = [](ApiClient& c) { return asJson(c.getWorkLogs()); };
        QTest::newRow("getWorkLogs list")
            << getWorkLogs << FakeAnswer::json(two) << QByteArray("GET") << q("/work-logs") << true
            << QByteArray() << Result::Value << QByteArray(two.dump().c_str());
        QTest::newRow("getWorkLogs empty array")
            << getWorkLogs << FakeAnswer::json(Json::array()) << QByteArray("GET") << q("/work-logs") << true
            << QByteArray() << Result::Value << QByteArray("[]");
        // A list endpoint that receives an object instead of an array fails with FormatError.
        QTest::newRow("getWorkLogs object")
            << getWorkLogs << FakeAnswer::json(Json::object()) << QByteArray("GET") << q("/work-logs") << true
            << QByteArray() << Result::BadFormat << QByteArray();
        // Every element has to be an object, so one bare number fails the whole list.
        QTest::newRow("getWorkLogs non-object element")
            << getWorkLogs << FakeAnswer::json(Json::array({{{"id", 1}}, 2})) << QByteArray("GET")
            << q("/work-logs") << true << QByteArray() << Result::BadFormat << QByteArray();
        // Unlike getProfile, an empty answer is not allowed for a list and fails with FormatError.
        QTest::newRow("getWorkLogs empty answer")
            << getWorkLogs << FakeAnswer::empty() << QByteArray("GET") << q("/work-logs") << true
            << QByteArray() << Result::BadFormat << QByteArray();
        // The refusal text is the message of the error body, passed through unchanged.
        QTest::newRow("getWorkLogs refused")
            << getWorkLogs << FakeAnswer::json({{"message", "Database down"}}, 500) << QByteArray("GET")
            << q("/work-logs") << true << QByteArray() << Result::Refused << QByteArray("Database down");

        // The request body is compared byte for byte, so the client must write the fields in
        // sampleLog's order and keep 21.0 and 0.0 as written.
        const QByteArray logBody = QByteArray::fromStdString(sampleLog.dump());
        // Fields the client did not send, such as extra, have to come back in the result
        // unchanged.
        const Json stored = Json::parse(R"({"id":9,"project_name":"Alpha","extra":[1]})");
        const Call create = [](ApiClient& c) { return asJson(c.createWorkLog(sampleLog)); };
        QTest::newRow("createWorkLog object")
            << create << FakeAnswer::json(stored, 201) << QByteArray("POST") << q("/work-logs") << true
            << logBody << Result::Value << QByteArray(stored.dump().c_str());
        QTest::newRow("createWorkLog empty")
            << create << FakeAnswer::empty() << QByteArray("POST") << q("/work-logs") << true << logBody
            << Result::BadFormat << QByteArray();
        QTest::newRow("createWorkLog array")
            << create << FakeAnswer::json(Json::array()) << QByteArray("POST") << q("/work-logs") << true
            << logBody << Result::BadFormat << QByteArray();
        // The id "7" is added to the path as its own segment, giving /work-logs/7.
        const Call update = [](ApiClient& c) { return asJson(c.updateWorkLog(q("7"), sampleLog)); };
        QTest::newRow("updateWorkLog object")
            << update << FakeAnswer::json(stored) << QByteArray("PUT") << q("/work-logs/7") << true << logBody
            << Result::Value << QByteArray(stored.dump().c_str());
        // A JSON string where an object is required fails with FormatError.
        QTest::newRow("updateWorkLog text")
            << update << FakeAnswer::json("ok") << QByteArray("PUT") << q("/work-logs/7") << true << logBody
            << Result::BadFormat << QByteArray();
        // deleteWorkLog is passed through without asJson, and its 204 answer has to come back as
        // none.
        const Call remove = [](ApiClient& c) { return c.deleteWorkLog(q("abc-7")); };
        QTest::newRow("deleteWorkLog 204")
            << remove << FakeAnswer::empty(204) << QByteArray("DELETE") << q("/work-logs/abc-7") << true
            << QByteArray() << Result::Value << QByteArray("<none>");
        QTest::newRow("deleteWorkLog 404")
            << remove << FakeAnswer::json({{"message", "Not found"}}, 404) << QByteArray("DELETE")
            << q("/work-logs/abc-7") << true << QByteArray() << Result::Refused << QByteArray("Not found");

        // Both logs are wrapped under a "logs" key, so the body is {"logs":[log,log]} with each
        // log in sampleLog's order.
        const Call import = [](ApiClient& c) {
            return c.bulkImportWorkLogs(Json::array({sampleLog, sampleLog}));
        };
        QTest::newRow("bulkImportWorkLogs") << import << FakeAnswer::json({{"imported", 2}}, 201)
                                            << QByteArray("POST") << q("/work-logs/bulk-import") << true
                                            << QByteArray("{\"logs\":[" + logBody + "," + logBody + "]}")
                                            << Result::Value << QByteArray(R"({"imported":2})");
        const Call bulkEdit = [](ApiClient& c) {
            // The arguments come in the order name, 21, 19.5, but the body writes project_name,
            // saved_tax, hourly_rate. é is sent as raw UTF-8 c3 a9, the quotes become \", and the
            // integer 21 goes out as 21.0.
            return c.bulkUpdateWorkLogsByProject(q("Caf\u00e9 \"A\""), 21, 19.5);
        };
        QTest::newRow("bulkUpdateWorkLogsByProject")
            << bulkEdit << FakeAnswer::empty(200) << QByteArray("PATCH") << q("/work-logs/bulk-by-project")
            << true
            << QByteArray(
                   "{\"project_name\":\"Caf\xc3\xa9 \\\"A\\\"\",\"saved_tax\":19.5,\"hourly_rate\":21.0}")
            << Result::Value << QByteArray("<none>");

        const Json profile = Json::parse(R"({"id":3,"currency":"\u20ac","is_24h":true})");
        const Call getProfile = [](ApiClient& c) { return c.getProfile(); };
        QTest::newRow("getProfile object")
            << getProfile << FakeAnswer::json(profile) << QByteArray("GET") << q("/profiles/me") << true
            << QByteArray() << Result::Value << QByteArray(profile.dump().c_str());
        // For getProfile, an empty application/json body means no profile and gives none instead
        // of an error.
        QTest::newRow("getProfile empty")
            << getProfile << FakeAnswer::raw({}, "application/json") << QByteArray("GET") << q("/profiles/me")
            << true << QByteArray() << Result::Value << QByteArray("<none>");
        QTest::newRow("getProfile array")
            << getProfile << FakeAnswer::json(Json::array()) << QByteArray("GET") << q("/profiles/me") << true
            << QByteArray() << Result::BadFormat << QByteArray();
        const Call updateProfile = [](ApiClient& c) {
            return asJson(c.updateProfile(Json{{"currency", "$"}, {"is_24h", false}}));
        };
        // The body keeps the key order of the Json the caller built.
        const QByteArray profileBody = R"({"currency":"$","is_24h":false})";
        QTest::newRow("updateProfile object")
            << updateProfile << FakeAnswer::json(profile) << QByteArray("PATCH") << q("/profiles/me") << true
            << profileBody << Result::Value << QByteArray(profile.dump().c_str());
        // Unlike getProfile, updateProfile needs an object, so an empty answer is FormatError.
        QTest::newRow("updateProfile empty")
            << updateProfile << FakeAnswer::empty(200) << QByteArray("PATCH") << q("/profiles/me") << true
            << profileBody << Result::BadFormat << QByteArray();

        const Call ticket = [](ApiClient& c) {
            // The arguments come as email, message, name, while the body writes them in the order
            // name, message, email.
            return c.createSupportTicket(q("me@example.org"), q("Help"), q("Ann"));
        };
        QTest::newRow("createSupportTicket")
            << ticket << FakeAnswer::json({{"id", 1}}, 201) << QByteArray("POST") << q("/support-tickets")
            << true << QByteArray(R"({"name":"Ann","message":"Help","email":"me@example.org"})")
            << Result::Value << QByteArray(R"({"id":1})");
        const Call ticketNoEmail = [](ApiClient& c) {
            return c.createSupportTicket(std::nullopt, q("Help"), q("Ann"));
        };
        // A missing e-mail is still written, as "email":null, not left out.
        QTest::newRow("createSupportTicket without e-mail")
            << ticketNoEmail << FakeAnswer::empty(201) << QByteArray("POST") << q("/support-tickets") << true
            << QByteArray(R"({"name":"Ann","message":"Help","email":null})") << Result::Value
            << QByteArray("<none>");

        const Json release = {{"version", "1.2.0"}, {"url", "https://example.org/r.zip"}};
        const Call latest = [](ApiClient& c) { return c.getLatestUpdate(); };
        // The false column means no authorization header is expected; this path alone must also
        // carry the query product=tarven_hours.
        QTest::newRow("getLatestUpdate object")
            << latest << FakeAnswer::json(release) << QByteArray("GET") << q("/app-updates/latest") << false
            << QByteArray() << Result::Value << QByteArray(release.dump().c_str());
        QTest::newRow("getLatestUpdate empty")
            << latest << FakeAnswer::empty(204) << QByteArray("GET") << q("/app-updates/latest") << false
            << QByteArray() << Result::Value << QByteArray("<none>");
        // A 401 on this unauthenticated call is reported as it is: no renewal is tried and nothing
        // is repeated.
        QTest::newRow("getLatestUpdate 401 is not renewed")
            << latest << FakeAnswer::json({{"message", "Unauthorized"}}, 401) << QByteArray("GET")
            << q("/app-updates/latest") << false << QByteArray() << Result::Refused
            << QByteArray("Unauthorized");
    }

    void endpoints() {
        QFETCH(Call, call);
        QFETCH(FakeAnswer, answer);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(bool, authenticated);
        QFETCH(QByteArray, sentBody);
        QFETCH(Result, result);
        QFETCH(QByteArray, value);

        // The client starts signed in with access token acc-1 and refresh token ref-1.
        ClientFixture f(q("acc-1"), q("ref-1")); // signed in throughout
        f.backend.setDefault(method, path, answer);
        // A working renewal route is set up so that any unwanted renewal would succeed and show up
        // as a second request and a changed token, which the checks below catch.
        f.backend.setDefault("POST", q("/auth/refresh"),
                             FakeAnswer::json({{"accessToken", "acc-2"}, {"refreshToken", "ref-2"}}));
        // run drives the coroutine to its end; finished being true shows it did not hang.
        const auto outcome = run(call(*f.client));
        QVERIFY(outcome.finished);
        switch (result) {
        case Result::Value:
            QVERIFY2(outcome.succeeded(), qPrintable(outcome.errorText()));
            QCOMPARE(dumped(*outcome.value), value);
            break;
        case Result::Refused:
            QVERIFY(outcome.failedWith<ApiException>());
            // For refusals, the error text has to equal the message from the answer body.
            QCOMPARE(outcome.errorText().toUtf8(), value);
            break;
        case Result::BadFormat:
            QVERIFY2(outcome.failedWith<FormatError>(), qPrintable(outcome.errorText()));
            break;
        }

        const auto requests = f.backend.requests();
        QCOMPARE(requests.size(), 1); // nothing renewed, nothing repeated
        const FakeRequest& request = requests[0];
        QCOMPARE(request.method, method);
        QCOMPARE(request.path, path);
        QCOMPARE(request.body, sentBody);
        // Authenticated calls must send the token set at start, acc-1, as a Bearer value, and
        // unauthenticated ones no authorization header at all.
        QCOMPARE(request.header("authorization"), authenticated ? QByteArray("Bearer acc-1") : QByteArray());
        // Every request sends a JSON content type, including GET and DELETE with an empty body.
        QCOMPARE(request.header("content-type"), QByteArray("application/json"));
        if (path == u"/app-updates/latest")
            QCOMPARE(request.query.toString(), q("product=tarven_hours"));
        else
            QVERIFY(request.query.isEmpty());
        // The token must still be acc-1 and the fixture's hook count still zero in every row,
        // including the 401 row.
        QCOMPARE(f.client->accessToken(), std::optional<QString>(q("acc-1")));
        QCOMPARE(f.hookCalls, 0);
    }
};

QTEST_GUILESS_MAIN(TestApiEndpoints)
#include "tst_api_endpoints.moc"
