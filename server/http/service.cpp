#include "server/http/service_p.h"

#include "server/seed/demoseed.h"
#include "server/store/sqlitestore.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace tarven::server {

store::Millis nowMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string isoUtc(store::Millis millis) {
    std::time_t seconds = static_cast<std::time_t>(millis / 1000);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(millis % 1000));
    return buf;
}

void sendJson(httplib::Response& res, int status, const std::string& text) {
    res.status = status;
    res.set_content(text, "application/json; charset=utf-8");
}

void sendError(httplib::Response& res, int status, const std::string& message) {
    Json body;
    body["message"] = message;
    sendJson(res, status, body.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::string requireText(const Json& body, const char* key) {
    auto it = body.find(key);
    if (it == body.end() || !it->is_string())
        throw HttpError{400, std::string("\"") + key + "\" must be a text"};
    return it->get<std::string>();
}

std::string withId(const std::string& id, const std::string& body) {
    std::string out;
    out.reserve(body.size() + id.size() + 10);
    out += "{\"id\":";
    json::appendQuoted(out, id);
    if (body.size() > 2) {
        out += ',';
        out.append(body, 1, std::string::npos);
    } else {
        out += '}';
    }
    return out;
}

Service::Impl::Impl(ServerConfig cfg, std::ostream& o, std::ostream& e)
    : config(std::move(cfg)), out(o), err(e), db(std::make_unique<store::SqliteStore>(config.database)),
      hasher(config.passwordHashOps, config.passwordHashMemoryKiB,
             std::max(1u, std::min(4u, std::thread::hardware_concurrency()))),
      limiter(std::chrono::seconds(config.rateLimitWindowSeconds)),
      outbox(std::make_unique<mail::Outbox>(config.outbox, config.mailFrom, out)) {
    std::filesystem::create_directories(config.releases);
    const int threads = config.threads;
    http.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
    http.set_payload_max_length(std::max(config.maxBodyBytes, config.maxImportBodyBytes));
    http.set_keep_alive_max_count(1000);
    http.set_default_headers({{"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}});
    http.set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
            if (!res.body.empty())
                return httplib::Server::HandlerResponse::Unhandled;
            switch (res.status) {
            case 400:
                sendError(res, 400, "Bad request");
                break;
            case 404:
                sendError(res, 404, "Not found");
                break;
            case 413:
                sendError(res, 413, "Request body is too large");
                break;
            case 414:
                sendError(res, 414, "Request address is too long");
                break;
            default:
                sendError(res, res.status, "Request failed");
            }
            return httplib::Server::HandlerResponse::Handled;
        }));
    http.set_exception_handler(
        [this](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
            std::string what = "unknown exception";
            try {
                std::rethrow_exception(ep);
            } catch (const std::exception& e) {
                what = e.what();
            } catch (...) {
            }
            logLine("error: " + req.method + ' ' + req.path + ": " + what);
            sendError(res, 500, "Internal server error");
        });
    if (config.requestLog) {
        // The path only: query strings can carry one-time tokens.
        http.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
            logLine(req.method + ' ' + req.path + ' ' + std::to_string(res.status));
        });
    }
    installRoutes();
}

httplib::Server::Handler Service::Impl::wrap(Method method) {
    return [this, method](const httplib::Request& req, httplib::Response& res) {
        try {
            (this->*method)(req, res);
        } catch (const HttpError& e) {
            sendError(res, e.status, e.message);
            if (e.retryAfter > 0)
                res.set_header("Retry-After", std::to_string(e.retryAfter));
            if (e.status == 401)
                res.set_header("WWW-Authenticate", "Bearer");
        } catch (const store::StoreBusy& e) {
            logLine("busy: " + req.method + ' ' + req.path + ": " + e.what());
            sendError(res, 503, "The service is busy; please try again");
            res.set_header("Retry-After", "1");
        } catch (const std::exception& e) {
            logLine("error: " + req.method + ' ' + req.path + ": " + e.what());
            sendError(res, 500, "Internal server error");
        }
    };
}

void Service::Impl::logLine(const std::string& line) {
    std::lock_guard lock(logMutex);
    err << line << '\n' << std::flush;
}

void Service::Impl::installRoutes() {
    http.Post("/api/auth/login", wrap(&Impl::login));
    http.Post("/api/auth/register", wrap(&Impl::registerAccount));
    http.Post("/api/auth/refresh", wrap(&Impl::refresh));
    http.Post("/api/auth/logout", wrap(&Impl::logout));
    http.Get("/api/auth/me", wrap(&Impl::me));
    http.Post("/api/auth/resend-verification", wrap(&Impl::resendVerification));
    http.Post("/api/auth/request-password-reset", wrap(&Impl::requestPasswordReset));
    http.Post("/api/auth/confirm-password-reset", wrap(&Impl::confirmPasswordReset));
    http.Get("/api/auth/verify-email", wrap(&Impl::verifyEmail));

    http.Get("/api/work-logs", wrap(&Impl::listWorkLogs));
    http.Post("/api/work-logs", wrap(&Impl::createWorkLog));
    http.Post("/api/work-logs/bulk-import", wrap(&Impl::bulkImport));
    http.Patch("/api/work-logs/bulk-by-project", wrap(&Impl::bulkByProject));
    http.Put(R"(/api/work-logs/([^/]+))", wrap(&Impl::updateWorkLog));
    http.Delete(R"(/api/work-logs/([^/]+))", wrap(&Impl::deleteWorkLog));

    http.Get("/api/profiles/me", wrap(&Impl::getProfile));
    http.Patch("/api/profiles/me", wrap(&Impl::patchProfile));
    http.Post("/api/support-tickets", wrap(&Impl::createSupportTicket));
    http.Get("/api/app-updates/latest", wrap(&Impl::latestUpdate));
    http.Get(R"(/api/releases/([^/]+))", wrap(&Impl::releaseFile));
}

std::string Service::Impl::publicBase() const {
    if (!config.publicUrl.empty()) {
        std::string base = config.publicUrl;
        while (!base.empty() && base.back() == '/')
            base.pop_back();
        return base;
    }
    std::string host = config.address;
    if (host == "0.0.0.0")
        host = "127.0.0.1";
    else if (host == "::")
        host = "::1";
    if (host.find(':') != std::string::npos)
        host = "[" + host + "]";
    return "http://" + host + ":" + std::to_string(port);
}

json::CompactResult Service::Impl::compactBody(const httplib::Request& req, std::size_t limit,
                                               const json::CompactOptions& options) const {
    if (req.body.size() > limit)
        throw HttpError{413, "Request body is too large (limit " + std::to_string(limit) + " bytes)"};
    json::CompactResult result;
    std::string error;
    if (!json::compact(req.body, options, result, error))
        throw HttpError{400, "Malformed JSON body: " + error};
    return result;
}

Json Service::Impl::objectBody(const httplib::Request& req, json::CompactResult* raw,
                               const json::CompactOptions& options) const {
    json::CompactResult local;
    json::CompactResult& result = raw ? *raw : local;
    result = compactBody(req, config.maxBodyBytes, options);
    Json body = Json::parse(result.text);
    if (!body.is_object())
        throw HttpError{400, "The request body must be a JSON object"};
    return body;
}

store::User Service::Impl::requireUser(const httplib::Request& req) {
    const std::string header = req.get_header_value("Authorization");
    if (header.size() < 7 || !std::equal(header.begin(), header.begin() + 7, "bearer ",
                                         [](char a, char b) { return std::tolower(a) == b; }))
        throw HttpError{401, "Not signed in"};
    std::string token = header.substr(7);
    while (!token.empty() && token.front() == ' ')
        token.erase(token.begin());
    while (!token.empty() && token.back() == ' ')
        token.pop_back();
    if (token.empty() || token.size() > 512)
        throw HttpError{401, "Not signed in"};
    auto user = db->userForAccessToken(auth::sha256Hex(token), nowMillis());
    if (!user)
        throw HttpError{401, "Session expired; please sign in again"};
    return *user;
}

void Service::Impl::limitAttempt(const std::string& action, const httplib::Request& req,
                                 const std::optional<std::string>& accountKey) {
    auto now = auth::RateLimiter::Clock::now();
    std::int64_t wait = limiter.hit(action + ":address:" + req.remote_addr, config.rateLimitPerAddress, now);
    if (wait == 0 && accountKey)
        wait = limiter.hit(action + ":account:" + *accountKey, config.rateLimitPerAccount, now);
    if (wait > 0)
        throw HttpError{429, "Too many attempts; try again in " + std::to_string(wait) + " seconds", wait};
}

void Service::Impl::maybePurge(store::Millis now) {
    store::Millis last = lastPurge.load();
    if (now - last < 60'000 || !lastPurge.compare_exchange_strong(last, now))
        return;
    db->purgeExpired(now);
}

Json Service::Impl::userJson(const store::User& user) const {
    Json j;
    j["id"] = user.id;
    j["email"] = user.email;
    j["emailVerifiedAt"] = user.emailVerifiedAt ? Json(isoUtc(*user.emailVerifiedAt)) : Json(nullptr);
    j["createdAt"] = isoUtc(user.createdAt);
    return j;
}

Json Service::Impl::issueSession(const store::User& user, store::Millis now) {
    const std::string access = auth::randomToken();
    const std::string refreshToken = auth::randomToken();
    db->createSession(user.id, {auth::sha256Hex(access), now + config.accessTokenTtlSeconds * 1000},
                      {auth::sha256Hex(refreshToken), now + config.refreshTokenTtlSeconds * 1000}, now);
    Json j;
    j["accessToken"] = access;
    j["refreshToken"] = refreshToken;
    j["expiresIn"] = config.accessTokenTtlSeconds;
    j["user"] = userJson(user);
    return j;
}

Service::Service(ServerConfig config, std::ostream& out, std::ostream& err)
    : d(std::make_unique<Impl>(std::move(config), out, err)) {}

Service::~Service() {
    stop();
}

int Service::bind() {
    if (d->config.port == 0) {
        d->port = d->http.bind_to_any_port(d->config.address);
        if (d->port <= 0)
            throw std::runtime_error("cannot listen on " + d->config.address);
    } else {
        if (!d->http.bind_to_port(d->config.address, d->config.port))
            throw std::runtime_error("cannot listen on " + d->config.address + ":" +
                                     std::to_string(d->config.port));
        d->port = d->config.port;
    }
    return d->port;
}

void Service::seedDemo() {
    if (!d->config.seedDemoIfEmpty)
        return;
    seed::DemoSeed result = seed::seedDemoIfEmpty(*d->db, d->hasher, d->config, nowMillis());
    if (result.created) {
        d->out << "demo account: " << result.email << " password: " << result.password << " ("
               << result.passwordSource << ")" << std::endl;
    } else {
        d->out << "demo seed skipped: the database already has accounts" << std::endl;
    }
}

bool Service::listen() {
    d->out << "tarven-server listening on " << baseUrl() << std::endl;
    return d->http.listen_after_bind();
}

void Service::stop() {
    if (d->http.is_running())
        d->http.stop();
}

void Service::waitUntilReady() {
    while (!d->http.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::string Service::baseUrl() const {
    std::string host = d->config.address;
    if (host.find(':') != std::string::npos)
        host = "[" + host + "]";
    return "http://" + host + ":" + std::to_string(d->port);
}

const ServerConfig& Service::config() const {
    return d->config;
}

store::Store& Service::store() {
    return *d->db;
}

} // namespace tarven::server
