#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarven::server::store {

// Times are milliseconds since the Unix epoch (UTC).
using Millis = std::int64_t;

// The store could not finish in time because another writer held it; the request may be retried.
class StoreBusy : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Any other failure of the store.
class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The store cannot write at the moment (disk full, read-only, database down); nothing was changed and
// the request may be retried later.
class StoreUnavailable : public StoreError {
public:
    using StoreError::StoreError;
};

struct User {
    std::string id;
    std::string email;
    std::string passwordHash;
    std::optional<Millis> emailVerifiedAt;
    Millis createdAt = 0;
};

// A token as kept at rest: its SHA-256 and when it stops being accepted.
struct TokenHash {
    std::string hash;
    Millis expiresAt = 0;
};

struct RotateResult {
    // Replayed: the token was exchanged moments ago (within the grace); `sealedSuccessor` is what was
    // stored with that exchange, so the caller can hand out the same pair again.
    enum class Status { Rotated, Replayed, Unknown, Expired, Revoked, Reused };
    Status status = Status::Unknown;
    std::optional<User> user; // set when Rotated or Replayed
    std::string sealedSuccessor;
};

// A new account with its first verification token and its first session, stored together.
struct NewAccount {
    std::string email;
    std::string emailKey;
    std::string passwordHash;
    TokenHash verification;
    TokenHash access;
    TokenHash refresh;
};

struct AttemptResult {
    bool allowed = true;
    std::int64_t retryAfterSeconds = 0; // when refused
};

struct WorkLog {
    std::string id;
    std::string body; // the compact JSON text of the log without "id"
};

// One page of a user's work logs in creation order; `next` continues after the last one.
struct WorkLogPage {
    std::vector<WorkLog> logs;
    std::int64_t next = 0;
};

struct NewWorkLog {
    std::string id;
    std::string projectName;
    std::string body;
};

struct Profile {
    std::string id;
    std::string body; // compact JSON object text without "id"
};

struct SupportTicket {
    std::string id;
    std::string userId;
    std::string name;
    std::optional<std::string> email;
    std::string message;
    Millis createdAt = 0;
};

enum class EmailTokenPurpose { Verification, PasswordReset };

// What the service keeps. Every method is safe to call from many threads at once; each write is one
// transaction. Failures raise StoreBusy or StoreError.
class Store {
public:
    virtual ~Store() = default;

    // Accounts. `emailKey` is the address in the form used for uniqueness (lower case).
    virtual std::int64_t userCount() = 0;
    // Returns nullopt when an account with the same emailKey exists.
    virtual std::optional<User> createUser(const std::string& email, const std::string& emailKey,
                                           const std::string& passwordHash, Millis now) = 0;
    // Creates the account, its verification token and its first session in one transaction; nullopt
    // (and nothing stored) when an account with the same emailKey exists.
    virtual std::optional<User> createAccount(const NewAccount& account, Millis now) = 0;
    virtual std::optional<User> findUserByEmailKey(const std::string& emailKey) = 0;
    virtual std::optional<User> findUserById(const std::string& userId) = 0;
    virtual void setPasswordHash(const std::string& userId, const std::string& passwordHash) = 0;
    virtual void markVerified(const std::string& userId, Millis now) = 0;

    // Sessions: one refresh-token family each. Returns the session id.
    virtual std::string createSession(const std::string& userId, const TokenHash& access,
                                      const TokenHash& refresh, Millis now) = 0;
    // The account of a live access token (not expired, session not revoked).
    virtual std::optional<User> userForAccessToken(const std::string& accessHash, Millis now) = 0;
    // Exchanges a refresh token for a new pair in the same session and keeps `sealedSuccessor` with the
    // exchanged token. The same token presented again within `reuseGrace` of its exchange gets that
    // sealed successor back (Replayed) and stores nothing; later, it revokes the whole session (Reused).
    virtual RotateResult rotateRefreshToken(const std::string& refreshHash, const TokenHash& access,
                                            const TokenHash& refresh, const std::string& sealedSuccessor,
                                            Millis now, Millis reuseGrace) = 0;
    // Live refresh tokens of the session that holds this token (unused, unexpired, session not revoked).
    virtual std::int64_t liveRefreshTokens(const std::string& refreshHash, Millis now) = 0;
    // Revokes the session of a refresh token; false when the token is unknown.
    virtual bool revokeSessionOfRefreshToken(const std::string& refreshHash, Millis now) = 0;
    virtual void revokeAllSessions(const std::string& userId, Millis now) = 0;
    // Removes expired tokens and sessions that can no longer be renewed.
    virtual void purgeExpired(Millis now) = 0;

    // One-time e-mail tokens. A new password-reset token replaces the account's earlier unused ones.
    virtual void createEmailToken(const std::string& userId, EmailTokenPurpose purpose,
                                  const TokenHash& token, Millis now) = 0;
    // The account of an unused, unexpired token, without using it up.
    virtual std::optional<std::string> peekEmailToken(EmailTokenPurpose purpose, const std::string& tokenHash,
                                                      Millis now) = 0;
    // Uses up a verification token and marks the account verified; returns the account id.
    virtual std::optional<std::string> consumeVerificationToken(const std::string& tokenHash, Millis now) = 0;
    // Uses up a reset token, sets the new password hash, marks the address verified (the mail reached
    // its owner), and revokes every session of the account; returns the account id.
    virtual std::optional<std::string> consumeResetToken(const std::string& tokenHash,
                                                         const std::string& newPasswordHash, Millis now) = 0;

    // Attempt counters shared by every server process on this store: counts one attempt of `key` in a
    // fixed window; an attempt over `limit` is refused and not counted. With `backoff`, reaching the
    // limit locks the key for a window, doubled at each lock that follows within a day (at most a day).
    virtual AttemptResult countAttempt(const std::string& key, int limit, Millis window, bool backoff,
                                       Millis now) = 0;
    virtual void clearAttempts(const std::string& key) = 0;

    // Work logs, in creation order, a page at a time: up to `limit` logs after cursor `after` (0: from
    // the start).
    virtual WorkLogPage listWorkLogs(const std::string& userId, std::int64_t after, std::size_t limit) = 0;
    // All of them (tests and tools; the service streams pages).
    std::vector<WorkLog> listWorkLogs(const std::string& userId) {
        std::vector<WorkLog> all;
        std::int64_t after = 0;
        for (;;) {
            WorkLogPage page = listWorkLogs(userId, after, 1000);
            for (auto& log : page.logs)
                all.push_back(std::move(log));
            if (page.logs.size() < 1000)
                return all;
            after = page.next;
        }
    }
    virtual void createWorkLog(const std::string& userId, const NewWorkLog& log, Millis now) = 0;
    virtual void createWorkLogs(const std::string& userId, const std::vector<NewWorkLog>& logs,
                                Millis now) = 0;
    // Replaces a log's body; false when the user has no log with this id.
    virtual bool replaceWorkLog(const std::string& userId, const NewWorkLog& log, Millis now) = 0;
    virtual bool deleteWorkLog(const std::string& userId, const std::string& logId) = 0;
    // Rewrites the body of every log of one project with `rewrite`; returns how many were changed.
    virtual std::int64_t rewriteProjectLogs(const std::string& userId, const std::string& projectName,
                                            const std::function<std::string(const std::string&)>& rewrite,
                                            Millis now) = 0;

    // The profile record. `merge` receives the stored body (or nullopt) and returns the new one; it runs
    // inside the write transaction, so concurrent changes do not lose each other's keys.
    virtual std::optional<Profile> getProfile(const std::string& userId) = 0;
    virtual Profile updateProfile(const std::string& userId,
                                  const std::function<std::string(const std::optional<std::string>&)>& merge,
                                  Millis now) = 0;

    virtual void createSupportTicket(const SupportTicket& ticket) = 0;
    virtual std::int64_t supportTicketCount(const std::string& userId) = 0;
};

} // namespace tarven::server::store
