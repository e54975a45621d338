#pragma once

#include "server/auth/crypto.h"
#include "server/http/frontdoor.h"
#include "server/http/service.h"
#include "server/json/rawjson.h"
#include "server/mail/outbox.h"
#include "server/store/store.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace tarven::server {

using Json = nlohmann::ordered_json;

// A refusal that becomes the JSON answer {"message": ...} with this status.
struct HttpError {
    int status;
    std::string message;
    std::int64_t retryAfter = 0; // seconds, for 429 and 503
};

store::Millis nowMillis();
// 2026-03-05T08:07:09.123Z
std::string isoUtc(store::Millis millis);

struct Service::Impl {
    Impl(ServerConfig cfg, std::ostream& out, std::ostream& err);

    ServerConfig config;
    std::ostream& out;
    std::ostream& err;
    std::unique_ptr<store::Store> db;
    auth::PasswordHasher hasher;
    std::unique_ptr<mail::Outbox> outbox;
    FrontDoor http;
    int port = 0;
    std::atomic<store::Millis> lastPurge{0};
    std::mutex logMutex;

    // One whole line on `err`, never interleaved with another thread's line.
    void logLine(const std::string& line);

    using Method = void (Impl::*)(const httplib::Request&, httplib::Response&);
    httplib::Server::Handler wrap(Method method);
    void installRoutes();
    // A path the service knows, with the methods it answers; `bulk` routes take the larger body limit.
    struct Route {
        std::string text;
        std::regex pattern;
        std::vector<std::string> methods;
        bool bulk = false;
    };
    std::vector<Route> routes;
    void route(const std::string& method, const std::string& pattern, Method handler, bool bulk = false);
    // Runs once a request head has arrived, before any body is read: unknown paths (404), wrong
    // methods (405), bodies without a length (411) or over the route's limit (413), and the larger
    // import limit only for a signed-in user. A refusal closes the connection without reading the body.
    httplib::Server::HandlerResponse admit(const httplib::Request& req, httplib::Response& res);
    // The client's address: the peer, or the X-Real-IP it names when the peer is a trusted proxy.
    std::string clientAddress(const httplib::Request& req) const;
    std::string publicBase() const;

    // Request helpers.
    // Compacts the body (keeping number spellings), enforcing `limit`; 413 above it, 400 when it is
    // not JSON.
    json::CompactResult compactBody(const httplib::Request& req, std::size_t limit,
                                    const json::CompactOptions& options) const;
    // The body as a JSON object; 400 when it is not one.
    Json objectBody(const httplib::Request& req, json::CompactResult* raw = nullptr,
                    const json::CompactOptions& options = {}) const;
    // The signed-in account of the bearer token; 401 otherwise.
    store::User requireUser(const httplib::Request& req);
    // Counts an attempt of `action` for the client address and, when given, for the account key
    // together with that address; 429 when either is over its limit. Counted before the work it guards.
    void limitAttempt(const std::string& action, const httplib::Request& req,
                      const std::optional<std::string>& accountKey, bool backoff = false);
    // Counts one use of `key`; false (no error) when it is over `limit` in the window.
    bool withinLimit(const std::string& key, int limit);
    void maybePurge(store::Millis now);

    Json userJson(const store::User& user) const;
    Json issueSession(const store::User& user, store::Millis now);
    Json sessionJson(const store::User& user, const std::string& access, const std::string& refresh) const;
    mail::Message verificationMail(const std::string& email, const std::string& token) const;
    mail::Message resetMail(const std::string& email, const std::string& token) const;

    // Routes (authroutes.cpp).
    void login(const httplib::Request&, httplib::Response&);
    void registerAccount(const httplib::Request&, httplib::Response&);
    void refresh(const httplib::Request&, httplib::Response&);
    void logout(const httplib::Request&, httplib::Response&);
    void me(const httplib::Request&, httplib::Response&);
    void resendVerification(const httplib::Request&, httplib::Response&);
    void requestPasswordReset(const httplib::Request&, httplib::Response&);
    void confirmPasswordReset(const httplib::Request&, httplib::Response&);
    void verifyEmail(const httplib::Request&, httplib::Response&);

    // Routes (dataroutes.cpp).
    void listWorkLogs(const httplib::Request&, httplib::Response&);
    void createWorkLog(const httplib::Request&, httplib::Response&);
    void updateWorkLog(const httplib::Request&, httplib::Response&);
    void deleteWorkLog(const httplib::Request&, httplib::Response&);
    void bulkImport(const httplib::Request&, httplib::Response&);
    void bulkByProject(const httplib::Request&, httplib::Response&);
    void getProfile(const httplib::Request&, httplib::Response&);
    void patchProfile(const httplib::Request&, httplib::Response&);
    void createSupportTicket(const httplib::Request&, httplib::Response&);
    void latestUpdate(const httplib::Request&, httplib::Response&);
    void releaseFile(const httplib::Request&, httplib::Response&); // releasefiles.cpp
};

void sendJson(httplib::Response& res, int status, const std::string& text);
void sendError(httplib::Response& res, int status, const std::string& message);
// A text member of a JSON object, or 400 naming it.
std::string requireText(const Json& body, const char* key);
// "{"id":"<id>",...body}" for a stored compact object text.
std::string withId(const std::string& id, const std::string& body);

} // namespace tarven::server
