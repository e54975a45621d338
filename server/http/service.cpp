/*
 * Wires the library server into the service and adds the helpers that the request handlers share.
 * The Impl constructor opens the store, the password hasher and the mail outbox, then sets up the
 * FrontDoor server: body limits, a pre-routing check (admit), JSON error bodies and the route
 * table. route() records each pattern with its methods so that admit can answer 404, 405, 411 and
 * 413 before any body is read. wrap() turns exceptions thrown by handlers into JSON errors with
 * Retry-After where it applies. Service is used in the order construct, bind, optionally seedDemo,
 * then listen; stop also runs from the destructor.
 */
#include "server/http/service_p.h"

#include "server/seed/demoseed.h"
#include "server/store/storefactory.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <ctime>
#include <thread>

namespace tarven::server {

// Wall-clock milliseconds since the Unix epoch; token expiries, rate-limit windows and purge times
// are all measured in this unit.
store::Millis nowMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Formats as UTC with millisecond precision; for example, 1500 gives seconds 1 and remainder 500,
// so "1970-01-01T00:00:01.500Z".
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

// The error body is always {"message": ...}; the replace error handler turns invalid UTF-8 in the
// message into replacement characters instead of throwing while serialising.
void sendError(httplib::Response& res, int status, const std::string& message) {
    Json body;
    body["message"] = message;
    sendJson(res, status, body.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// A missing key and a non-string value both get the same 400, which names the key.
std::string requireText(const Json& body, const char* key) {
    auto it = body.find(key);
    if (it == body.end() || !it->is_string())
        throw HttpError{400, std::string("\"") + key + "\" must be a text"};
    return it->get<std::string>();
}

// Splices "id" in as the first member of an already serialised object; body must start with '{'.
// For example, id a with {"x":1} gives {"id":"a","x":1}, while "{}" (size 2) gives {"id":"a"}.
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

namespace {

// Copies the configured caps and timeouts into the FrontDoor limits, converting seconds to
// milliseconds; idle timeout, head size and keep-alive count keep their defaults. Trusted proxies
// are exempt from the per-address cap because many clients arrive through one proxy address.
ConnectionLimits connectionLimits(const ServerConfig& config) {
    ConnectionLimits limits;
    limits.workers = config.threads;
    limits.queueLength = static_cast<std::size_t>(config.queueLength);
    limits.maxConnections = config.maxConnections;
    limits.maxConnectionsPerAddress = config.maxConnectionsPerAddress;
    limits.headTimeout = std::chrono::seconds(config.headerTimeoutSeconds);
    limits.bodyTimeout = std::chrono::seconds(config.bodyTimeoutSeconds);
    limits.exemptAddresses = config.trustedProxies;
    return limits;
}

} // namespace

// The hasher gets hardware_concurrency clamped to between 1 and 4 threads: a result of 0 becomes
// 1, and 8 becomes 4. Members are initialised in declaration order, so db and the others are built
// after config has been moved in.
Service::Impl::Impl(ServerConfig cfg, std::ostream& o, std::ostream& e)
    : config(std::move(cfg)), out(o), err(e), db(store::openStore(config)),
      hasher(config.passwordHashOps, config.passwordHashMemoryKiB,
             std::max(1u, std::min(4u, std::thread::hardware_concurrency()))),
      outbox(std::make_unique<mail::Outbox>(config.outbox, config.mailFrom, out)),
      http(connectionLimits(config)) {
    // Created up front so that releaseFile finds the directory; this throws if it cannot be
    // created.
    std::filesystem::create_directories(config.releases);
    // The library cap must allow the larger import limit; admit then applies the smaller per-route
    // limit from Content-Length.
    http.set_payload_max_length(std::max(config.maxBodyBytes, config.maxImportBodyBytes));
    http.set_keep_alive_max_count(1000);
    // admit runs before routing; Unhandled lets the request go on to its route, and Handled sends
    // the refusal already written into res.
    http.set_pre_routing_handler(
        [this](const httplib::Request& req, httplib::Response& res) { return admit(req, res); });
    // A client that waits for "100 Continue" before sending its body learns of a refusal first.
    http.set_expect_100_continue_handler([this](const httplib::Request& req, httplib::Response& res) {
        // When admit refuses, its status (for example 413) is sent in place of 100, so the client
        // never uploads the body.
        return admit(req, res) == httplib::Server::HandlerResponse::Handled ? res.status : 100;
    });
    http.set_default_headers({{"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}});
    http.set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
            // Answers already built by sendError keep their body; only bare library errors get a
            // JSON message here.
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
            case 405:
                sendError(res, 405, "Method not allowed");
                break;
            case 414:
                sendError(res, 414, "Request address is too long");
                break;
            default:
                sendError(res, res.status, "Request failed");
            }
            return httplib::Server::HandlerResponse::Handled;
        }));
    // The last resort for exceptions that escape a handler; one that is not a std::exception is
    // logged as "unknown exception".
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
    // Runs last, after every handler hook is installed, because route() registers the handlers
    // with http.
    installRoutes();
}

// Adapts a member handler to the library's handler type. The specific catches come before
// std::exception so they match first: HttpError keeps its own status, an unavailable store or mail
// service gets 503 with Retry-After 30, and a busy store gets 503 with Retry-After 1.
httplib::Server::Handler Service::Impl::wrap(Method method) {
    return [this, method](const httplib::Request& req, httplib::Response& res) {
        try {
            (this->*method)(req, res);
        } catch (const HttpError& e) {
            sendError(res, e.status, e.message);
            // Retry-After is sent only when the error sets a positive value, as the 429 errors
            // from limitAttempt do.
            if (e.retryAfter > 0)
                res.set_header("Retry-After", std::to_string(e.retryAfter));
            if (e.status == 401)
                res.set_header("WWW-Authenticate", "Bearer");
        } catch (const store::StoreBusy& e) {
            logLine("busy: " + req.method + ' ' + req.path + ": " + e.what());
            sendError(res, 503, "The service is busy; please try again");
            res.set_header("Retry-After", "1");
        } catch (const store::StoreUnavailable& e) {
            logLine("unavailable: " + req.method + ' ' + req.path + ": " + e.what());
            sendError(res, 503, "The service cannot store data at the moment; please try again later");
            res.set_header("Retry-After", "30");
        } catch (const mail::MailUnavailable& e) {
            logLine("unavailable: " + req.method + ' ' + req.path + ": " + e.what());
            sendError(res, 503, "The service cannot send mail at the moment; please try again later");
            res.set_header("Retry-After", "30");
        } catch (const std::exception& e) {
            logLine("error: " + req.method + ' ' + req.path + ": " + e.what());
            sendError(res, 500, "Internal server error");
        }
    };
}

// Worker threads log concurrently; the mutex keeps lines whole, and the flush makes each line
// visible at once.
void Service::Impl::logLine(const std::string& line) {
    std::lock_guard lock(logMutex);
    err << line << '\n' << std::flush;
}

// Keeps one Route per pattern text and collects its methods, so "/api/work-logs" ends up with
// {GET, POST} for admit's 405 and Allow header. The bulk flag is taken from the first registration
// of a pattern.
void Service::Impl::route(const std::string& method, const std::string& pattern, Method handler, bool bulk) {
    auto entry =
        std::find_if(routes.begin(), routes.end(), [&](const Route& r) { return r.text == pattern; });
    if (entry == routes.end()) {
        routes.push_back(Route{pattern, std::regex(pattern), {}, bulk});
        entry = routes.end() - 1;
    }
    entry->methods.push_back(method);
    httplib::Server::Handler h = wrap(handler);
    if (method == "GET")
        http.Get(pattern, h);
    else if (method == "POST")
        http.Post(pattern, h);
    else if (method == "PUT")
        http.Put(pattern, h);
    else if (method == "PATCH")
        http.Patch(pattern, h);
    else if (method == "DELETE")
        http.Delete(pattern, h);
}

// Patterns with one capture group pass the id or file name to the handler as req.matches[1].
void Service::Impl::installRoutes() {
    route("POST", "/api/auth/login", &Impl::login);
    route("POST", "/api/auth/register", &Impl::registerAccount);
    route("POST", "/api/auth/refresh", &Impl::refresh);
    route("POST", "/api/auth/logout", &Impl::logout);
    route("GET", "/api/auth/me", &Impl::me);
    route("POST", "/api/auth/resend-verification", &Impl::resendVerification);
    route("POST", "/api/auth/request-password-reset", &Impl::requestPasswordReset);
    route("POST", "/api/auth/confirm-password-reset", &Impl::confirmPasswordReset);
    route("GET", "/api/auth/verify-email", &Impl::verifyEmail);

    route("GET", "/api/work-logs", &Impl::listWorkLogs);
    route("POST", "/api/work-logs", &Impl::createWorkLog);
    // bulk lets a signed-in user send up to maxImportBodyBytes.
    route("POST", "/api/work-logs/bulk-import", &Impl::bulkImport, true);
    route("PATCH", "/api/work-logs/bulk-by-project", &Impl::bulkByProject);
    route("PUT", R"(/api/work-logs/([^/]+))", &Impl::updateWorkLog);
    route("DELETE", R"(/api/work-logs/([^/]+))", &Impl::deleteWorkLog);

    route("GET", "/api/profiles/me", &Impl::getProfile);
    route("PATCH", "/api/profiles/me", &Impl::patchProfile);
    route("POST", "/api/support-tickets", &Impl::createSupportTicket);
    route("GET", "/api/app-updates/latest", &Impl::latestUpdate);
    route("GET", R"(/api/releases/([^/]+))", &Impl::releaseFile);
}

// Decides from the head alone whether a request may go on to its handler. A refusal to a request
// that declared a body also closes the connection after the answer, so the unread body is drained
// instead of being left on the connection.
httplib::Server::HandlerResponse Service::Impl::admit(const httplib::Request& req, httplib::Response& res) {
    using Outcome = httplib::Server::HandlerResponse;
    const bool declaresBody =
        req.has_header("Transfer-Encoding") ||
        (req.has_header("Content-Length") && req.get_header_value("Content-Length") != "0");
    auto refuse = [&](int status, const std::string& message) {
        sendError(res, status, message);
        if (declaresBody)
            FrontDoor::closeAfterAnswer();
        return Outcome::Handled;
    };
    try {
        // A path matches at most the one route; the fixed paths are tried before the patterns.
        const Route* known = nullptr;
        const Route* pattern = nullptr;
        for (const Route& r : routes) {
            if (std::regex_match(req.path, r.pattern)) {
                if (r.pattern.mark_count() == 0) {
                    known = &r;
                    break;
                }
                if (!pattern)
                    pattern = &r;
            }
        }
        if (!known)
            known = pattern;
        // A known path with a method it does not answer: 405, naming the ones it does.
        auto answers = [&](const std::string& method) {
            return std::find(known->methods.begin(), known->methods.end(), method) != known->methods.end();
        };
        // HEAD is allowed wherever GET is.
        if (known && !answers(req.method) && !(req.method == "HEAD" && answers("GET"))) {
            std::string allow;
            for (const std::string& m : known->methods)
                allow += (allow.empty() ? "" : ", ") + m;
            res.set_header("Allow", allow);
            return refuse(405, "Method not allowed");
        }
        if (!known)
            return refuse(404, "Not found");
        // Only Content-Length bodies are accepted, because their size can be checked here before
        // reading.
        if (req.has_header("Transfer-Encoding"))
            return refuse(411, "A request body needs a Content-Length");
        std::size_t length = 0;
        if (req.has_header("Content-Length")) {
            const std::string text = req.get_header_value("Content-Length");
            // The value must be all digits and fit in size_t: "12a", "-1", " 12" and an
            // overflowing number all end with a 400.
            auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), length);
            if (ec != std::errc() || ptr != text.data() + text.size() || text.empty())
                return refuse(400, "Bad request");
        }
        std::size_t limit = config.maxBodyBytes;
        // For example, a bulk import whose length lies between maxBodyBytes and maxImportBodyBytes
        // must carry a valid bearer token. Without one, requireUser throws a 401 that is caught
        // below; a body over both limits still gets 413.
        if (known->bulk && length > limit) {
            // The large limit only for a signed-in user, checked before a byte of the body is read.
            requireUser(req);
            limit = config.maxImportBodyBytes;
        }
        if (length > limit)
            return refuse(413, "Request body is too large (limit " + std::to_string(limit) + " bytes)");
        return Outcome::Unhandled;
    } catch (const HttpError& e) {
        // A 401 from requireUser carries the Bearer challenge, as it does in wrap.
        if (e.status == 401)
            res.set_header("WWW-Authenticate", "Bearer");
        return refuse(e.status, e.message);
    } catch (const std::exception& e) {
        logLine("unavailable: " + req.method + ' ' + req.path + ": " + e.what());
        res.set_header("Retry-After", "1");
        return refuse(503, "The service is busy; please try again");
    }
}

// X-Real-IP is believed only when the direct peer is a configured trusted proxy; an empty value,
// or one over 64 characters, falls back to the peer address.
std::string Service::Impl::clientAddress(const httplib::Request& req) const {
    if (std::find(config.trustedProxies.begin(), config.trustedProxies.end(), req.remote_addr) !=
        config.trustedProxies.end()) {
        std::string real = req.get_header_value("X-Real-IP");
        if (!real.empty() && real.size() <= 64)
            return real;
    }
    return req.remote_addr;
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
    // The size is checked again here because some callers pass a limit other than the one admit
    // applied.
    if (req.body.size() > limit)
        throw HttpError{413, "Request body is too large (limit " + std::to_string(limit) + " bytes)"};
    json::CompactResult result;
    std::string error;
    // The reason stays in the log: parse errors quote the body, which may hold a password.
    if (!json::compact(req.body, options, result, error))
        throw HttpError{400, "Malformed JSON body"};
    return result;
}

// raw, when given, receives the compacted form as well; the limit here is always maxBodyBytes.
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
    // The scheme is matched case-insensitively by lowering each header character and comparing it
    // with the lowercase literal, so "Bearer x" and "BEARER x" both pass.
    if (header.size() < 7 || !std::equal(header.begin(), header.begin() + 7, "bearer ",
                                         [](char a, char b) { return std::tolower(a) == b; }))
        throw HttpError{401, "Not signed in"};
    std::string token = header.substr(7);
    while (!token.empty() && token.front() == ' ')
        token.erase(token.begin());
    while (!token.empty() && token.back() == ' ')
        token.pop_back();
    // Tokens over 512 characters are refused before hashing; the store is searched by the SHA-256
    // hex digest, never by the raw token.
    if (token.empty() || token.size() > 512)
        throw HttpError{401, "Not signed in"};
    auto user = db->userForAccessToken(auth::sha256Hex(token), nowMillis());
    if (!user)
        throw HttpError{401, "Session expired; please sign in again"};
    return *user;
}

// The address counter is checked first; the account counter is counted only when that passes, and
// backoff applies only to the account counter. A refusal becomes a 429, whose retryAfter wrap
// sends as Retry-After.
void Service::Impl::limitAttempt(const std::string& action, const httplib::Request& req,
                                 const std::optional<std::string>& accountKey, bool backoff) {
    const std::string address = clientAddress(req);
    const store::Millis window = config.rateLimitWindowSeconds * 1000;
    const store::Millis now = nowMillis();
    store::AttemptResult result =
        db->countAttempt(action + ":address:" + address, config.rateLimitPerAddress, window, false, now);
    // An account's counter is kept per client address, so nobody can lock its owner out from elsewhere.
    if (result.allowed && accountKey)
        result = db->countAttempt(action + ":account:" + *accountKey + ":" + address,
                                  config.rateLimitPerAccount, window, backoff, now);
    if (!result.allowed)
        throw HttpError{
            429, "Too many attempts; try again in " + std::to_string(result.retryAfterSeconds) + " seconds",
            result.retryAfterSeconds};
}

// The same counting as limitAttempt for one key, returning the verdict instead of throwing.
bool Service::Impl::withinLimit(const std::string& key, int limit) {
    return db->countAttempt(key, limit, config.rateLimitWindowSeconds * 1000, false, nowMillis()).allowed;
}

// Purges at most once per 60 seconds: when several threads see the same last value, only the one
// whose compare_exchange succeeds runs purgeExpired.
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
    // An unverified address is sent as null rather than omitted.
    j["emailVerifiedAt"] = user.emailVerifiedAt ? Json(isoUtc(*user.emailVerifiedAt)) : Json(nullptr);
    j["createdAt"] = isoUtc(user.createdAt);
    return j;
}

Json Service::Impl::sessionJson(const store::User& user, const std::string& access,
                                const std::string& refresh) const {
    Json j;
    j["accessToken"] = access;
    j["refreshToken"] = refresh;
    j["expiresIn"] = config.accessTokenTtlSeconds;
    j["user"] = userJson(user);
    return j;
}

// Only the hashes of the two tokens reach the store, with expiries converted from seconds to
// milliseconds; the raw tokens exist only in this answer.
Json Service::Impl::issueSession(const store::User& user, store::Millis now) {
    const std::string access = auth::randomToken();
    const std::string refreshToken = auth::randomToken();
    db->createSession(user.id, {auth::sha256Hex(access), now + config.accessTokenTtlSeconds * 1000},
                      {auth::sha256Hex(refreshToken), now + config.refreshTokenTtlSeconds * 1000}, now);
    return sessionJson(user, access, refreshToken);
}

Service::Service(ServerConfig config, std::ostream& out, std::ostream& err)
    : d(std::make_unique<Impl>(std::move(config), out, err)) {}

Service::~Service() {
    stop();
}

// With port 0 the system picks a free port, which is recorded in d->port for baseUrl and
// publicBase. widenBacklog needs the socket already bound, so it comes last.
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
    d->http.widenBacklog(1024);
    return d->port;
}

void Service::seedDemo() {
    if (!d->config.seedDemoIfEmpty)
        return;
    seed::DemoSeed result = seed::seedDemoIfEmpty(*d->db, d->hasher, d->config, nowMillis());
    // The demo password is printed to out together with where it came from.
    if (result.created) {
        d->out << "demo account: " << result.email << " password: " << result.password << " ("
               << result.passwordSource << ")" << std::endl;
    } else {
        d->out << "demo seed skipped: the database already has accounts" << std::endl;
    }
}

bool Service::listen() {
    d->out << "tarven-server listening on " << baseUrl() << std::endl;
    // Blocks serving requests until stop() is called.
    return d->http.listen_after_bind();
}

void Service::stop() {
    if (d->http.is_running())
        d->http.stop();
}

// Polls once every millisecond, for callers that run listen() on another thread and must wait
// until it accepts requests.
void Service::waitUntilReady() {
    while (!d->http.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Unlike publicBase, this keeps a wildcard address as it is and ignores the public URL.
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
