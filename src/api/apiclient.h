#pragma once

#include "api/apiexception.h"
#include "api/tokenstorage.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPair>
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
// Failures: a refused request raises ApiException; transport failures raise TransportError; a success
// body that is not JSON, not validly encoded, or not of the needed shape raises FormatError; an unknown
// method raises std::logic_error before anything is sent. A plain-http URL whose host is not a loopback
// host is refused before anything is sent with InsecureConnectionError (a TransportError).
//
// Renewal: requests that meet a 401 while a renewal is under way wait for that renewal and repeat with
// its token pair, so a burst of 401s costs one POST "/auth/refresh" (a service that rotates refresh
// tokens would otherwise see the old refresh token twice and end the session).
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

    // Called when an authenticated request was refused and the session could not be renewed.
    void setOnUnauthorized(std::function<void()> hook) { m_onUnauthorized = std::move(hook); }

    // Token storage.
    QCoro::Task<> loadTokens();
    QCoro::Task<> _saveTokens(QString accessToken, QString refreshToken);
    QCoro::Task<> clearTokens();

    // Request core.
    QUrl _u(const QString& path, const std::optional<QueryValues>& query = std::nullopt) const;
    HeaderList _headers(bool auth) const;
    QCoro::Task<std::optional<Json>> _request(QString method, QString path, bool auth,
                                              std::optional<Json> body = std::nullopt,
                                              std::optional<QueryValues> query = std::nullopt,
                                              bool retried = false);
    static std::optional<Json> _decode(int status, const QByteArray& contentType, const QByteArray& body);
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

private:
    struct Answer {
        int status = 0;
        QByteArray contentType;
        QByteArray body;
    };
    // Sends one HTTP request and gives the answer, whatever its status; transport failures raise.
    QCoro::Task<Answer> _send(QByteArray method, QUrl url, HeaderList headers,
                              std::optional<QByteArray> body);
    // One exchange of the refresh token for a new pair; never raises.
    QCoro::Task<bool> _renew();

    QUrl m_baseUrl;
    std::unique_ptr<TokenStorage> m_storage;
    QNetworkAccessManager* m_network = nullptr;
    std::optional<QString> m_accessToken;
    std::optional<QString> m_refreshToken;
    std::function<void()> m_onUnauthorized;
    struct Renewal;
    std::shared_ptr<Renewal> m_renewal; // the renewal under way, if any
};
