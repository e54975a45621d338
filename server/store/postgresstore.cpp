/*
 * Implements the store on PostgreSQL through libpq. A small pool of Connection objects is handed
 * out as Lease values by acquire() and given back by release(); transaction() wraps a lease in
 * BEGIN and COMMIT and rolls back on any exception. Each public method either runs one statement
 * on a lease or runs several statements inside transaction(), taking row locks where concurrent
 * requests must take turns. failWith maps errors by SQLSTATE into StoreBusy, StoreUnavailable or
 * StoreError. The constructor runs migrate(), which brings the schema up to the number of steps in
 * migrations under an advisory lock.
 */
#include "server/store/postgresstore.h"

#include "server/auth/crypto.h"
#include "server/store/attempts.h"

#include <libpq-fe.h>

#include <chrono>
#include <cstdlib>
#include <utility>

namespace tarven::server::store {

namespace {

// Schema steps; the database's version is the number of steps applied.
const char* const migrations[] = {
    R"sql(
CREATE TABLE users (
    id                TEXT PRIMARY KEY,
    email             TEXT NOT NULL,
    email_key         TEXT NOT NULL UNIQUE,
    password_hash     TEXT NOT NULL,
    email_verified_at BIGINT,
    created_at        BIGINT NOT NULL
);
CREATE TABLE sessions (
    id         TEXT PRIMARY KEY,
    user_id    TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    created_at BIGINT NOT NULL,
    revoked_at BIGINT
);
CREATE INDEX sessions_user ON sessions(user_id);
CREATE TABLE refresh_tokens (
    token_hash TEXT PRIMARY KEY,
    session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
    expires_at BIGINT NOT NULL,
    used_at    BIGINT,
    successor  TEXT
);
CREATE INDEX refresh_tokens_session ON refresh_tokens(session_id);
CREATE INDEX refresh_tokens_expiry ON refresh_tokens(expires_at);
CREATE TABLE access_tokens (
    token_hash TEXT PRIMARY KEY,
    session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
    user_id    TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    expires_at BIGINT NOT NULL
);
CREATE INDEX access_tokens_session ON access_tokens(session_id);
CREATE INDEX access_tokens_user ON access_tokens(user_id);
CREATE INDEX access_tokens_expiry ON access_tokens(expires_at);
CREATE TABLE email_tokens (
    token_hash TEXT PRIMARY KEY,
    user_id    TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    purpose    TEXT NOT NULL,
    expires_at BIGINT NOT NULL,
    used_at    BIGINT
);
CREATE INDEX email_tokens_user ON email_tokens(user_id, purpose);
CREATE TABLE work_logs (
    seq          BIGSERIAL PRIMARY KEY,
    id           TEXT NOT NULL UNIQUE,
    user_id      TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    project_name TEXT NOT NULL,
    body         TEXT NOT NULL,
    created_at   BIGINT NOT NULL,
    updated_at   BIGINT NOT NULL
);
CREATE INDEX work_logs_user ON work_logs(user_id, seq);
CREATE INDEX work_logs_project ON work_logs(user_id, project_name);
CREATE TABLE profiles (
    user_id    TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
    id         TEXT NOT NULL UNIQUE,
    body       TEXT NOT NULL,
    updated_at BIGINT NOT NULL
);
CREATE TABLE support_tickets (
    id         TEXT PRIMARY KEY,
    user_id    TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    name       TEXT NOT NULL,
    email      TEXT,
    message    TEXT NOT NULL,
    created_at BIGINT NOT NULL
);
CREATE INDEX support_tickets_user ON support_tickets(user_id);
CREATE TABLE rate_limits (
    key          TEXT PRIMARY KEY,
    window_start BIGINT NOT NULL,
    count        BIGINT NOT NULL,
    locked_until BIGINT NOT NULL DEFAULT 0,
    strikes      BIGINT NOT NULL DEFAULT 0,
    expires_at   BIGINT NOT NULL
);
CREATE INDEX rate_limits_expiry ON rate_limits(expires_at);
)sql",
};
// Counts the array entries, so appending a step to migrations raises the version; with the single
// step here it is 1.
constexpr int schemaVersion = static_cast<int>(sizeof migrations / sizeof migrations[0]);

// Any number that identifies this application's schema lock among others on the same server.
constexpr const char* migrationLock = "7261766572";

// Any purpose other than Verification is stored as "password-reset".
const char* purposeText(EmailTokenPurpose purpose) {
    return purpose == EmailTokenPurpose::Verification ? "verification" : "password-reset";
}

// Always throws; the text is carried unchanged into the exception.
[[noreturn]] void failWith(const char* sqlState, const std::string& text) {
    const std::string state = sqlState ? sqlState : "";
    // Serialisation failures and deadlocks: retry. Connection trouble, a full disk, too many
    // connections, a shutting-down server: unavailable for now.
    if (state == "40001" || state == "40P01" || state == "55P03")
        throw StoreBusy(text);
    // An empty state means the server gave no answer, as when libpq returned no result. rfind(x,
    // 0) == 0 tests for the two-character class prefix, for example 08 for connection errors and
    // 53 for insufficient resources.
    if (state.empty() || state.rfind("08", 0) == 0 || state.rfind("53", 0) == 0 ||
        state.rfind("57", 0) == 0 || state.rfind("58", 0) == 0 || state == "25006")
        throw StoreUnavailable(text);
    // Every other code, a unique violation among them, becomes a plain StoreError.
    throw StoreError(text);
}

// A parameter: text or SQL NULL.
using Param = std::optional<std::string>;

// Every parameter goes to libpq as text, so integers are sent in decimal.
Param num(std::int64_t value) {
    return std::to_string(value);
}

// Owns one PGresult and clears it on destruction. A move leaves the source holding null, which
// PQclear ignores, so a moved-from Result destructs harmlessly.
class Result {
public:
    explicit Result(PGresult* r) : m_r(r) {}
    ~Result() { PQclear(m_r); }
    Result(Result&& other) noexcept : m_r(std::exchange(other.m_r, nullptr)) {}
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;

    int rows() const { return PQntuples(m_r); }
    bool empty() const { return rows() == 0; }
    // Uses the reported length rather than the terminator, so the value is copied whole.
    std::string text(int row, int column) const {
        return std::string(PQgetvalue(m_r, row, column),
                           static_cast<std::size_t>(PQgetlength(m_r, row, column)));
    }
    bool isNull(int row, int column) const { return PQgetisnull(m_r, row, column) != 0; }
    // Parses the text result in base 10. A NULL field reads as an empty string and yields 0, so
    // nullable columns go through optionalInt64.
    std::int64_t int64(int row, int column) const {
        return std::strtoll(PQgetvalue(m_r, row, column), nullptr, 10);
    }
    std::optional<std::int64_t> optionalInt64(int row, int column) const {
        return isNull(row, column) ? std::nullopt : std::optional<std::int64_t>(int64(row, column));
    }
    // PQcmdTuples gives the row count of INSERT, UPDATE, DELETE and similar commands as text, and
    // an empty string for others, which reads as 0 here.
    std::int64_t affected() const {
        const char* n = PQcmdTuples(m_r);
        return n && *n ? std::strtoll(n, nullptr, 10) : 0;
    }

private:
    PGresult* m_r;
};

// Column order must match userColumns and the explicit list in userForAccessToken: id, email,
// password_hash, email_verified_at, created_at.
User readUser(const Result& r, int row = 0) {
    User u;
    u.id = r.text(row, 0);
    u.email = r.text(row, 1);
    u.passwordHash = r.text(row, 2);
    u.emailVerifiedAt = r.optionalInt64(row, 3);
    u.createdAt = r.int64(row, 4);
    return u;
}

constexpr const char* userColumns = "id, email, password_hash, email_verified_at, created_at";

} // namespace

// Owns one libpq connection. exec() and script() either return a finished result or throw through
// failWith, so callers never receive a failed result.
class PostgresStore::Connection {
public:
    explicit Connection(const std::string& uri) {
        m_c = PQconnectdb(uri.c_str());
        // A failed connection object is still allocated and must be finished before throwing;
        // PQfinish accepts the null of the out-of-memory case.
        if (!m_c || PQstatus(m_c) != CONNECTION_OK) {
            std::string text = m_c ? PQerrorMessage(m_c) : "out of memory";
            PQfinish(m_c);
            m_c = nullptr;
            // The message names host and database, never the password.
            throw StoreUnavailable("cannot connect to PostgreSQL: " + text);
        }
        // Server notices, such as the one CREATE TABLE IF NOT EXISTS sends when the table already
        // exists, are dropped instead of being printed to stderr.
        PQsetNoticeProcessor(
            m_c, [](void*, const char*) {}, nullptr);
    }
    ~Connection() { PQfinish(m_c); }

    bool healthy() const { return PQstatus(m_c) == CONNECTION_OK; }

    // Sends the statement with positional $n parameters in text format and asks for text results;
    // an empty Param becomes SQL NULL.
    Result exec(const char* sql, const std::vector<Param>& params = {}) {
        std::vector<const char*> values;
        values.reserve(params.size());
        for (const Param& p : params)
            values.push_back(p ? p->c_str() : nullptr);
        std::vector<int> lengths;
        for (const Param& p : params)
            lengths.push_back(p ? static_cast<int>(p->size()) : 0);
        PGresult* r = PQexecParams(m_c, sql, static_cast<int>(params.size()), nullptr, values.data(),
                                   lengths.data(), nullptr, 0);
        ExecStatusType status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            std::string text = r ? PQresultErrorMessage(r) : PQerrorMessage(m_c);
            // The SQLSTATE pointer belongs to the result, so it is copied into a string before
            // PQclear frees it.
            const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
            std::string copy = state ? state : "";
            PQclear(r);
            // A null r, as after running out of memory or losing the connection, carries no state,
            // which failWith treats as unavailable.
            failWith(copy.empty() ? nullptr : copy.c_str(), "PostgreSQL: " + text);
        }
        return Result(r);
    }
    // Several statements without parameters (schema steps).
    void script(const char* sql) {
        // Unlike PQexecParams, PQexec accepts several semicolon-separated statements in one call,
        // which the schema steps need; it takes no parameters.
        PGresult* r = PQexec(m_c, sql);
        ExecStatusType status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            std::string text = r ? PQresultErrorMessage(r) : PQerrorMessage(m_c);
            const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
            std::string copy = state ? state : "";
            PQclear(r);
            failWith(copy.empty() ? nullptr : copy.c_str(), "PostgreSQL: " + text);
        }
        PQclear(r);
    }

private:
    PGconn* m_c = nullptr;
};

// Lends one pooled connection for the lifetime of the object. The destructor hands it back through
// release(); a moved-from Lease holds nothing and returns nothing.
class PostgresStore::Lease {
public:
    Lease(PostgresStore& store, std::unique_ptr<Connection> c) : m_store(store), m_c(std::move(c)) {}
    ~Lease() {
        if (m_c)
            m_store.release(std::move(m_c));
    }
    Lease(Lease&& other) noexcept : m_store(other.m_store), m_c(std::move(other.m_c)) {}
    Connection& operator*() { return *m_c; }
    Connection* operator->() { return m_c.get(); }

private:
    PostgresStore& m_store;
    std::unique_ptr<Connection> m_c;
};

// The pool size is at least one. Migration runs before the constructor returns, so a failure to
// connect or migrate throws from here, and a constructed store has the current schema.
PostgresStore::PostgresStore(const std::string& uri, int poolSize)
    : m_uri(uri), m_poolSize(std::max(1, poolSize)) {
    migrate();
}

PostgresStore::~PostgresStore() = default;

// m_open counts connections that exist or are being opened, whether idle or leased.
PostgresStore::Lease PostgresStore::acquire() {
    std::unique_lock lock(m_mutex);
    // Waits for a free connection rather than opening more than the pool size; bounded, so a stuck
    // database shows as "busy" instead of piling up requests.
    if (!m_released.wait_for(lock, std::chrono::seconds(10),
                             [this] { return !m_idle.empty() || m_open < m_poolSize; }))
        throw StoreBusy("no free database connection");
    // An idle connection is reused before a new one is opened; the most recently returned one is
    // taken first.
    if (!m_idle.empty()) {
        auto c = std::move(m_idle.back());
        m_idle.pop_back();
        return Lease(*this, std::move(c));
    }
    // The slot is reserved under the lock before connecting, so threads connecting at the same
    // time cannot together exceed m_poolSize; the slow connect then runs unlocked.
    ++m_open;
    lock.unlock();
    try {
        return Lease(*this, std::make_unique<Connection>(m_uri));
    } catch (...) {
        // A failed connect gives its slot back and wakes one waiter, which may then try to open a
        // connection itself.
        lock.lock();
        --m_open;
        m_released.notify_one();
        throw;
    }
}

// Called from Lease's destructor. Every return wakes one thread waiting in acquire(), whether the
// connection is kept or dropped.
void PostgresStore::release(std::unique_ptr<Connection> c) {
    std::lock_guard lock(m_mutex);
    // Health is libpq's last known status; a connection that dropped during the request reports
    // bad and is not kept.
    if (c->healthy())
        m_idle.push_back(std::move(c));
    else
        --m_open; // a broken connection is dropped; the next request opens a new one
    m_released.notify_one();
}

// Runs body on one leased connection between BEGIN and COMMIT; every statement that body runs on
// that Connection belongs to the transaction.
void PostgresStore::transaction(const std::function<void(Connection&)>& body) {
    Lease c = acquire();
    c->exec("BEGIN");
    try {
        body(*c);
        c->exec("COMMIT");
    } catch (...) {
        // A failed ROLLBACK, for example on a lost connection, is swallowed so that the body's
        // exception is the one that propagates; the Lease destructor then drops the broken
        // connection.
        try {
            c->exec("ROLLBACK");
        } catch (...) {
        }
        throw;
    }
}

// The lock, the table creation, the steps and the version row all share one transaction, so a
// failing step leaves both schema and version unchanged.
void PostgresStore::migrate() {
    transaction([](Connection& c) {
        // Two processes starting together: one migrates, the other waits and then finds it done.
        c.exec("SELECT pg_advisory_xact_lock($1::bigint)", {std::string(migrationLock)});
        c.exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
        Result r = c.exec("SELECT version FROM schema_version");
        // Example: a fresh database has an empty table, so version 0; with one step, migrations[0]
        // runs and 1 is inserted. A database already at 1 runs no step and writes nothing.
        int version = r.empty() ? 0 : static_cast<int>(r.int64(0, 0));
        if (version > schemaVersion)
            throw StoreError("the database was written by a newer server (schema " + std::to_string(version) +
                             ")");
        for (int step = version; step < schemaVersion; ++step)
            c.script(migrations[step]);
        // The table holds at most one row: it is inserted on the first migration and updated on
        // later ones.
        if (r.empty())
            c.exec("INSERT INTO schema_version (version) VALUES ($1)", {num(schemaVersion)});
        else if (version != schemaVersion)
            c.exec("UPDATE schema_version SET version = $1", {num(schemaVersion)});
    });
}

// ---- accounts ----

std::int64_t PostgresStore::userCount() {
    Lease c = acquire();
    // COUNT(*) always returns exactly one row, so row 0 exists.
    return c->exec("SELECT COUNT(*) FROM users").int64(0, 0);
}

// The unique email_key decides duplicates: on conflict nothing is inserted, affected() is 0, and
// the caller gets nullopt instead of an exception.
std::optional<User> PostgresStore::createUser(const std::string& email, const std::string& emailKey,
                                              const std::string& passwordHash, Millis now) {
    std::optional<User> created;
    transaction([&](Connection& c) {
        User u{auth::newUuid(), email, passwordHash, std::nullopt, now};
        Result r = c.exec("INSERT INTO users (id, email, email_key, password_hash, created_at) "
                          "VALUES ($1, $2, $3, $4, $5) ON CONFLICT (email_key) DO NOTHING",
                          {u.id, u.email, emailKey, u.passwordHash, num(now)});
        if (r.affected() == 1)
            created = std::move(u);
    });
    return created;
}

namespace {
// Both tokens are stored only by hash, each with its own expiry; the refresh token has no user
// column and reaches its user through the session.
void insertTokens(PostgresStore::Connection& c, const std::string& sessionId, const std::string& userId,
                  const TokenHash& access, const TokenHash& refresh) {
    c.exec("INSERT INTO access_tokens (token_hash, session_id, user_id, expires_at) VALUES ($1, $2, $3, $4)",
           {access.hash, sessionId, userId, num(access.expiresAt)});
    c.exec("INSERT INTO refresh_tokens (token_hash, session_id, expires_at) VALUES ($1, $2, $3)",
           {refresh.hash, sessionId, num(refresh.expiresAt)});
}

// Only the first revocation time is kept. Deleting the session's access tokens makes them fail at
// once, while its refresh tokens stay and are answered as Revoked by rotateRefreshToken.
void revokeSession(PostgresStore::Connection& c, const std::string& sessionId, Millis now) {
    c.exec("UPDATE sessions SET revoked_at = $2 WHERE id = $1 AND revoked_at IS NULL", {sessionId, num(now)});
    c.exec("DELETE FROM access_tokens WHERE session_id = $1", {sessionId});
}

// The same for every session of the user; consumeResetToken and revokeAllSessions use it.
void revokeUserSessions(PostgresStore::Connection& c, const std::string& userId, Millis now) {
    c.exec("UPDATE sessions SET revoked_at = $2 WHERE user_id = $1 AND revoked_at IS NULL",
           {userId, num(now)});
    c.exec("DELETE FROM access_tokens WHERE user_id = $1", {userId});
}
} // namespace

// Creates the account, its verification token, a first session and that session's access and
// refresh tokens in one transaction; a duplicate email_key returns nullopt before any of the
// others are written.
std::optional<User> PostgresStore::createAccount(const NewAccount& a, Millis now) {
    std::optional<User> created;
    transaction([&](Connection& c) {
        User u{auth::newUuid(), a.email, a.passwordHash, std::nullopt, now};
        Result r = c.exec("INSERT INTO users (id, email, email_key, password_hash, created_at) "
                          "VALUES ($1, $2, $3, $4, $5) ON CONFLICT (email_key) DO NOTHING",
                          {u.id, u.email, a.emailKey, u.passwordHash, num(now)});
        if (r.affected() != 1)
            return;
        c.exec("INSERT INTO email_tokens (token_hash, user_id, purpose, expires_at) VALUES ($1, $2, $3, $4)",
               {a.verification.hash, u.id, std::string(purposeText(EmailTokenPurpose::Verification)),
                num(a.verification.expiresAt)});
        const std::string sessionId = auth::newUuid();
        c.exec("INSERT INTO sessions (id, user_id, created_at) VALUES ($1, $2, $3)",
               {sessionId, u.id, num(now)});
        insertTokens(c, sessionId, u.id, a.access, a.refresh);
        created = std::move(u);
    });
    return created;
}

// Looks up by the normalised key, not by the address as typed.
std::optional<User> PostgresStore::findUserByEmailKey(const std::string& emailKey) {
    Lease c = acquire();
    // The temporary SQL string lives until the end of the full expression, which outlasts the exec
    // call.
    Result r = c->exec((std::string("SELECT ") + userColumns + " FROM users WHERE email_key = $1").c_str(),
                       {emailKey});
    if (r.empty())
        return std::nullopt;
    return readUser(r);
}

std::optional<User> PostgresStore::findUserById(const std::string& userId) {
    Lease c = acquire();
    Result r =
        c->exec((std::string("SELECT ") + userColumns + " FROM users WHERE id = $1").c_str(), {userId});
    if (r.empty())
        return std::nullopt;
    return readUser(r);
}

void PostgresStore::setPasswordHash(const std::string& userId, const std::string& passwordHash) {
    Lease c = acquire();
    c->exec("UPDATE users SET password_hash = $2 WHERE id = $1", {userId, passwordHash});
}

void PostgresStore::markVerified(const std::string& userId, Millis now) {
    Lease c = acquire();
    // COALESCE keeps the first verification time, so calling this again changes nothing.
    c->exec("UPDATE users SET email_verified_at = COALESCE(email_verified_at, $2) WHERE id = $1",
            {userId, num(now)});
}

// ---- sessions ----

std::string PostgresStore::createSession(const std::string& userId, const TokenHash& access,
                                         const TokenHash& refresh, Millis now) {
    // The id is made before the transaction so that it can be returned after the commit.
    std::string sessionId = auth::newUuid();
    transaction([&](Connection& c) {
        c.exec("INSERT INTO sessions (id, user_id, created_at) VALUES ($1, $2, $3)",
               {sessionId, userId, num(now)});
        insertTokens(c, sessionId, userId, access, refresh);
    });
    return sessionId;
}

std::optional<User> PostgresStore::userForAccessToken(const std::string& accessHash, Millis now) {
    Lease c = acquire();
    // The token must be unexpired and its session not revoked; the user row is joined through the
    // token's own user_id.
    Result r = c->exec(
        "SELECT u.id, u.email, u.password_hash, u.email_verified_at, u.created_at "
        "FROM access_tokens a JOIN sessions s ON s.id = a.session_id JOIN users u ON u.id = a.user_id "
        "WHERE a.token_hash = $1 AND a.expires_at > $2 AND s.revoked_at IS NULL",
        {accessHash, num(now)});
    if (r.empty())
        return std::nullopt;
    return readUser(r);
}

// Checks run in this order: unknown token, revoked session, reuse, expiry, then either a replay
// within the grace or a fresh rotation.
RotateResult PostgresStore::rotateRefreshToken(const std::string& refreshHash, const TokenHash& access,
                                               const TokenHash& refresh, const std::string& sealedSuccessor,
                                               Millis now, Millis reuseGrace) {
    RotateResult result;
    transaction([&](Connection& c) {
        // The row lock makes concurrent exchanges of one token take turns: the first rotates, the
        // others then see it used and get the same successor.
        Result r =
            c.exec("SELECT r.session_id, r.expires_at, r.used_at, s.revoked_at, s.user_id, r.successor "
                   "FROM refresh_tokens r JOIN sessions s ON s.id = r.session_id "
                   "WHERE r.token_hash = $1 FOR UPDATE OF r",
                   {refreshHash});
        if (r.empty()) {
            result.status = RotateResult::Status::Unknown;
            return;
        }
        const std::string sessionId = r.text(0, 0);
        const Millis expiresAt = r.int64(0, 1);
        const std::optional<Millis> usedAt = r.optionalInt64(0, 2);
        const std::optional<Millis> revokedAt = r.optionalInt64(0, 3);
        const std::string userId = r.text(0, 4);
        const std::string successor = r.isNull(0, 5) ? std::string() : r.text(0, 5);
        if (revokedAt) {
            result.status = RotateResult::Status::Revoked;
            return;
        }
        // A used token counts as reused, and its whole session is revoked, once more than
        // reuseGrace ms have passed since its use or when no successor was stored. Example: used
        // at 1000 with a grace of 2000, it is Replayed at 3000 and Reused at 3500.
        if (usedAt && (now - *usedAt > reuseGrace || successor.empty())) {
            revokeSession(c, sessionId, now);
            result.status = RotateResult::Status::Reused;
            // Returning normally lets the transaction commit, so the revocation is kept rather
            // than rolled back.
            return;
        }
        // Expiry is checked only for unused tokens; a used token within the grace is replayed even
        // after it expired.
        if (expiresAt <= now && !usedAt) {
            result.status = RotateResult::Status::Expired;
            return;
        }
        if (usedAt) {
            // Replayed hands back the sealed successor stored at the first exchange, so concurrent
            // or retried exchanges of one token get the same successor.
            result.sealedSuccessor = successor;
            result.status = RotateResult::Status::Replayed;
        } else {
            // Marks the old token used and stores the caller's sealed successor with it before
            // inserting the new access and refresh tokens.
            c.exec("UPDATE refresh_tokens SET used_at = $2, successor = $3 WHERE token_hash = $1",
                   {refreshHash, num(now), sealedSuccessor});
            insertTokens(c, sessionId, userId, access, refresh);
            result.status = RotateResult::Status::Rotated;
        }
        // Only Replayed and Rotated reach this point, and both return the account.
        Result u =
            c.exec((std::string("SELECT ") + userColumns + " FROM users WHERE id = $1").c_str(), {userId});
        if (u.empty())
            throw StoreError("session without account");
        result.user = readUser(u);
    });
    return result;
}

std::int64_t PostgresStore::liveRefreshTokens(const std::string& refreshHash, Millis now) {
    Lease c = acquire();
    // Counts the unused, unexpired refresh tokens of the session the given token belongs to,
    // provided that session is not revoked; an unknown hash makes the subquery NULL and the count
    // 0.
    return c
        ->exec("SELECT COUNT(*) FROM refresh_tokens r JOIN sessions s ON s.id = r.session_id "
               "WHERE r.session_id = (SELECT session_id FROM refresh_tokens WHERE token_hash = $1) "
               "AND r.used_at IS NULL AND r.expires_at > $2 AND s.revoked_at IS NULL",
               {refreshHash, num(now)})
        .int64(0, 0);
}

bool PostgresStore::revokeSessionOfRefreshToken(const std::string& refreshHash, Millis now) {
    // True whenever the token is known, also when its session was already revoked.
    bool found = false;
    transaction([&](Connection& c) {
        Result r = c.exec("SELECT session_id FROM refresh_tokens WHERE token_hash = $1", {refreshHash});
        if (r.empty())
            return;
        found = true;
        revokeSession(c, r.text(0, 0), now);
    });
    return found;
}

void PostgresStore::revokeAllSessions(const std::string& userId, Millis now) {
    transaction([&](Connection& c) { revokeUserSessions(c, userId, now); });
}

void PostgresStore::purgeExpired(Millis now) {
    transaction([&](Connection& c) {
        // Order matters: refresh tokens go before sessions, so a session whose refresh tokens have
        // all expired is removed in the same run, and with it, through ON DELETE CASCADE, any rows
        // that still point to it.
        c.exec("DELETE FROM access_tokens WHERE expires_at <= $1", {num(now)});
        c.exec("DELETE FROM refresh_tokens WHERE expires_at <= $1", {num(now)});
        c.exec("DELETE FROM sessions WHERE NOT EXISTS "
               "(SELECT 1 FROM refresh_tokens r WHERE r.session_id = sessions.id)");
        c.exec("DELETE FROM email_tokens WHERE expires_at <= $1", {num(now)});
        c.exec("DELETE FROM rate_limits WHERE expires_at <= $1", {num(now)});
    });
}

// ---- e-mail tokens ----

void PostgresStore::createEmailToken(const std::string& userId, EmailTokenPurpose purpose,
                                     const TokenHash& token, Millis) {
    transaction([&](Connection& c) {
        // For password resets, older unused tokens are deleted first, so only the newest reset
        // link works; verification tokens accumulate until they are used or expire.
        if (purpose == EmailTokenPurpose::PasswordReset)
            c.exec("DELETE FROM email_tokens WHERE user_id = $1 AND purpose = $2 AND used_at IS NULL",
                   {userId, std::string(purposeText(purpose))});
        c.exec("INSERT INTO email_tokens (token_hash, user_id, purpose, expires_at) VALUES ($1, $2, $3, $4)",
               {token.hash, userId, std::string(purposeText(purpose)), num(token.expiresAt)});
    });
}

std::optional<std::string> PostgresStore::peekEmailToken(EmailTokenPurpose purpose,
                                                         const std::string& tokenHash, Millis now) {
    Lease c = acquire();
    // Checks a token without using it: it must be unused, unexpired and of the given purpose.
    Result r = c->exec("SELECT user_id FROM email_tokens "
                       "WHERE token_hash = $1 AND purpose = $2 AND used_at IS NULL AND expires_at > $3",
                       {tokenHash, std::string(purposeText(purpose)), num(now)});
    if (r.empty())
        return std::nullopt;
    return r.text(0, 0);
}

namespace {
std::optional<std::string> useEmailToken(PostgresStore::Connection& c, EmailTokenPurpose purpose,
                                         const std::string& tokenHash, Millis now) {
    // The guarded UPDATE with RETURNING claims the token in one statement: of two concurrent calls
    // with one token, only one still matches used_at IS NULL and gets the user id.
    Result r = c.exec("UPDATE email_tokens SET used_at = $4 "
                      "WHERE token_hash = $1 AND purpose = $2 AND used_at IS NULL AND expires_at > $3 "
                      "RETURNING user_id",
                      {tokenHash, std::string(purposeText(purpose)), num(now), num(now)});
    if (r.empty())
        return std::nullopt;
    std::string userId = r.text(0, 0);
    // Either purpose marks the address verified, keeping an earlier time through COALESCE, so a
    // used reset link also counts as verification.
    c.exec("UPDATE users SET email_verified_at = COALESCE(email_verified_at, $2) WHERE id = $1",
           {userId, num(now)});
    return userId;
}
} // namespace

std::optional<std::string> PostgresStore::consumeVerificationToken(const std::string& tokenHash, Millis now) {
    std::optional<std::string> userId;
    transaction(
        [&](Connection& c) { userId = useEmailToken(c, EmailTokenPurpose::Verification, tokenHash, now); });
    return userId;
}

std::optional<std::string> PostgresStore::consumeResetToken(const std::string& tokenHash,
                                                            const std::string& newPasswordHash, Millis now) {
    std::optional<std::string> userId;
    // Using the token, setting the password, dropping the other unused reset tokens and revoking
    // every session commit together or not at all.
    transaction([&](Connection& c) {
        userId = useEmailToken(c, EmailTokenPurpose::PasswordReset, tokenHash, now);
        if (!userId)
            return;
        c.exec("UPDATE users SET password_hash = $2 WHERE id = $1", {*userId, newPasswordHash});
        c.exec("DELETE FROM email_tokens WHERE user_id = $1 AND purpose = $2 AND used_at IS NULL",
               {*userId, std::string(purposeText(EmailTokenPurpose::PasswordReset))});
        revokeUserSessions(c, *userId, now);
    });
    return userId;
}

// ---- attempt counters ----

AttemptResult PostgresStore::countAttempt(const std::string& key, int limit, Millis window, bool backoff,
                                          Millis now) {
    // A limit of zero or less counts nothing and returns a default AttemptResult without touching
    // the table.
    if (limit <= 0)
        return {};
    AttemptResult result;
    transaction([&](Connection& c) {
        // Make sure the row exists, then lock it: concurrent attempts on one key count one after another.
        c.exec("INSERT INTO rate_limits (key, window_start, count, expires_at) VALUES ($1, $2, 0, $3) "
               "ON CONFLICT (key) DO NOTHING",
               {key, num(now), num(now + window + AttemptRow::dayMillis)});
        Result r = c.exec("SELECT window_start, count, locked_until, strikes FROM rate_limits WHERE key = $1 "
                          "FOR UPDATE",
                          {key});
        // The insert above guarantees the row, so row 0 is always present here.
        std::optional<AttemptRow> row =
            AttemptRow{r.int64(0, 0), r.int64(0, 1), r.int64(0, 2), r.int64(0, 3)};
        // Example with limit 5, a 60000 ms window and backoff: the sixth attempt in a window sets
        // strikes to 1, locks for 60000 ms and reports 60 seconds; a lock that follows within a
        // day after this one ends has strikes 2 and lasts 120000 ms, doubling up to a day.
        result = applyAttempt(row, limit, window, backoff, now);
        // The whole row, including the recomputed expiry, is written back in the same transaction
        // that locked it.
        c.exec("UPDATE rate_limits SET window_start = $2, count = $3, locked_until = $4, strikes = $5, "
               "expires_at = $6 WHERE key = $1",
               {key, num(row->windowStart), num(row->count), num(row->lockedUntil), num(row->strikes),
                num(row->expiresAt(window))});
    });
    return result;
}

void PostgresStore::clearAttempts(const std::string& key) {
    Lease c = acquire();
    // Deleting the row resets count, lock and strikes alike.
    c->exec("DELETE FROM rate_limits WHERE key = $1", {key});
}

// ---- work logs ----

WorkLogPage PostgresStore::listWorkLogs(const std::string& userId, std::int64_t after, std::size_t limit) {
    Lease c = acquire();
    // Keyset pagination on seq: rows after `after`, in insertion order, at most `limit` of them.
    Result r =
        c->exec("SELECT seq, id, body FROM work_logs WHERE user_id = $1 AND seq > $2 ORDER BY seq LIMIT $3",
                {userId, num(after), num(static_cast<std::int64_t>(limit))});
    WorkLogPage page;
    // next stays at `after` when the page is empty and otherwise becomes the last seq returned.
    // Example: seqs 3, 7 and 9 with after 0 and limit 2 return 3 and 7 with next 7; the call with
    // after 7 then returns 9.
    page.next = after;
    page.logs.reserve(static_cast<std::size_t>(r.rows()));
    for (int i = 0; i < r.rows(); ++i) {
        page.next = r.int64(i, 0);
        page.logs.push_back({r.text(i, 1), r.text(i, 2)});
    }
    return page;
}

namespace {
void insertWorkLog(PostgresStore::Connection& c, const std::string& userId, const NewWorkLog& log,
                   Millis now) {
    // created_at and updated_at both take $5. A repeated id violates the UNIQUE constraint and
    // surfaces as StoreError.
    c.exec("INSERT INTO work_logs (id, user_id, project_name, body, created_at, updated_at) "
           "VALUES ($1, $2, $3, $4, $5, $5)",
           {log.id, userId, log.projectName, log.body, num(now)});
}
} // namespace

void PostgresStore::createWorkLog(const std::string& userId, const NewWorkLog& log, Millis now) {
    transaction([&](Connection& c) { insertWorkLog(c, userId, log, now); });
}

void PostgresStore::createWorkLogs(const std::string& userId, const std::vector<NewWorkLog>& logs,
                                   Millis now) {
    // All logs share one transaction, so one failing insert stores none of them.
    transaction([&](Connection& c) {
        for (const NewWorkLog& log : logs)
            insertWorkLog(c, userId, log, now);
    });
}

bool PostgresStore::replaceWorkLog(const std::string& userId, const NewWorkLog& log, Millis now) {
    Lease c = acquire();
    // The user_id condition makes another user's log id match nothing and return false, as an
    // unknown id does.
    return c->exec("UPDATE work_logs SET project_name = $3, body = $4, updated_at = $5 "
                   "WHERE id = $1 AND user_id = $2",
                   {log.id, userId, log.projectName, log.body, num(now)})
               .affected() > 0;
}

bool PostgresStore::deleteWorkLog(const std::string& userId, const std::string& logId) {
    Lease c = acquire();
    return c->exec("DELETE FROM work_logs WHERE id = $1 AND user_id = $2", {logId, userId}).affected() > 0;
}

std::int64_t PostgresStore::rewriteProjectLogs(const std::string& userId, const std::string& projectName,
                                               const std::function<std::string(const std::string&)>& rewrite,
                                               Millis now) {
    std::int64_t count = 0;
    // The project's rows are locked in seq order and rewritten one by one through `rewrite`; if it
    // throws, every update rolls back. The project_name column is left as it was.
    transaction([&](Connection& c) {
        Result r = c.exec("SELECT seq, body FROM work_logs WHERE user_id = $1 AND project_name = $2 "
                          "ORDER BY seq FOR UPDATE",
                          {userId, projectName});
        for (int i = 0; i < r.rows(); ++i)
            c.exec("UPDATE work_logs SET body = $2, updated_at = $3 WHERE seq = $1",
                   {r.text(i, 0), rewrite(r.text(i, 1)), num(now)});
        // The count is the number of rows locked and rewritten, 0 for an unknown project.
        count = r.rows();
    });
    return count;
}

// ---- profile, support ----

std::optional<Profile> PostgresStore::getProfile(const std::string& userId) {
    Lease c = acquire();
    Result r = c->exec("SELECT id, body FROM profiles WHERE user_id = $1", {userId});
    if (r.empty())
        return std::nullopt;
    return Profile{r.text(0, 0), r.text(0, 1)};
}

// Read-modify-write of the profile body: merge gets the current body, or nullopt when there is
// none, and its result is stored. The first write inserts a row with a new id; later writes keep
// that id.
Profile
PostgresStore::updateProfile(const std::string& userId,
                             const std::function<std::string(const std::optional<std::string>&)>& merge,
                             Millis now) {
    Profile profile;
    transaction([&](Connection& c) {
        // The account row serialises changes of its profile, also while there is none yet.
        c.exec("SELECT 1 FROM users WHERE id = $1 FOR NO KEY UPDATE", {userId});
        Result r = c.exec("SELECT id, body FROM profiles WHERE user_id = $1", {userId});
        std::optional<std::string> current;
        if (!r.empty()) {
            profile.id = r.text(0, 0);
            current = r.text(0, 1);
        }
        profile.body = merge(current);
        if (current) {
            c.exec("UPDATE profiles SET body = $2, updated_at = $3 WHERE user_id = $1",
                   {userId, profile.body, num(now)});
        } else {
            profile.id = auth::newUuid();
            c.exec("INSERT INTO profiles (user_id, id, body, updated_at) VALUES ($1, $2, $3, $4)",
                   {userId, profile.id, profile.body, num(now)});
        }
    });
    return profile;
}

void PostgresStore::createSupportTicket(const SupportTicket& t) {
    Lease c = acquire();
    // The row is inserted as given, with the caller's id and creation time.
    c->exec("INSERT INTO support_tickets (id, user_id, name, email, message, created_at) "
            "VALUES ($1, $2, $3, $4, $5, $6)",
            {t.id, t.userId, t.name, t.email, t.message, num(t.createdAt)});
}

std::int64_t PostgresStore::supportTicketCount(const std::string& userId) {
    Lease c = acquire();
    // COUNT(*) always returns one row, 0 for a user without tickets.
    return c->exec("SELECT COUNT(*) FROM support_tickets WHERE user_id = $1", {userId}).int64(0, 0);
}

} // namespace tarven::server::store
