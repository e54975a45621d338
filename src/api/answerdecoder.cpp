/*
 * Turns one raw HTTP answer into JSON or an exception. An error status always raises ApiException,
 * whose message comes from the body when it can, and success bodies are decoded by charset and
 * then parsed strictly.
 */
#include "api/answerdecoder.h"

#include "api/apiexception.h"
#include "api/bodytext.h"

#include <QString>

#include <string>

using Json = nlohmann::ordered_json;

std::optional<std::chrono::seconds> parseRetryAfter(const QByteArray& value) {
    bool ok = false;
    // Surrounding blanks are trimmed, so " 30 " gives 30 seconds. "-5", an HTTP date or an empty
    // header gives none.
    const qlonglong seconds = value.trimmed().toLongLong(&ok);
    if (!ok || seconds < 0)
        return std::nullopt;
    return std::chrono::seconds(seconds);
}

std::optional<Json> decodeAnswer(int status, const QByteArray& contentType, const QByteArray& body,
                                 const QByteArray& retryAfter) {
    if (status < 200 || status > 299) {
        QString message = QStringLiteral("HTTP %1").arg(status);
        try {
            const Json json = Json::parse(decodeBodyText(contentType, body));
            if (json.is_object()) {
                auto it = json.find("message");
                // A "message" member that is null falls back to "error". For example,
                // {"message":null,"error":"Locked"} reports "Locked".
                if (it == json.end() || it->is_null())
                    it = json.find("error");
                if (it != json.end() && it->is_string())
                    message = QString::fromStdString(it->get<std::string>());
            }
        } catch (const std::exception&) {
            // Not decodable or not JSON: the default message stands.
        }
        throw ApiException(message, status, parseRetryAfter(retryAfter));
    }
    std::string text;
    try {
        text = decodeBodyText(contentType, body);
    } catch (const std::exception& e) {
        throw FormatError(std::string("The answer is not validly encoded: ") + e.what());
    }
    // An empty success body, such as that of a 204, is no value rather than a parse error.
    if (text.empty())
        return std::nullopt;
    try {
        return Json::parse(text);
    } catch (const Json::exception& e) {
        throw FormatError(std::string("The answer is not valid JSON: ") + e.what());
    }
}
