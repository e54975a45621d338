// Placeholder bodies so that the tree links; the request core replaces them.
#include "api/apiclient.h"

#include <QNetworkAccessManager>

ApiClient& ApiClient::instance() {
    static ApiClient* client =
        new ApiClient(QUrl(QStringLiteral(TARVEN_API_BASE_URL)), std::make_unique<MemoryTokenStorage>());
    return *client;
}

ApiClient::ApiClient(QUrl baseUrl, std::unique_ptr<TokenStorage> storage, QObject* parent)
    : QObject(parent), m_baseUrl(std::move(baseUrl)), m_storage(std::move(storage)),
      m_network(new QNetworkAccessManager(this)) {}

ApiClient::~ApiClient() = default;

QCoro::Task<> ApiClient::loadTokens() { co_return; }
QCoro::Task<> ApiClient::_saveTokens(QString a, QString r) {
    m_accessToken = a;
    m_refreshToken = r;
    co_return;
}
QCoro::Task<> ApiClient::clearTokens() {
    m_accessToken.reset();
    m_refreshToken.reset();
    co_return;
}
QUrl ApiClient::_u(const QString& path, const std::optional<QueryValues>&) const {
    return QUrl(m_baseUrl.toString() + path);
}
HeaderList ApiClient::_headers(bool) const { return {}; }
QCoro::Task<std::optional<Json>> ApiClient::_request(QString, QString, bool, std::optional<Json>,
                                                     std::optional<QueryValues>, bool) {
    throw TransportError("not implemented");
    co_return std::nullopt;
}
std::optional<Json> ApiClient::_decode(int, const QByteArray&, const QByteArray&) { return std::nullopt; }
QCoro::Task<bool> ApiClient::_tryRefresh() { co_return false; }
QCoro::Task<std::optional<Json>> ApiClient::get(QString p, bool a, std::optional<QueryValues> q) {
    co_return co_await _request(QStringLiteral("GET"), p, a, std::nullopt, q);
}
QCoro::Task<std::optional<Json>> ApiClient::post(QString p, Json b, bool a) {
    co_return co_await _request(QStringLiteral("POST"), p, a, b);
}
QCoro::Task<std::optional<Json>> ApiClient::put(QString p, Json b) {
    co_return co_await _request(QStringLiteral("PUT"), p, true, b);
}
QCoro::Task<std::optional<Json>> ApiClient::patch(QString p, Json b) {
    co_return co_await _request(QStringLiteral("PATCH"), p, true, b);
}
QCoro::Task<std::optional<Json>> ApiClient::del(QString p) {
    co_return co_await _request(QStringLiteral("DELETE"), p, true);
}
QCoro::Task<std::optional<Json>> ApiClient::me() { co_return std::nullopt; }
QCoro::Task<Json> ApiClient::login(QString, QString) { co_return Json::object(); }
QCoro::Task<Json> ApiClient::registerAccount(QString, QString) { co_return Json::object(); }
QCoro::Task<> ApiClient::logout() { co_await clearTokens(); }
QCoro::Task<> ApiClient::resendVerification(QString) { co_return; }
QCoro::Task<> ApiClient::requestPasswordReset(QString) { co_return; }
QCoro::Task<> ApiClient::confirmPasswordReset(QString, QString) { co_return; }
QCoro::Task<std::vector<Json>> ApiClient::getWorkLogs() { co_return {}; }
QCoro::Task<Json> ApiClient::createWorkLog(Json) { co_return Json::object(); }
QCoro::Task<Json> ApiClient::updateWorkLog(QString, Json) { co_return Json::object(); }
QCoro::Task<std::optional<Json>> ApiClient::deleteWorkLog(QString) { co_return std::nullopt; }
QCoro::Task<std::optional<Json>> ApiClient::bulkImportWorkLogs(Json) { co_return std::nullopt; }
QCoro::Task<std::optional<Json>> ApiClient::bulkUpdateWorkLogsByProject(QString, double, double) {
    co_return std::nullopt;
}
QCoro::Task<std::optional<Json>> ApiClient::getProfile() { co_return std::nullopt; }
QCoro::Task<Json> ApiClient::updateProfile(Json) { co_return Json::object(); }
QCoro::Task<std::optional<Json>> ApiClient::createSupportTicket(std::optional<QString>, QString, QString) {
    co_return std::nullopt;
}
QCoro::Task<std::optional<Json>> ApiClient::getLatestUpdate() { co_return std::nullopt; }
