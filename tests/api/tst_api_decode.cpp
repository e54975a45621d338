// Answer decoding: the message rule of refused answers, the charset rule and strict decoding.
#include "api/apiclient.h"

#include <QtTest>

namespace {
// None stands for an empty optional from a success and Value for a JSON result; Refused and
// BadFormat are told apart in decode by which exception type is caught.
enum class Outcome { None, Value, Refused, BadFormat };
}
Q_DECLARE_METATYPE(Outcome)

class TestApiDecode : public QObject {
    Q_OBJECT
private slots:
    void decode_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Outcome>("outcome");
        // Value: the parsed JSON dumped as UTF-8; Refused: the ApiException message.
        QTest::addColumn<QString>("expected");

        const QByteArray json = "application/json";
        // Every charset row uses these bytes, where c3 a9 is one UTF-8 character, so only the
        // charset choice changes the result.
        const QByteArray cafeUtf8 = "{\"n\":\"caf\xc3\xa9\"}";
        const QString asUtf8 = QString::fromUtf8("{\"n\":\"caf\xc3\xa9\"}");
        // This is the text expected when each byte is read as ISO-8859-1: c3 and a9 become two
        // characters, which the UTF-8 dump writes as c3 83 and c2 a9.
        const QString asLatin1 = QString::fromUtf8("{\"n\":\"caf\xc3\x83\xc2\xa9\"}");

        // Success answers.
        QTest::newRow("204 without body")
            << 204 << QByteArray() << QByteArray() << Outcome::None << QString();
        // An empty body with a 2xx status gives no value rather than a parse error, the same as
        // 204.
        QTest::newRow("200 empty body") << 200 << json << QByteArray() << Outcome::None << QString();
        // 299 still counts as success. 21 and 21.0 must keep their written forms and the keys
        // their order, so the dump equals the body byte for byte.
        QTest::newRow("299 object keeps order and number forms")
            << 299 << json << QByteArray(R"({"b":21,"a":21.0,"c":[true,null]})") << Outcome::Value
            << QStringLiteral(R"({"b":21,"a":21.0,"c":[true,null]})");
        QTest::newRow("200 bare text value")
            << 200 << json << QByteArray(R"("ok")") << Outcome::Value << QStringLiteral(R"("ok")");
        // A success whose body is not JSON raises FormatError, not ApiException.
        QTest::newRow("200 not JSON")
            << 200 << json << QByteArray("<html></html>") << Outcome::BadFormat << QString();

        // Charset rule on the same non-ASCII bytes.
        QTest::newRow("application/json without charset is UTF-8")
            << 200 << json << cafeUtf8 << Outcome::Value << asUtf8;
        QTest::newRow("text/plain without charset is ISO-8859-1")
            << 200 << QByteArray("text/plain") << cafeUtf8 << Outcome::Value << asLatin1;
        // A missing Content-Type is treated like text/plain without a charset.
        QTest::newRow("no Content-Type is ISO-8859-1")
            << 200 << QByteArray() << cafeUtf8 << Outcome::Value << asLatin1;
        QTest::newRow("text/plain charset=UTF-8")
            << 200 << QByteArray("text/plain; charset=UTF-8") << cafeUtf8 << Outcome::Value << asUtf8;
        // Type and parameter names match in any case, the value may be quoted, and csutf8 counts
        // as UTF-8.
        QTest::newRow("alias csUTF8, quoted, any case")
            << 200 << QByteArray("Text/Plain;CHARSET=\"csutf8\"") << cafeUtf8 << Outcome::Value << asUtf8;
        QTest::newRow("application/json charset=latin1")
            << 200 << QByteArray("application/json; charset=latin1") << cafeUtf8 << Outcome::Value
            << asLatin1;
        QTest::newRow("alias ISO_8859-1:1987")
            << 200 << QByteArray("application/json;charset=ISO_8859-1:1987") << cafeUtf8 << Outcome::Value
            << asLatin1;
        // A charset name that is not recognised falls back to ISO-8859-1 instead of failing.
        QTest::newRow("unknown charset is ISO-8859-1")
            << 200 << QByteArray("application/json; charset=windows-1252") << cafeUtf8 << Outcome::Value
            << asLatin1;
        // US-ASCII succeeds while every byte is below 0x80; the next row gives the same charset
        // under another name with a high byte, and that fails.
        QTest::newRow("US-ASCII plain")
            << 200 << QByteArray("application/json; charset=us-ascii") << QByteArray(R"({"n":"cafe"})")
            << Outcome::Value << QStringLiteral(R"({"n":"cafe"})");

        // Strict decoding: invalid bytes fail instead of being replaced.
        QTest::newRow("US-ASCII with a high byte")
            << 200 << QByteArray("application/json; charset=ANSI_X3.4-1968") << cafeUtf8 << Outcome::BadFormat
            << QString();
        // c3 must be followed by a continuation byte; 28 is not one, so decoding fails instead of
        // putting in a replacement character.
        QTest::newRow("UTF-8 invalid continuation")
            << 200 << json << QByteArray("{\"n\":\"\xc3\x28\"}") << Outcome::BadFormat << QString();
        // The body ends in the middle of a two-byte sequence.
        QTest::newRow("UTF-8 cut off at the end")
            << 200 << json << QByteArray("\"\xc3") << Outcome::BadFormat << QString();
        // An overlong two-byte form is rejected even though each byte pattern looks well formed.
        QTest::newRow("UTF-8 overlong")
            << 200 << json << QByteArray("{\"n\":\"\xc0\xaf\"}") << Outcome::BadFormat << QString();
        // ed a0 80 is the UTF-8 form of a surrogate code point, which strict UTF-8 does not allow.
        QTest::newRow("UTF-8 encoded surrogate")
            << 200 << json << QByteArray("{\"n\":\"\xed\xa0\x80\"}") << Outcome::BadFormat << QString();

        // Message rule of refused answers.
        QTest::newRow("401 sign-in with text error")
            << 401 << json << QByteArray(R"({"error":"Invalid credentials"})") << Outcome::Refused
            << QStringLiteral("Invalid credentials");
        // A message that is present but not a string does not hand over to error: the text falls
        // straight back to HTTP and the status.
        QTest::newRow("400 array message and text error")
            << 400 << json << QByteArray(R"({"message":["a","b"],"error":"Bad Request"})") << Outcome::Refused
            << QStringLiteral("HTTP 400");
        // A null message counts as absent, so the string error is used.
        QTest::newRow("null message and text error")
            << 422 << json << QByteArray(R"({"message":null,"error":"Unprocessable"})") << Outcome::Refused
            << QStringLiteral("Unprocessable");
        QTest::newRow("message wins over error")
            << 409 << json << QByteArray(R"({"error":"e","message":"m"})") << Outcome::Refused
            << QStringLiteral("m");
        // A number message takes the status fallback, just like an array message.
        QTest::newRow("number message") << 409 << json << QByteArray(R"({"message":5,"error":"e"})")
                                        << Outcome::Refused << QStringLiteral("HTTP 409");
        // error is only used when it is a string.
        QTest::newRow("object error") << 500 << json << QByteArray(R"({"error":{"code":1}})")
                                      << Outcome::Refused << QStringLiteral("HTTP 500");
        QTest::newRow("empty object")
            << 404 << json << QByteArray("{}") << Outcome::Refused << QStringLiteral("HTTP 404");
        // A refused body that is not JSON still raises ApiException, never FormatError.
        QTest::newRow("plain text") << 503 << QByteArray("text/plain") << QByteArray("Service Unavailable")
                                    << Outcome::Refused << QStringLiteral("HTTP 503");
        QTest::newRow("HTML") << 502 << QByteArray("text/html") << QByteArray("<html><body>Bad</body></html>")
                              << Outcome::Refused << QStringLiteral("HTTP 502");
        QTest::newRow("JSON array") << 400 << json << QByteArray(R"(["message"])") << Outcome::Refused
                                    << QStringLiteral("HTTP 400");
        QTest::newRow("empty body") << 500 << QByteArray() << QByteArray() << Outcome::Refused
                                    << QStringLiteral("HTTP 500");
        // Undecodable bytes in a refused answer give the status text rather than FormatError.
        QTest::newRow("invalid UTF-8 in the error body")
            << 400 << json << QByteArray("{\"message\":\"\xff\"}") << Outcome::Refused
            << QStringLiteral("HTTP 400");
        // The charset rule also covers error bodies: byte e9 read as ISO-8859-1 becomes é.
        QTest::newRow("ISO-8859-1 error body")
            << 400 << QByteArray("text/plain; charset=iso-8859-1") << QByteArray("{\"message\":\"caf\xe9\"}")
            << Outcome::Refused << QString::fromUtf8("caf\xc3\xa9");
        // Only statuses 200 to 299 count as success; 199 and 300 are refused even with a valid
        // JSON body.
        QTest::newRow("status below 200")
            << 199 << json << QByteArray("{}") << Outcome::Refused << QStringLiteral("HTTP 199");
        QTest::newRow("status 300") << 300 << json << QByteArray(R"({"ok":true})") << Outcome::Refused
                                    << QStringLiteral("HTTP 300");
    }

    void decode() {
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(Outcome, outcome);
        QFETCH(QString, expected);
        try {
            // _decode gets the raw status, header value and bytes directly, so no network is
            // involved.
            const std::optional<Json> result = ApiClient::_decode(status, contentType, body);
            if (outcome == Outcome::None) {
                // If a value comes back unexpectedly, its dump becomes the failure message.
                QVERIFY2(!result, result ? result->dump().c_str() : "");
            } else {
                // A value that arrives for a row expecting Refused or BadFormat fails here.
                QCOMPARE(outcome, Outcome::Value);
                QVERIFY(result);
                QCOMPARE(QString::fromStdString(result->dump()), expected);
            }
        } catch (const ApiException& e) {
            QCOMPARE(outcome, Outcome::Refused);
            QCOMPARE(e.message(), expected);
            // what() must carry the same text as message(), read back from UTF-8.
            QCOMPARE(QString::fromUtf8(e.what()), expected);
        } catch (const FormatError&) {
            // The FormatError text is not checked, which is why these rows leave expected empty.
            QCOMPARE(outcome, Outcome::BadFormat);
        }
    }
};

QTEST_GUILESS_MAIN(TestApiDecode)
#include "tst_api_decode.moc"
