#pragma once

#include "api/apiexception.h"
#include "api/boundedreply.h"
#include "api/tokenrenewal.h"
#include "api/tokenstorage.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QNetworkAccessManager;

using Json = nlohmann::ordered_json;
// Query values of a GET: keys in order, values converted to their text form (numbers in decimal).
using QueryValues = std::vector<std::pair<QString, Json>>;
using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// The one client of the backend service: session tokens (in memory and in the protected preferences
// store), URL and header building, JSON requests with one token renewal on 401, answer decoding, and
// one operation per endpoint.
//
// Failures: a refused request raises ApiException (kind and status from the answer); failures without
// an answer raise TransportError (TimeoutError, AnswerTooLargeError, InsecureConnectionError); a success
// body that is not JSON, not validly encoded, or not of the needed shape raises FormatError; an unknown
// method raises std::logic_error before anything is sent.
//
// Limits: every request ends when nothing moves for limits().idleTimeout (30 s) and fails before
// holding an answer larger than limits().maxAnswerBytes (16 MiB; the work-log list:
// limits().maxWorkLogListBytes, 128 MiB).
//
// Sessions: each sign-in starts a session and each sign-out (or refused renewal) ends it;
// sessionEpoch() counts them. An authenticated request belongs to the session it was started under.
// When its answer arrives after that session ended, a success is dropped (SessionEndedError) and a 401
// is neither renewed nor repeated, so nothing of one account reaches or uses the next one.
//
// Renewal: requests that meet a 401 while a renewal of their session is under way share it (one
// POST "/auth/refresh" per burst; a service that rotates refresh tokens would otherwise see the old
// token twice). Only a refusal of the refresh token (400, 401, 403) clears the tokens and calls the
// unauthorized hook, once per renewal. Any other outcome (no connection, time limit, another status)
// keeps the tokens and fails the waiting requests with a TransportError; the next 401 tries again.
class ApiClient : public QObject {
    Q_OBJECT
public:
    static constexpr const char* accessTokenKey = "tarven_access_token";
    static constexpr const char* refreshTokenKey = "tarven_refresh_token";

    // The application's client, created on first use: the build's base URL and the protected
    // preferences store of the user.
    static ApiClient& instance();

    ApiClient(QUrl baseUrl, std::unique_ptr<TokenStorage> storage, QObject* parent = nullptr);
    ~ApiClient() override;

    // Protected preferences store of the user (INI in the XDG config directory).
    static std::unique_ptr<TokenStorage> createDefaultStorage();
    // True for https URLs, and for plain http only when the host is a loopback host (127.0.0.0/8,
    // "localhost", ::1).
    static bool isAllowedUrl(const QUrl& url);

    QUrl baseUrl() const { return m_baseUrl; }
    const std::optional<QString>& accessToken() const { return m_accessToken; }
    const std::optional<QString>& refreshToken() const { return m_refreshToken; }
    bool hasAccessToken() const { return m_accessToken.has_value(); }
    // Goes up each time a session starts (sign-in, registration) or ends (sign-out, refused renewal).
    quint64 sessionEpoch() const { return m_sessionEpoch; }

    const RequestLimits& limits() const { return m_limits; }
    // Shorter limits serve tests; the application keeps the defaults.
    void setLimits(RequestLimits limits) { m_limits = limits; }

    // A path segment made safe to append to a path: every character outside the unreserved set of
    // URIs is percent-encoded ("a/b?c" -> "a%2Fb%3Fc"). Raises std::invalid_argument for an empty
    // segment (and for "." and ".."), so that "/work-logs/" + "" never reaches the service.
    static QString segment(const QString& value);

    // Called when an authenticated request was refused and the session could not be renewed.
    void setOnUnauthorized(std::function<void()> hook) { m_onUnauthorized = std::move(hook); }

    // Token storage. _saveTokens starts a new session (sign-in); clearTokens ends the current one.
    // _saveTokens raises TokenProtectionError when the pair cannot be stored protected; the pair is then
    // not kept in memory either.
    QCoro::Task<> loadTokens();
    QCoro::Task<> _saveTokens(QString accessToken, QString refreshToken);
    QCoro::Task<> clearTokens();

    // Request core.
    QUrl _u(const QString& path, const std::optional<QueryValues>& query = std::nullopt) const;
    HeaderList _headers(bool auth) const;
    QCoro::Task<std::optional<Json>> _request(QString method, QString path, bool auth,
                                              std::optional<Json> body = std::nullopt,
                                              std::optional<QueryValues> query = std::nullopt,
                                              bool retried = false, qint64 maxAnswerBytes = 0);
    static std::optional<Json> _decode(int status, const QByteArray& contentType, const QByteArray& body,
                                       const QByteArray& retryAfter = {});
    QCoro::Task<bool> _tryRefresh();

    QCoro::Task<std::optional<Json>> get(QString path, bool auth = true,
                                         std::optional<QueryValues> query = std::nullopt);
    QCoro::Task<std::optional<Json>> post(QString path, Json body, bool auth = true);
    QCoro::Task<std::optional<Json>> put(QString path, Json body);
    QCoro::Task<std::optional<Json>> patch(QString path, Json body);
    // DELETE ("delete" is a C++ keyword).
    QCoro::Task<std::optional<Json>> del(QString path);

    // Account endpoints.
    QCoro::Task<std::optional<Json>> me();
    QCoro::Task<Json> login(QString email, QString password);
    // POST "/auth/register" ("register" is a C++ keyword).
    QCoro::Task<Json> registerAccount(QString email, QString password);
    QCoro::Task<> logout();
    QCoro::Task<> resendVerification(QString email);
    QCoro::Task<> requestPasswordReset(QString email);
    QCoro::Task<> confirmPasswordReset(QString token, QString newPassword);

    // Data endpoints.
    QCoro::Task<std::vector<Json>> getWorkLogs();
    QCoro::Task<Json> createWorkLog(Json log);
    QCoro::Task<Json> updateWorkLog(QString id, Json log);
    QCoro::Task<std::optional<Json>> deleteWorkLog(QString id);
    QCoro::Task<std::optional<Json>> bulkImportWorkLogs(Json logs);
    QCoro::Task<std::optional<Json>> bulkUpdateWorkLogsByProject(QString projectName, double hourlyRate,
                                                                 double tax);
    QCoro::Task<std::optional<Json>> getProfile();
    QCoro::Task<Json> updateProfile(Json fields);
    QCoro::Task<std::optional<Json>> createSupportTicket(std::optional<QString> email, QString message,
                                                         QString name);
    QCoro::Task<std::optional<Json>> getLatestUpdate();

signals:
    // The session changed: a sign-in started one or a sign-out ended one (see sessionEpoch()).
    void sessionChanged();

private:
    struct Answer {
        int status = 0;
        QByteArray contentType;
        QByteArray retryAfter;
        QByteArray body;
    };
    // Sends one HTTP request and gives the answer, whatever its status; transport failures raise. The
    // answer may be as large as `maxAnswerBytes` (0: limits().maxAnswerBytes).
    QCoro::Task<Answer> _send(QByteArray method, QUrl url, HeaderList headers, std::optional<QByteArray> body,
                              qint64 maxAnswerBytes = 0);
    // The renewal of the current session: joins the one under way or starts one.
    QCoro::Task<TokenRenewal::Result> _sharedRenewal();
    // One exchange of the refresh token for a new pair, recorded on `renewal`; never raises.
    QCoro::Task<> _renew(QPointer<TokenRenewal> renewal);
    // Stores the pair; on failure keeps no token in memory and raises TokenProtectionError.
    QCoro::Task<> _storePair(QString accessToken, QString refreshToken);
    void _endSession();

    QUrl m_baseUrl;
    std::unique_ptr<TokenStorage> m_storage;
    QNetworkAccessManager* m_network = nullptr;
    std::optional<QString> m_accessToken;
    std::optional<QString> m_refreshToken;
    std::function<void()> m_onUnauthorized;
    QPointer<TokenRenewal> m_renewal; // the renewal under way, if any
    quint64 m_sessionEpoch = 0;
    RequestLimits m_limits;
};
