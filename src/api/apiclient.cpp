/*
 * A client for the service that holds the access and refresh token pair in memory and through a
 * TokenStorage. Each call goes through _request, which builds the URL and headers with _u and
 * _headers, sends through _send (the URL check, then the bounded read) and decodes with _decode. A
 * 401 on an authenticated call starts a renewal through _sharedRenewal and _renew, which is shared
 * by every request of the same session, and then repeats the call once. m_sessionEpoch rises at
 * each sign-in, sign-out or change of stored session, so answers and renewals that belong to an
 * earlier session are dropped. Sign-in and registration store their pair through takeSession.
 */
#include "api/apiclient.h"

#include "api/answerdecoder.h"
#include "api/apilogging.h"
#include "api/bodytext.h"
#include "api/settingstokenstorage.h"
#include "api/tokenrenewal.h"

#include <QCoroNetworkReply>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <QTimer>

#include <stdexcept>

namespace {

// QString::toStdString yields UTF-8 bytes, which is the form the JSON bodies carry.
std::string utf8(const QString& text) {
    return text.toStdString();
}

// Text form of a query value: texts as they are, numbers in decimal, anything else as JSON text.
QString queryText(const Json& value) {
    // A string is taken unquoted because dump() would wrap it in quotes. For example, "a b" goes
    // as a b, 5 as 5, true as true, and an object as its compact JSON text.
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

// _request raises logic_error before anything is sent when the method is not one of these five.
bool isKnownMethod(const QString& method) {
    return method == u"GET" || method == u"POST" || method == u"PUT" || method == u"PATCH" ||
           method == u"DELETE";
}

// The copy of an answer that must be an object.
Json requireObject(const std::optional<Json>& result, const char* what) {
    // An empty answer fails here too, so a 204 where an object is required raises FormatError.
    if (!result || !result->is_object())
        throw FormatError(std::string(what) + ": the answer is not a JSON object");
    return *result;
}

// None for an empty answer, else a copy of the object.
std::optional<Json> optionalObject(const std::optional<Json>& result, const char* what) {
    // Only a missing answer is allowed to be empty. Any present answer that is not an object still
    // raises FormatError through requireObject.
    if (!result)
        return std::nullopt;
    return requireObject(result, what);
}

} // namespace

// Built on the first call as a function-local static, which C++ initialises once even under
// concurrent calls. It is never deleted and lives until the process ends.
ApiClient& ApiClient::instance() {
    static ApiClient* client = [] {
        // TARVEN_API_BASE_URL and TARVEN_REQUEST_TIME_LIMIT_MS in the environment replace the build's
        // base URL and the 30 s limit: for running the application against a test service.
        QUrl base(QStringLiteral(TARVEN_API_BASE_URL));
        // Only a non-empty variable replaces the base URL compiled into the build.
        if (const QString override = qEnvironmentVariable("TARVEN_API_BASE_URL"); !override.isEmpty())
            base = QUrl(override);
        auto* made = new ApiClient(base, createDefaultStorage());
        bool ok = false;
        const int limitMs = qEnvironmentVariableIntValue("TARVEN_REQUEST_TIME_LIMIT_MS", &ok);
        // Only a value that parses and is positive replaces idleTimeout. "0", "-1" or "abc" keep
        // the default, and no other limit changes.
        if (ok && limitMs > 0) {
            RequestLimits limits = made->limits();
            limits.idleTimeout = std::chrono::milliseconds(limitMs);
            made->setLimits(limits);
        }
        return made;
    }();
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
    // A host that is not an IP literal gives a null address and is refused. Only the name
    // localhost passes by name.
    return !address.isNull() && address.isLoopback();
}

ApiClient::ApiClient(QUrl baseUrl, std::unique_ptr<TokenStorage> storage, QObject* parent)
    : QObject(parent), m_baseUrl(std::move(baseUrl)), m_storage(std::move(storage)),
      m_network(new QNetworkAccessManager(this)) {
    // Construction only warns. The refusal itself happens in _send, which raises
    // InsecureConnectionError for every request to a disallowed URL.
    if (!isAllowedUrl(m_baseUrl))
        qCWarning(lcApi).noquote() << "Refusing base URL" << m_baseUrl.toDisplayString()
                                   << "- plain http is accepted only for loopback hosts; use https";
}

ApiClient::~ApiClient() = default;

// ---- Token storage -------------------------------------------------------------------------------

QCoro::Task<> ApiClient::loadTokens() {
    // Start-up waits for this, so it never fails: an unreadable entry counts as missing.
    std::optional<QString> access;
    // If the second read throws, the access token already read is kept and the refresh token stays
    // empty.
    std::optional<QString> refresh;
    try {
        access = co_await m_storage->read(QString::fromLatin1(accessTokenKey));
        refresh = co_await m_storage->read(QString::fromLatin1(refreshTokenKey));
    } catch (const std::exception& e) {
        qCWarning(lcApi) << "Reading the stored session failed:" << e.what();
    }
    // The epoch rises only when the loaded pair differs, so reloading the same pair does not turn
    // requests under way into stale ones.
    const bool other = access != m_accessToken || refresh != m_refreshToken;
    m_accessToken = access;
    m_refreshToken = refresh;
    if (other) {
        ++m_sessionEpoch;
        emit sessionChanged();
    }
    qCDebug(lcApi) << "Stored session loaded; access token held:" << m_accessToken.has_value();
}

// A new pair from sign-in counts as a new session. The epoch rises before storing, so answers to
// requests of the previous session are dropped by _request.
QCoro::Task<> ApiClient::_saveTokens(QString accessToken, QString refreshToken) {
    ++m_sessionEpoch;
    emit sessionChanged();
    co_await _storePair(std::move(accessToken), std::move(refreshToken));
}

// This sets the pair without touching the epoch. Renewal uses it, so requests of the same session
// stay valid and can repeat with the new token.
QCoro::Task<> ApiClient::_storePair(QString accessToken, QString refreshToken) {
    // Memory is updated before the writes finish, so requests started while they are pending
    // already carry the new pair.
    m_accessToken = accessToken;
    m_refreshToken = refreshToken;
    // The session is captured so that a failure clears memory only if no other sign-in or sign-out
    // came in during the writes.
    const quint64 session = m_sessionEpoch;
    QPointer<ApiClient> self(this);
    std::exception_ptr failure;
    try {
        co_await m_storage->write(QString::fromLatin1(accessTokenKey), accessToken);
        co_await m_storage->write(QString::fromLatin1(refreshTokenKey), refreshToken);
    } catch (...) {
        failure = std::current_exception();
    }
    // When the client is destroyed during the writes, the failure is not reported and nothing else
    // is touched.
    if (!failure || !self)
        co_return;
    // A pair that cannot be kept protected is not kept at all: neither in memory nor half on disk.
    QString reason;
    // The stored exception is rethrown only to recover its text for the log and the error raised
    // below.
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        reason = QString::fromUtf8(e.what());
    }
    qCWarning(lcApi).noquote() << "Storing the session failed:" << reason;
    // A newer session set while the writes were pending keeps its in-memory pair.
    if (m_sessionEpoch == session) {
        m_accessToken.reset();
        m_refreshToken.reset();
        _endSession();
    }
    // Both keys are removed so that a first entry written before the failure does not stay on disk
    // alone.
    try {
        co_await m_storage->remove(QString::fromLatin1(accessTokenKey));
        co_await m_storage->remove(QString::fromLatin1(refreshTokenKey));
    } catch (const std::exception&) {
        // Nothing was written, or the store cannot be written at all.
    }
    // Callers treat this differently: _renew turns it into a refusal that signs out, and
    // takeSession logs the fresh pair out on the service.
    throw TokenProtectionError("the session cannot be stored protected on this computer (" +
                               reason.toStdString() + ")");
}

// Memory and the epoch change before the removals, so a removal that throws still leaves the
// client signed out in memory.
QCoro::Task<> ApiClient::clearTokens() {
    m_accessToken.reset();
    m_refreshToken.reset();
    _endSession();
    co_await m_storage->remove(QString::fromLatin1(accessTokenKey));
    co_await m_storage->remove(QString::fromLatin1(refreshTokenKey));
}

// Every rise of the epoch is paired with sessionChanged.
void ApiClient::_endSession() {
    ++m_sessionEpoch;
    emit sessionChanged();
}

// The whole value is percent-encoded, '/' included, so "a/b" becomes "a%2Fb" and stays one path
// segment. An empty value, "." or ".." raises invalid_argument.
QString ApiClient::segment(const QString& value) {
    // "." and ".." would name the collection or its parent once the path is normalised.
    if (value.isEmpty() || value == u"." || value == u"..")
        throw std::invalid_argument("an empty id cannot name a record");
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// ---- Request core --------------------------------------------------------------------------------

QUrl ApiClient::_u(const QString& path, const std::optional<QueryValues>& query) const {
    QUrl url(m_baseUrl.toString(QUrl::FullyEncoded) + path);
    if (query) {
        QString text;
        // Keys and values are percent-encoded here, in the iteration order of the query values.
        // StrictMode then takes the text as already encoded. For example, product = "x y" becomes
        // product=x%20y.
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

// Content-Type goes on every request, GETs included. Authorization is added only when auth is
// asked for and an access token is held.
HeaderList ApiClient::_headers(bool auth) const {
    HeaderList headers{{"Content-Type", "application/json"}};
    if (auth && m_accessToken)
        headers.append({"Authorization", "Bearer " + m_accessToken->toUtf8()});
    return headers;
}

QCoro::Task<ApiClient::Answer> ApiClient::_send(QByteArray method, QUrl url, HeaderList headers,
                                                std::optional<QByteArray> body, qint64 maxAnswerBytes) {
    // Every URL is checked, not only the base URL, so nothing reaches a non-loopback host over
    // plain http.
    if (!isAllowedUrl(url))
        throw InsecureConnectionError("Refusing to send a request to " + url.toDisplayString().toStdString() +
                                      ": plain http is accepted only for loopback hosts; use https");
    QNetworkRequest request(url);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    // GET uses get(). Other methods go as custom requests, with a body only when one was given,
    // such as a DELETE without one.
    QNetworkReply* reply = method == "GET" ? m_network->get(request)
                           : body          ? m_network->sendCustomRequest(request, method, *body)
                                           : m_network->sendCustomRequest(request, method);
    QPointer<QNetworkReply> watched(reply);
    QPointer<ApiClient> self(this);
    // The reply is released on every exit, thrown exceptions included, unless it has already been
    // destroyed.
    const auto cleanup = qScopeGuard([watched] {
        if (watched)
            watched->deleteLater();
    });
    QByteArray received;
    try {
        // The limits are copied for each request. A positive maxAnswerBytes overrides the answer
        // size only for this call, as getWorkLogs does.
        RequestLimits limits = m_limits;
        if (maxAnswerBytes > 0)
            limits.maxAnswerBytes = maxAnswerBytes;
        received = co_await readBounded(reply, limits);
    } catch (const TransportError& e) {
        qCDebug(lcApi).noquote() << method << url.path() << "failed:" << e.message();
        throw;
    }
    // The client or the reply may have been destroyed while the read was suspended.
    if (!self || !watched)
        throw TransportError("The request was abandoned");

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    // Errors 1..199 are failures of the connection or the proxy; the others stand for an HTTP status
    // (4xx, 5xx) whose answer is decoded like any other.
    const bool connectionFailed = error != QNetworkReply::NoError && int(error) < 200;
    // A missing status means no HTTP answer arrived. For example, a refused connection (error 1,
    // no status) raises TransportError, while a 404 (error 203, status 404) goes on to be decoded.
    if (!status.isValid() || connectionFailed) {
        qCDebug(lcApi).noquote() << method << url.path() << "failed:" << reply->errorString();
        throw TransportError(reply->errorString());
    }
    // The raw bytes and headers are returned as they are. Turning them into JSON or an
    // ApiException is left to _decode.
    Answer answer;
    answer.status = status.toInt();
    answer.contentType = reply->rawHeader("Content-Type");
    answer.retryAfter = reply->rawHeader("Retry-After");
    answer.body = std::move(received);
    qCDebug(lcApi).noquote() << method << url.path() << "->" << answer.status;
    co_return answer;
}

QCoro::Task<std::optional<Json>> ApiClient::_request(QString method, QString path, bool auth,
                                                     std::optional<Json> body,
                                                     std::optional<QueryValues> query, bool retried,
                                                     qint64 maxAnswerBytes) {
    if (!isKnownMethod(method))
        throw std::logic_error("unknown method " + utf8(method));
    const QUrl url = _u(path, query);
    const HeaderList headers = _headers(auth);
    // This records which token went out, so that a 401 can tell whether another request renewed
    // the pair in the meantime.
    const std::optional<QString> sentToken = auth ? m_accessToken : std::nullopt;
    // The captured epoch marks the session this request belongs to, and is compared after each
    // suspension.
    const quint64 session = m_sessionEpoch;
    std::optional<QByteArray> payload;
    if (body)
        payload = QByteArray::fromStdString(body->dump());

    QPointer<ApiClient> self(this);
    const Answer answer = co_await _send(method.toLatin1(), url, headers, payload, maxAnswerBytes);
    if (!self)
        throw TransportError("The request was abandoned");

    if (auth && session != m_sessionEpoch) {
        // Signed out, or signed in as someone else, while this request was under way: its answer
        // belongs to a session that has gone. A refusal is reported as it stands (never renewed or
        // repeated under the newer token); anything else is dropped.
        if (answer.status >= 200 && answer.status <= 299)
            throw SessionEndedError();
        co_return _decode(answer.status, answer.contentType, answer.body, answer.retryAfter);
    }

    // retried stops a loop: a 401 on the repeat after a renewal is decoded as the final answer.
    if (answer.status == 401 && auth && !retried) {
        TokenRenewal::Result renewal;
        // Example: requests A and B both went out with token T1, and A's 401 has already renewed
        // the pair to T2. B's 401 arrives when no renewal is running and T2 differs from T1, so B
        // repeats with T2.
        if (!m_renewal && m_accessToken && m_accessToken != sentToken) {
            // Another request of this session renewed the pair after this one went out: repeat with
            // the current token rather than renew again.
            renewal.outcome = TokenRenewal::Outcome::Renewed;
        } else {
            renewal = co_await _sharedRenewal();
        }
        if (!self)
            throw TransportError("The request was abandoned");
        switch (renewal.outcome) {
        case TokenRenewal::Outcome::Renewed:
            // A renewal that succeeded for a session that has since ended must not be used for
            // this request.
            if (session != m_sessionEpoch)
                throw SessionEndedError();
            // The body and query are moved into the repeat. retried = true allows only this one
            // repeat.
            co_return co_await _request(method, path, auth, std::move(body), std::move(query), true,
                                        maxAnswerBytes);
        case TokenRenewal::Outcome::Refused:
            // Tokens cleared and the hook called once by the renewal; this request ends with its 401.
            break;
        // SessionEnded and Timeout keep their kind, and every other failure becomes a Transport
        // error carrying the renewal's status. For example, a renewal answered with 500 surfaces
        // as "could not be renewed (HTTP 500)" with status 500.
        case TokenRenewal::Outcome::Failed:
            if (renewal.failure && renewal.failure->kind() == ApiException::Kind::SessionEnded)
                throw SessionEndedError();
            if (renewal.failure && renewal.failure->kind() == ApiException::Kind::Timeout)
                throw TimeoutError(renewal.failure->message());
            throw TransportError(renewal.failure ? renewal.failure->message()
                                                 : QStringLiteral("The session could not be renewed"),
                                 ApiException::Kind::Transport,
                                 renewal.failure ? renewal.failure->status() : 0);
        }
    }
    // A refused renewal ends here too, so the caller receives the original 401 as an ApiException.
    co_return _decode(answer.status, answer.contentType, answer.body, answer.retryAfter);
}

// This is kept as a member so the client decodes through the same function that can be exercised
// without a network.
std::optional<Json> ApiClient::_decode(int status, const QByteArray& contentType, const QByteArray& body,
                                       const QByteArray& retryAfter) {
    return decodeAnswer(status, contentType, body, retryAfter);
}

// True only for Renewed. Refused and Failed both give false.
QCoro::Task<bool> ApiClient::_tryRefresh() {
    co_return (co_await _sharedRenewal()).outcome == TokenRenewal::Outcome::Renewed;
}

QCoro::Task<TokenRenewal::Result> ApiClient::_sharedRenewal() {
    QPointer<TokenRenewal> renewal = m_renewal;
    // One renewal serves every request of the current epoch. A new one is made when none is
    // running or the running one belongs to an earlier session.
    if (!renewal || renewal->session() != m_sessionEpoch) {
        renewal = new TokenRenewal(m_sessionEpoch, this);
        m_renewal = renewal;
        _renew(renewal); // runs on its own; every request of the burst awaits its result below
    }
    co_return co_await renewal->result();
}

QCoro::Task<> ApiClient::_renew(QPointer<TokenRenewal> renewal) {
    using Outcome = TokenRenewal::Outcome;
    QPointer<ApiClient> self(this);
    const quint64 session = renewal->session();
    Outcome outcome = Outcome::Failed;
    std::optional<ApiException> failure;
    // With no refresh token the outcome is a refusal without any request, which signs out below.
    if (!m_refreshToken) {
        qCInfo(lcApi) << "No refresh token held; the session cannot be renewed";
        outcome = Outcome::Refused;
    } else {
        try {
            const Json body{{"refreshToken", utf8(*m_refreshToken)}};
            // This is sent through _send with no Authorization, not through _request, so a 401
            // here is read as a refusal and cannot start another renewal.
            const Answer answer = co_await _send("POST", _u(QStringLiteral("/auth/refresh")), _headers(false),
                                                 QByteArray::fromStdString(body.dump()));
            // The client was destroyed during the request, so nothing is finished or signalled.
            if (!self)
                co_return;
            if (session != m_sessionEpoch) {
                // The session ended while the renewal was under way: its pair belongs to nobody now.
                failure = SessionEndedError();
            } else if (answer.status == 400 || answer.status == 401 || answer.status == 403) {
                qCInfo(lcApi) << "Session renewal refused with status" << answer.status;
                outcome = Outcome::Refused;
            } else if (answer.status != 200) {
                qCInfo(lcApi) << "Session renewal failed with status" << answer.status
                              << "; the session is kept";
                failure = TransportError(
                    QStringLiteral("The session could not be renewed (HTTP %1)").arg(answer.status),
                    ApiException::Kind::Transport, answer.status);
            } else {
                // Parsing does not throw: invalid JSON gives a value that is not an object and
                // counts as an unreadable answer. An exception from decoding the bytes ends in one
                // of the catch clauses below.
                const Json json =
                    Json::parse(decodeBodyText(answer.contentType, answer.body), nullptr, false);
                const bool shaped = json.is_object() && json.contains("accessToken") &&
                                    json.contains("refreshToken") && json["accessToken"].is_string() &&
                                    json["refreshToken"].is_string();
                if (!shaped) {
                    qCInfo(lcApi) << "Session renewal answer lacks the token pair; the session is kept";
                    failure = TransportError(
                        QStringLiteral("The session could not be renewed (unreadable answer)"));
                } else {
                    try {
                        // _storePair keeps the epoch, so the waiting requests repeat in the same
                        // session. A storage failure ends the session itself, which is why the
                        // clearing below checks the epoch.
                        co_await _storePair(QString::fromStdString(json["accessToken"].get<std::string>()),
                                            QString::fromStdString(json["refreshToken"].get<std::string>()));
                        qCInfo(lcApi) << "Session renewed";
                        outcome = Outcome::Renewed;
                    } catch (const TokenProtectionError&) {
                        // The new pair cannot be kept and the old one is spent: the session is over.
                        outcome = Outcome::Refused;
                    }
                }
            }
        } catch (const ApiException& e) {
            qCInfo(lcApi).noquote() << "Session renewal failed:" << e.message() << "; the session is kept";
            // The ApiException's kind and status are kept, so a timeout of the renewal reaches
            // _request as a timeout.
            failure.emplace(e.kind(), QStringLiteral("The session could not be renewed: ") + e.message(),
                            e.status());
        } catch (const std::exception& e) {
            qCInfo(lcApi) << "Session renewal failed:" << e.what() << "; the session is kept";
            failure = TransportError(QStringLiteral("The session could not be renewed: ") +
                                     QString::fromUtf8(e.what()));
        }
    }
    if (!self)
        co_return;
    // Only this renewal is dropped. A newer one started for a later session stays in place.
    if (m_renewal == renewal)
        m_renewal = nullptr;
    if (outcome == Outcome::Refused) {
        // Signed out once for the whole burst: tokens first (unless a pair that could not be stored
        // has already ended the session), then the hook.
        if (session == m_sessionEpoch) {
            try {
                co_await clearTokens();
            } catch (const std::exception& e) {
                qCWarning(lcApi) << "Clearing the stored session failed:" << e.what();
            }
        }
        if (!self)
            co_return;
        qCInfo(lcApi) << "Session could not be renewed; signed out";
        // The hook runs once per refused burst, after the tokens are cleared.
        if (m_onUnauthorized)
            m_onUnauthorized();
    }
    // The renewal object may already be gone. Waiters are resumed only if it still exists.
    if (renewal) {
        renewal->finish(outcome, failure);
        // Waiters resume through queued calls already posted; the object goes after them.
        QTimer::singleShot(0, renewal, &QObject::deleteLater);
    }
}

// get and post take auth as a parameter, while put, patch and del below always send the token.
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
    // Without an access token no request is made. Any failure, offline included, looks the same as
    // having no session.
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
    // The pair is checked before anything is stored, so a malformed answer stores nothing.
    if (!result || !result->is_object())
        throw FormatError("The sign-in answer is not a JSON object");
    const auto access = result->find("accessToken");
    const auto refresh = result->find("refreshToken");
    if (access == result->end() || !access->is_string() || refresh == result->end() || !refresh->is_string())
        throw FormatError("The sign-in answer lacks the token pair");
    const QString refreshToken = QString::fromStdString(refresh->get<std::string>());
    std::optional<std::string> notStored;
    try {
        // _saveTokens raises the epoch, so requests still under way from a previous session are
        // treated as stale.
        co_await client._saveTokens(QString::fromStdString(access->get<std::string>()), refreshToken);
    } catch (const TokenProtectionError& e) {
        notStored = e.what();
        // Not stored, not kept: end the session the service has just opened, so that no live pair
        // is left behind anywhere.
    }
    if (notStored) {
        Json body = Json::object();
        body["refreshToken"] = refreshToken.toStdString();
        try {
            // auth is false because the pair was never kept, and the refresh token in the body
            // names the session to end.
            co_await client.post(QStringLiteral("/auth/logout"), std::move(body), false);
        } catch (const std::exception&) {
            // The pair expires on its own.
        }
        throw TokenProtectionError(*notStored);
    }
    // A missing user record fails after the pair has been stored, so the session stays signed in.
    const auto user = result->find("user");
    if (user == result->end() || !user->is_object())
        throw FormatError("The sign-in answer lacks the user record");
    co_return *user;
}

QCoro::Task<Json> ApiClient::login(QString email, QString password) {
    // deviceId is sent as JSON null.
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
    // With no refresh token held, refreshToken goes as null. Local tokens are cleared whatever the
    // service answers.
    Json body{{"refreshToken", m_refreshToken ? Json(utf8(*m_refreshToken)) : Json(nullptr)}};
    QPointer<ApiClient> self(this);
    try {
        co_await post(QStringLiteral("/auth/logout"), std::move(body), false);
    } catch (const std::exception& e) {
        qCDebug(lcApi) << "Sign-out request failed (ignored):" << e.what();
    }
    // A client destroyed during the request must not be touched.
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
    // The product id tells the service which application asks. redirectBase goes as null.
    Json body{{"email", utf8(email)}, {"product", TARVEN_PRODUCT_ID}, {"redirectBase", nullptr}};
    co_await post(QStringLiteral("/auth/request-password-reset"), std::move(body), false);
}

QCoro::Task<> ApiClient::confirmPasswordReset(QString token, QString newPassword) {
    Json body{{"token", utf8(token)}, {"newPassword", utf8(newPassword)}};
    co_await post(QStringLiteral("/auth/confirm-password-reset"), std::move(body), false);
}

// ---- Data endpoints ------------------------------------------------------------------------------

QCoro::Task<std::vector<Json>> ApiClient::getWorkLogs() {
    // The list gets its own answer-size limit, maxWorkLogListBytes, instead of the general one.
    std::optional<Json> result =
        co_await _request(QStringLiteral("GET"), QStringLiteral("/work-logs"), true, std::nullopt,
                          std::nullopt, false, m_limits.maxWorkLogListBytes);
    if (!result || !result->is_array())
        throw FormatError("getWorkLogs: the answer is not a JSON array");
    std::vector<Json> logs;
    // The reserve sizes the list to the element count, so building it never reallocates.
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
    // segment rejects ids that are empty, "." or "..", and escapes '/', so an id always names a
    // single record.
    const QString path = QStringLiteral("/work-logs/") + segment(id);
    co_return requireObject(co_await put(path, std::move(log)), "updateWorkLog");
}

QCoro::Task<std::optional<Json>> ApiClient::deleteWorkLog(QString id) {
    const QString path = QStringLiteral("/work-logs/") + segment(id);
    co_return co_await del(path);
}

QCoro::Task<std::optional<Json>> ApiClient::bulkImportWorkLogs(Json logs) {
    Json body{{"logs", std::move(logs)}};
    // The array is sent as given under "logs"; its elements are not checked here.
    co_return co_await post(QStringLiteral("/work-logs/bulk-import"), std::move(body));
}

QCoro::Task<std::optional<Json>> ApiClient::bulkUpdateWorkLogsByProject(QString projectName,
                                                                        double hourlyRate, double tax) {
    // Rate and tax go out as floating numbers (21 -> 21.0).
    Json body{{"project_name", utf8(projectName)}, {"saved_tax", tax}, {"hourly_rate", hourlyRate}};
    // The keys are snake_case, unlike the camelCase of the auth bodies.
    co_return co_await patch(QStringLiteral("/work-logs/bulk-by-project"), std::move(body));
}

QCoro::Task<std::optional<Json>> ApiClient::getProfile() {
    // An empty answer means no profile and gives none. A non-object answer raises FormatError.
    co_return optionalObject(co_await get(QStringLiteral("/profiles/me")), "getProfile");
}

QCoro::Task<Json> ApiClient::updateProfile(Json fields) {
    co_return requireObject(co_await patch(QStringLiteral("/profiles/me"), std::move(fields)),
                            "updateProfile");
}

QCoro::Task<std::optional<Json>> ApiClient::createSupportTicket(std::optional<QString> email, QString message,
                                                                QString name) {
    // A missing email goes as JSON null, not as an empty string.
    Json body{{"name", utf8(name)},
              {"message", utf8(message)},
              {"email", email ? Json(utf8(*email)) : Json(nullptr)}};
    co_return co_await post(QStringLiteral("/support-tickets"), std::move(body));
}

QCoro::Task<std::optional<Json>> ApiClient::getLatestUpdate() {
    // The query is sent without a token (auth is false), so update checks also work when signed
    // out.
    const QueryValues query{{QStringLiteral("product"), Json(TARVEN_PRODUCT_ID)}};
    co_return optionalObject(co_await get(QStringLiteral("/app-updates/latest"), false, query),
                             "getLatestUpdate");
}
