#include "api/apiclient.h"

#include "api/apilogging.h"
#include "api/bodytext.h"
#include "api/settingstokenstorage.h"

#include <QCoroNetworkReply>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopeGuard>

#include <coroutine>
#include <stdexcept>

// The renewal under way. Requests that meet a 401 meanwhile wait for its outcome instead of starting
// their own; they are resumed, in the order they came, as soon as it ends.
struct ApiClient::Renewal {
    bool done = false;
    bool renewed = false;
    std::vector<std::coroutine_handle<>> waiters;

    struct Awaiter {
        std::shared_ptr<Renewal> renewal;
        bool await_ready() const noexcept { return renewal->done; }
        void await_suspend(std::coroutine_handle<> waiter) { renewal->waiters.push_back(waiter); }
        bool await_resume() const noexcept { return renewal->renewed; }
    };

    void finish(bool outcome) {
        done = true;
        renewed = outcome;
        const auto resumed = std::move(waiters);
        waiters.clear();
        for (std::coroutine_handle<> waiter : resumed)
            waiter.resume();
    }
};

namespace {

std::string utf8(const QString& text) {
    return text.toStdString();
}

// Text form of a query value: texts as they are, numbers in decimal, anything else as JSON text.
QString queryText(const Json& value) {
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

bool isKnownMethod(const QString& method) {
    return method == u"GET" || method == u"POST" || method == u"PUT" || method == u"PATCH" ||
           method == u"DELETE";
}

// The copy of an answer that must be an object.
Json requireObject(const std::optional<Json>& result, const char* what) {
    if (!result || !result->is_object())
        throw FormatError(std::string(what) + ": the answer is not a JSON object");
    return *result;
}

// None for an empty answer, else a copy of the object.
std::optional<Json> optionalObject(const std::optional<Json>& result, const char* what) {
    if (!result)
        return std::nullopt;
    return requireObject(result, what);
}

} // namespace

ApiClient& ApiClient::instance() {
    static ApiClient* client =
        new ApiClient(QUrl(QStringLiteral(TARVEN_API_BASE_URL)), createDefaultStorage());
    return *client;
}

std::unique_ptr<TokenStorage> ApiClient::createDefaultStorage() {
    return std::make_unique<SettingsTokenStorage>(SettingsTokenStorage::defaultPath(),
                                                  createPlatformTokenProtector());
}

bool ApiClient::isAllowedUrl(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https")
        return !url.host().isEmpty();
    if (scheme != u"http")
        return false;
    const QString host = url.host().toLower();
    if (host == u"localhost")
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

ApiClient::ApiClient(QUrl baseUrl, std::unique_ptr<TokenStorage> storage, QObject* parent)
    : QObject(parent), m_baseUrl(std::move(baseUrl)), m_storage(std::move(storage)),
      m_network(new QNetworkAccessManager(this)) {
    if (!isAllowedUrl(m_baseUrl))
        qCWarning(lcApi).noquote() << "Refusing base URL" << m_baseUrl.toDisplayString()
                                   << "- plain http is accepted only for loopback hosts; use https";
}

ApiClient::~ApiClient() = default;

// ---- Token storage -------------------------------------------------------------------------------

QCoro::Task<> ApiClient::loadTokens() {
    // Start-up waits for this, so it never fails: an unreadable entry counts as missing.
    std::optional<QString> access;
    std::optional<QString> refresh;
    try {
        access = co_await m_storage->read(QString::fromLatin1(accessTokenKey));
        refresh = co_await m_storage->read(QString::fromLatin1(refreshTokenKey));
    } catch (const std::exception& e) {
        qCWarning(lcApi) << "Reading the stored session failed:" << e.what();
    }
    m_accessToken = access;
    m_refreshToken = refresh;
    qCDebug(lcApi) << "Stored session loaded; access token held:" << m_accessToken.has_value();
}

QCoro::Task<> ApiClient::_saveTokens(QString accessToken, QString refreshToken) {
    m_accessToken = accessToken;
    m_refreshToken = refreshToken;
    co_await m_storage->write(QString::fromLatin1(accessTokenKey), accessToken);
    co_await m_storage->write(QString::fromLatin1(refreshTokenKey), refreshToken);
}

QCoro::Task<> ApiClient::clearTokens() {
    m_accessToken.reset();
    m_refreshToken.reset();
    co_await m_storage->remove(QString::fromLatin1(accessTokenKey));
    co_await m_storage->remove(QString::fromLatin1(refreshTokenKey));
}

// ---- Request core --------------------------------------------------------------------------------

QUrl ApiClient::_u(const QString& path, const std::optional<QueryValues>& query) const {
    QUrl url(m_baseUrl.toString(QUrl::FullyEncoded) + path);
    if (query) {
        QString text;
        for (const auto& [key, value] : *query) {
            if (!text.isEmpty())
                text += u'&';
            text += QString::fromLatin1(QUrl::toPercentEncoding(key)) + u'=' +
                    QString::fromLatin1(QUrl::toPercentEncoding(queryText(value)));
        }
        url.setQuery(text, QUrl::StrictMode);
    }
    return url;
}

HeaderList ApiClient::_headers(bool auth) const {
    HeaderList headers{{"Content-Type", "application/json"}};
    if (auth && m_accessToken)
        headers.append({"Authorization", "Bearer " + m_accessToken->toUtf8()});
    return headers;
}

QCoro::Task<ApiClient::Answer> ApiClient::_send(QByteArray method, QUrl url, HeaderList headers,
                                                std::optional<QByteArray> body) {
    if (!isAllowedUrl(url))
        throw InsecureConnectionError("Refusing to send a request to " + url.toDisplayString().toStdString() +
                                      ": plain http is accepted only for loopback hosts; use https");
    QNetworkRequest request(url);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    QNetworkReply* reply = method == "GET" ? m_network->get(request)
                           : body          ? m_network->sendCustomRequest(request, method, *body)
                                           : m_network->sendCustomRequest(request, method);
    QPointer<QNetworkReply> watched(reply);
    QPointer<ApiClient> self(this);
    co_await reply;
    if (!self || !watched)
        throw TransportError("The request was abandoned");
    const auto cleanup = qScopeGuard([reply] { reply->deleteLater(); });

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    // Errors 1..199 are failures of the connection or the proxy; the others stand for an HTTP status
    // (4xx, 5xx) whose answer is decoded like any other.
    const bool connectionFailed = error != QNetworkReply::NoError && int(error) < 200;
    if (!status.isValid() || connectionFailed) {
        qCDebug(lcApi).noquote() << method << url.path() << "failed:" << reply->errorString();
        throw TransportError(reply->errorString().toStdString());
    }
    Answer answer;
    answer.status = status.toInt();
    answer.contentType = reply->rawHeader("Content-Type");
    answer.body = reply->readAll();
    qCDebug(lcApi).noquote() << method << url.path() << "->" << answer.status;
    co_return answer;
}

QCoro::Task<std::optional<Json>> ApiClient::_request(QString method, QString path, bool auth,
                                                     std::optional<Json> body,
                                                     std::optional<QueryValues> query, bool retried) {
    if (!isKnownMethod(method))
        throw std::logic_error("unknown method " + utf8(method));
    const QUrl url = _u(path, query);
    const HeaderList headers = _headers(auth);
    const std::optional<QString> sentToken = auth ? m_accessToken : std::nullopt;
    std::optional<QByteArray> payload;
    if (body)
        payload = QByteArray::fromStdString(body->dump());

    QPointer<ApiClient> self(this);
    const Answer answer = co_await _send(method.toLatin1(), url, headers, payload);

    if (answer.status == 401 && auth && !retried) {
        bool renewed = false;
        if (!m_renewal && m_accessToken && m_accessToken != sentToken) {
            // The pair changed after this request went out (a renewal of a request that met its 401
            // earlier, or a new sign-in): repeat with the current token rather than renew again.
            renewed = true;
        } else {
            renewed = co_await _tryRefresh();
        }
        if (!self)
            throw TransportError("The request was abandoned");
        if (renewed)
            co_return co_await _request(method, path, auth, std::move(body), std::move(query), true);
        try {
            co_await clearTokens();
        } catch (const std::exception& e) {
            qCWarning(lcApi) << "Clearing the stored session failed:" << e.what();
        }
        qCInfo(lcApi) << "Session could not be renewed; signed out";
        if (m_onUnauthorized)
            m_onUnauthorized();
    }
    co_return _decode(answer.status, answer.contentType, answer.body);
}

std::optional<Json> ApiClient::_decode(int status, const QByteArray& contentType, const QByteArray& body) {
    if (status < 200 || status > 299) {
        QString message = QStringLiteral("HTTP %1").arg(status);
        try {
            const Json json = Json::parse(decodeBodyText(contentType, body));
            if (json.is_object()) {
                auto it = json.find("message");
                if (it == json.end() || it->is_null())
                    it = json.find("error");
                if (it != json.end() && it->is_string())
                    message = QString::fromStdString(it->get<std::string>());
            }
        } catch (const std::exception&) {
            // Not decodable or not JSON: the default message stands.
        }
        throw ApiException(message);
    }
    std::string text;
    try {
        text = decodeBodyText(contentType, body);
    } catch (const std::exception& e) {
        throw FormatError(std::string("The answer is not validly encoded: ") + e.what());
    }
    if (text.empty())
        return std::nullopt;
    try {
        return Json::parse(text);
    } catch (const Json::exception& e) {
        throw FormatError(std::string("The answer is not valid JSON: ") + e.what());
    }
}

QCoro::Task<bool> ApiClient::_tryRefresh() {
    if (m_renewal) {
        // Share the renewal under way and its outcome.
        Renewal::Awaiter shared{m_renewal}; // a named awaiter: it must outlive the suspension
        const bool renewed = co_await shared;
        co_return renewed;
    }
    const auto renewal = std::make_shared<Renewal>();
    m_renewal = renewal;
    QPointer<ApiClient> self(this);
    const bool renewed = co_await _renew();
    if (self && m_renewal == renewal)
        m_renewal.reset();
    renewal->finish(renewed);
    co_return renewed;
}

QCoro::Task<bool> ApiClient::_renew() {
    if (!m_refreshToken) {
        qCInfo(lcApi) << "No refresh token held; the session cannot be renewed";
        co_return false;
    }
    try {
        QPointer<ApiClient> self(this);
        const Json body{{"refreshToken", utf8(*m_refreshToken)}};
        const Answer answer = co_await _send("POST", _u(QStringLiteral("/auth/refresh")), _headers(false),
                                             QByteArray::fromStdString(body.dump()));
        if (!self)
            co_return false;
        if (answer.status != 200) {
            qCInfo(lcApi) << "Session renewal refused with status" << answer.status;
            co_return false;
        }
        const Json json = Json::parse(decodeBodyText(answer.contentType, answer.body));
        if (!json.is_object())
            co_return false;
        const auto access = json.find("accessToken");
        const auto refresh = json.find("refreshToken");
        if (access == json.end() || refresh == json.end() || !access->is_string() || !refresh->is_string()) {
            qCInfo(lcApi) << "Session renewal answer lacks the token pair";
            co_return false;
        }
        co_await _saveTokens(QString::fromStdString(access->get<std::string>()),
                             QString::fromStdString(refresh->get<std::string>()));
        qCInfo(lcApi) << "Session renewed";
        co_return true;
    } catch (const std::exception& e) {
        qCInfo(lcApi) << "Session renewal failed:" << e.what();
        co_return false;
    }
}

QCoro::Task<std::optional<Json>> ApiClient::get(QString path, bool auth, std::optional<QueryValues> query) {
    co_return co_await _request(QStringLiteral("GET"), std::move(path), auth, std::nullopt, std::move(query));
}

QCoro::Task<std::optional<Json>> ApiClient::post(QString path, Json body, bool auth) {
    co_return co_await _request(QStringLiteral("POST"), std::move(path), auth, std::move(body));
}

QCoro::Task<std::optional<Json>> ApiClient::put(QString path, Json body) {
    co_return co_await _request(QStringLiteral("PUT"), std::move(path), true, std::move(body));
}

QCoro::Task<std::optional<Json>> ApiClient::patch(QString path, Json body) {
    co_return co_await _request(QStringLiteral("PATCH"), std::move(path), true, std::move(body));
}

QCoro::Task<std::optional<Json>> ApiClient::del(QString path) {
    co_return co_await _request(QStringLiteral("DELETE"), std::move(path), true);
}

// ---- Account endpoints ---------------------------------------------------------------------------

QCoro::Task<std::optional<Json>> ApiClient::me() {
    if (!m_accessToken)
        co_return std::nullopt;
    try {
        const std::optional<Json> result = co_await get(QStringLiteral("/auth/me"));
        if (result && result->is_object())
            co_return *result;
    } catch (const std::exception& e) {
        qCDebug(lcApi) << "Session check failed:" << e.what();
    }
    co_return std::nullopt;
}

// Stores the pair of a sign-in or registration answer, then gives its "user" record. The pair is
// checked before anything is stored; a missing record fails after the pair has been stored.
static QCoro::Task<Json> takeSession(ApiClient& client, std::optional<Json> result) {
    if (!result || !result->is_object())
        throw FormatError("The sign-in answer is not a JSON object");
    const auto access = result->find("accessToken");
    const auto refresh = result->find("refreshToken");
    if (access == result->end() || !access->is_string() || refresh == result->end() || !refresh->is_string())
        throw FormatError("The sign-in answer lacks the token pair");
    co_await client._saveTokens(QString::fromStdString(access->get<std::string>()),
                                QString::fromStdString(refresh->get<std::string>()));
    const auto user = result->find("user");
    if (user == result->end() || !user->is_object())
        throw FormatError("The sign-in answer lacks the user record");
    co_return *user;
}

QCoro::Task<Json> ApiClient::login(QString email, QString password) {
    Json body{{"email", utf8(email)}, {"password", utf8(password)}, {"deviceId", nullptr}};
    std::optional<Json> result = co_await post(QStringLiteral("/auth/login"), std::move(body), false);
    co_return co_await takeSession(*this, std::move(result));
}

QCoro::Task<Json> ApiClient::registerAccount(QString email, QString password) {
    Json body{{"email", utf8(email)}, {"password", utf8(password)}};
    std::optional<Json> result = co_await post(QStringLiteral("/auth/register"), std::move(body), false);
    co_return co_await takeSession(*this, std::move(result));
}

QCoro::Task<> ApiClient::logout() {
    Json body{{"refreshToken", m_refreshToken ? Json(utf8(*m_refreshToken)) : Json(nullptr)}};
    QPointer<ApiClient> self(this);
    try {
        co_await post(QStringLiteral("/auth/logout"), std::move(body), false);
    } catch (const std::exception& e) {
        qCDebug(lcApi) << "Sign-out request failed (ignored):" << e.what();
    }
    if (!self)
        co_return;
    try {
        co_await clearTokens();
    } catch (const std::exception& e) {
        qCWarning(lcApi) << "Clearing the stored session failed:" << e.what();
    }
}

QCoro::Task<> ApiClient::resendVerification(QString email) {
    Json body{{"email", utf8(email)}};
    co_await post(QStringLiteral("/auth/resend-verification"), std::move(body), false);
}

QCoro::Task<> ApiClient::requestPasswordReset(QString email) {
    Json body{{"email", utf8(email)}, {"product", TARVEN_PRODUCT_ID}, {"redirectBase", nullptr}};
    co_await post(QStringLiteral("/auth/request-password-reset"), std::move(body), false);
}

QCoro::Task<> ApiClient::confirmPasswordReset(QString token, QString newPassword) {
    Json body{{"token", utf8(token)}, {"newPassword", utf8(newPassword)}};
    co_await post(QStringLiteral("/auth/confirm-password-reset"), std::move(body), false);
}

// ---- Data endpoints ------------------------------------------------------------------------------

QCoro::Task<std::vector<Json>> ApiClient::getWorkLogs() {
    std::optional<Json> result = co_await get(QStringLiteral("/work-logs"));
    if (!result || !result->is_array())
        throw FormatError("getWorkLogs: the answer is not a JSON array");
    std::vector<Json> logs;
    logs.reserve(result->size());
    // Moved, not copied: the answer is dropped right after, and a copy doubles the cost of a large list.
    for (Json& element : *result) {
        if (!element.is_object())
            throw FormatError("getWorkLogs: an element of the answer is not a JSON object");
        logs.push_back(std::move(element));
    }
    co_return logs;
}

QCoro::Task<Json> ApiClient::createWorkLog(Json log) {
    co_return requireObject(co_await post(QStringLiteral("/work-logs"), std::move(log)), "createWorkLog");
}

QCoro::Task<Json> ApiClient::updateWorkLog(QString id, Json log) {
    co_return requireObject(co_await put(QStringLiteral("/work-logs/") + id, std::move(log)),
                            "updateWorkLog");
}

QCoro::Task<std::optional<Json>> ApiClient::deleteWorkLog(QString id) {
    co_return co_await del(QStringLiteral("/work-logs/") + id);
}

QCoro::Task<std::optional<Json>> ApiClient::bulkImportWorkLogs(Json logs) {
    Json body{{"logs", std::move(logs)}};
    co_return co_await post(QStringLiteral("/work-logs/bulk-import"), std::move(body));
}

QCoro::Task<std::optional<Json>> ApiClient::bulkUpdateWorkLogsByProject(QString projectName,
                                                                        double hourlyRate, double tax) {
    // Rate and tax go out as floating numbers (21 -> 21.0).
    Json body{{"project_name", utf8(projectName)}, {"saved_tax", tax}, {"hourly_rate", hourlyRate}};
    co_return co_await patch(QStringLiteral("/work-logs/bulk-by-project"), std::move(body));
}

QCoro::Task<std::optional<Json>> ApiClient::getProfile() {
    co_return optionalObject(co_await get(QStringLiteral("/profiles/me")), "getProfile");
}

QCoro::Task<Json> ApiClient::updateProfile(Json fields) {
    co_return requireObject(co_await patch(QStringLiteral("/profiles/me"), std::move(fields)),
                            "updateProfile");
}

QCoro::Task<std::optional<Json>> ApiClient::createSupportTicket(std::optional<QString> email, QString message,
                                                                QString name) {
    Json body{{"name", utf8(name)},
              {"message", utf8(message)},
              {"email", email ? Json(utf8(*email)) : Json(nullptr)}};
    co_return co_await post(QStringLiteral("/support-tickets"), std::move(body));
}

QCoro::Task<std::optional<Json>> ApiClient::getLatestUpdate() {
    const QueryValues query{{QStringLiteral("product"), Json(TARVEN_PRODUCT_ID)}};
    co_return optionalObject(co_await get(QStringLiteral("/app-updates/latest"), false, query),
                             "getLatestUpdate");
}
