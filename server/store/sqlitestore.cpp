/*
 * Implements the Store on one SQLite file. acquire hands out a Lease that wraps either an idle
 * pooled Connection or a newly opened one, and the Lease returns it to the pool when destroyed.
 * Every write runs through writeTransaction: it serializes writers in this process on
 * m_writeMutex, opens BEGIN IMMEDIATE, runs the body, then commits or rolls back. Reads run on a
 * leased connection with no explicit transaction. Each Connection caches its prepared statements,
 * and Stmt borrows one and resets it on scope exit. The constructor creates the file and brings
 * the schema to schemaVersion before any other call can run.
 */
#include "server/store/sqlitestore.h"

#include "server/auth/crypto.h"
#include "server/store/attempts.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <unordered_map>

namespace tarven::server::store {

namespace {

constexpr int schemaVersion = 2;

// Each statement uses IF NOT EXISTS, so the whole script can run on every start-up. It adds
// missing tables and indexes but never changes tables that already exist, which is why a later
// column must be added by its own ALTER. The ON DELETE CASCADE clauses take effect only because
// each connection turns foreign_keys on. AUTOINCREMENT keeps work_logs.seq increasing and never
// reuses a value, which is what lets seq serve as the paging cursor.
const char* const schemaSql = R"sql(
CREATE TABLE IF NOT EXISTS users (
    id                TEXT PRIMARY KEY,
    email             TEXT NOT NULL,
    email_key         TEXT NOT NULL UNIQUE,
    password_hash     TEXT NOT NULL,
    email_verified_at INTEGER,
    created_at        INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS sessions (
    id         TEXT PRIMARY KEY,
    user_id    TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    created_at INTEGER NOT NULL,
    revoked_at INTEGER
);
CREATE INDEX IF NOT EXISTS sessions_user ON sessions(user_id);
CREATE TABLE IF NOT EXISTS refresh_tokens (
    token_hash TEXT PRIMARY KEY,
    session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
    expires_at INTEGER NOT NULL,
    used_at    INTEGER,
    successor  TEXT
);
CREATE INDEX IF NOT EXISTS refresh_tokens_session ON refresh_tokens(session_id);
CREATE INDEX IF NOT EXISTS refresh_tokens_expiry ON refresh_tokens(expires_at);
CREATE TABLE IF NOT EXISTS access_tokens (
    token_hash TEXT PRIMARY KEY,
    session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
    user_id    TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    expires_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS access_tokens_session ON access_tokens(session_id);
CREATE INDEX IF NOT EXISTS access_tokens_user ON access_tokens(user_id);
CREATE INDEX IF NOT EXISTS access_tokens_expiry ON access_tokens(expires_at);
CREATE TABLE IF NOT EXISTS email_tokens (
    token_hash TEXT PRIMARY KEY,
    user_id    TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    purpose    TEXT NOT NULL,
    expires_at INTEGER NOT NULL,
    used_at    INTEGER
);
CREATE INDEX IF NOT EXISTS email_tokens_user ON email_tokens(user_id, purpose);
CREATE TABLE IF NOT EXISTS work_logs (
    seq          INTEGER PRIMARY KEY AUTOINCREMENT,
    id           TEXT NOT NULL UNIQUE,
    user_id      TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    project_name TEXT NOT NULL,
    body         TEXT NOT NULL,
    created_at   INTEGER NOT NULL,
    updated_at   INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS work_logs_user ON work_logs(user_id, seq);
CREATE INDEX IF NOT EXISTS work_logs_project ON work_logs(user_id, project_name);
CREATE TABLE IF NOT EXISTS profiles (
    user_id    TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
    id         TEXT NOT NULL UNIQUE,
    body       TEXT NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS rate_limits (
    key          TEXT PRIMARY KEY,
    window_start INTEGER NOT NULL,
    count        INTEGER NOT NULL,
    locked_until INTEGER NOT NULL DEFAULT 0,
    strikes      INTEGER NOT NULL DEFAULT 0,
    expires_at   INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS rate_limits_expiry ON rate_limits(expires_at);
CREATE TABLE IF NOT EXISTS support_tickets (
    id         TEXT PRIMARY KEY,
    user_id    TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    name       TEXT NOT NULL,
    email      TEXT,
    message    TEXT NOT NULL,
    created_at INTEGER NOT NULL
);
)sql";

// The message comes from the connection's last error when db is non-null, otherwise from rc alone.
// Masking with 0xFF reduces an extended result code to its primary code, so SQLITE_IOERR_WRITE
// still counts as SQLITE_IOERR. Busy and locked map to StoreBusy; full disk, I/O, read-only and
// cannot-open map to StoreUnavailable; anything else, including constraint violations, becomes
// StoreError. Being noreturn lets step() end without a return.
[[noreturn]] void fail(sqlite3* db, int rc, const char* what) {
    std::string text = std::string(what) + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    int primary = rc & 0xFF;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        throw StoreBusy(text);
    if (primary == SQLITE_FULL || primary == SQLITE_IOERR || primary == SQLITE_READONLY ||
        primary == SQLITE_CANTOPEN)
        throw StoreUnavailable(text);
    throw StoreError(text);
}

// The text stored in and matched against email_tokens.purpose. Any purpose other than Verification
// maps to "password-reset".
const char* purposeText(EmailTokenPurpose purpose) {
    return purpose == EmailTokenPurpose::Verification ? "verification" : "password-reset";
}

} // namespace

// A prepared statement borrowed from a connection's cache; reset when it goes out of scope.
class Stmt {
public:
    // Does not own the statement: the Connection's cache does, and it finalizes the statement. Two
    // live Stmts for the same SQL on one connection would share one handle, so the methods below
    // close each SELECT in its own block before preparing the next statement.
    Stmt(sqlite3* db, sqlite3_stmt* stmt) : m_db(db), m_stmt(stmt) {}
    // Resetting ends any unfinished SELECT, which releases the read it holds open. Clearing the
    // bindings means the next borrower of this cached statement starts with no leftover values.
    ~Stmt() {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    Stmt& bind(int index, const std::string& value) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the value may be a temporary such as
        // std::string(purposeText(...)). The explicit length keeps embedded NUL bytes.
        check(
            sqlite3_bind_text(m_stmt, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Stmt& bind(int index, std::int64_t value) {
        check(sqlite3_bind_int64(m_stmt, index, value));
        return *this;
    }
    Stmt& bind(int index, const std::optional<std::string>& value) {
        // nullopt binds SQL NULL, as for a support ticket without an email.
        if (value)
            return bind(index, *value);
        check(sqlite3_bind_null(m_stmt, index));
        return *this;
    }

    // True while a row is available.
    bool step() {
        // Any code other than ROW or DONE throws through fail. This includes SQLITE_BUSY after the
        // connection's busy timeout has run out.
        int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        fail(m_db, rc, "statement failed");
    }
    // Steps until DONE and discards any rows. Used for INSERT, UPDATE and DELETE.
    void run() {
        while (step()) {
        }
    }
    // Counts the rows changed by the most recently completed INSERT, UPDATE or DELETE on the whole
    // connection, not on this statement. Read it right after run().
    int changes() const { return sqlite3_changes(m_db); }

    std::string text(int column) const {
        // A NULL column yields an empty string, the same as stored empty text. rotateRefreshToken
        // relies on this so that successor.empty() covers a NULL successor.
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column)))
                 : std::string();
    }
    std::int64_t int64(int column) const { return sqlite3_column_int64(m_stmt, column); }
    bool isNull(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }
    // Distinguishes NULL from 0, which int64() cannot do. For example, email_verified_at is NULL
    // for a user who has not verified.
    std::optional<std::int64_t> optionalInt64(int column) const {
        return isNull(column) ? std::nullopt : std::optional<std::int64_t>(int64(column));
    }

private:
    void check(int rc) {
        if (rc != SQLITE_OK)
            fail(m_db, rc, "binding failed");
    }
    sqlite3* m_db;
    sqlite3_stmt* m_stmt;
};

class SqliteStore::Connection {
public:
    // NOMUTEX puts the handle in multi-thread mode, so only one thread may use it at a time; the
    // Lease gives this by handing each connection to a single holder. sqlite3_open_v2 can allocate
    // a handle even when it fails, so the failure path closes it.
    Connection(const std::filesystem::path& path, int busyTimeoutMs) {
        int rc = sqlite3_open_v2(path.c_str(), &m_db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            std::string text = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
            sqlite3_close(m_db);
            throw StoreError("cannot open " + path.string() + ": " + text);
        }
        // Makes a step that meets another process's lock wait up to busyTimeoutMs before it fails
        // with SQLITE_BUSY.
        sqlite3_busy_timeout(m_db, busyTimeoutMs);
        // WAL lets readers go on while a writer holds the lock. foreign_keys is a per-connection
        // setting that is off by default, so every new connection must turn it on for the cascades
        // to work.
        exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA synchronous=NORMAL");
        exec("PRAGMA foreign_keys=ON");
    }
    // Statements must be finalized before sqlite3_close, or the close fails with SQLITE_BUSY and
    // leaves the handle open.
    ~Connection() {
        for (auto& [sql, stmt] : m_cache)
            sqlite3_finalize(stmt);
        sqlite3_close(m_db);
    }

    // Runs one or more statements with no parameters; the multi-statement schema script needs
    // this. It maps error codes the same way fail does. sqlite3_exec allocates its error message,
    // so the message is freed with sqlite3_free.
    void exec(const char* sql) {
        char* message = nullptr;
        int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &message);
        if (rc != SQLITE_OK) {
            std::string text = message ? message : sqlite3_errstr(rc);
            sqlite3_free(message);
            int primary = rc & 0xFF;
            if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
                throw StoreBusy(text);
            if (primary == SQLITE_FULL || primary == SQLITE_IOERR || primary == SQLITE_READONLY ||
                primary == SQLITE_CANTOPEN)
                throw StoreUnavailable(text);
            throw StoreError(text);
        }
    }

    // The cache key is the pointer, not the text, so callers must pass string literals: a
    // temporary buffer could reuse an address for different SQL. A miss prepares the statement
    // with the PERSISTENT hint, since it stays cached for the connection's lifetime.
    Stmt prepare(const char* sql) {
        auto it = m_cache.find(sql);
        if (it == m_cache.end()) {
            sqlite3_stmt* stmt = nullptr;
            int rc = sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
            if (rc != SQLITE_OK)
                fail(m_db, rc, "cannot prepare statement");
            it = m_cache.emplace(sql, stmt).first;
        }
        return Stmt(m_db, it->second);
    }

private:
    sqlite3* m_db = nullptr;
    // Keyed by the address of the SQL literal: every statement text below is a single literal.
    std::unordered_map<const char*, sqlite3_stmt*> m_cache;
};

// Sole owner of a connection taken from the pool; the connection goes back through release when
// the Lease dies.
class SqliteStore::Lease {
public:
    Lease(SqliteStore& store, std::unique_ptr<Connection> connection)
        : m_store(store), m_connection(std::move(connection)) {}
    ~Lease() {
        if (m_connection)
            m_store.release(std::move(m_connection));
    }
    // The moved-from Lease is left holding null, so only one of the two Leases returns the
    // connection. There is no move assignment.
    Lease(Lease&& other) noexcept : m_store(other.m_store), m_connection(std::move(other.m_connection)) {}
    Connection& operator*() { return *m_connection; }
    Connection* operator->() { return m_connection.get(); }

private:
    SqliteStore& m_store;
    std::unique_ptr<Connection> m_connection;
};

namespace {

// Every SELECT that feeds this must list id, email, password_hash, email_verified_at and
// created_at in that order, starting at column `first`.
User readUser(const Stmt& s, int first = 0) {
    User u;
    u.id = s.text(first);
    u.email = s.text(first + 1);
    u.passwordHash = s.text(first + 2);
    u.emailVerifiedAt = s.optionalInt64(first + 3);
    u.createdAt = s.int64(first + 4);
    return u;
}

// The IS NULL guard keeps the first revocation time. Access tokens are deleted so
// userForAccessToken fails at once. Refresh rows are kept, so presenting one later reports Revoked
// rather than Unknown.
void revokeSession(SqliteStore::Connection& c, const std::string& sessionId, Millis now) {
    c.prepare("UPDATE sessions SET revoked_at = ?2 WHERE id = ?1 AND revoked_at IS NULL")
        .bind(1, sessionId)
        .bind(2, now)
        .run();
    c.prepare("DELETE FROM access_tokens WHERE session_id = ?1").bind(1, sessionId).run();
}

// Same as revokeSession, but for every session of the user. Access tokens are found by their
// user_id column rather than through the sessions.
void revokeUserSessions(SqliteStore::Connection& c, const std::string& userId, Millis now) {
    c.prepare("UPDATE sessions SET revoked_at = ?2 WHERE user_id = ?1 AND revoked_at IS NULL")
        .bind(1, userId)
        .bind(2, now)
        .run();
    c.prepare("DELETE FROM access_tokens WHERE user_id = ?1").bind(1, userId).run();
}

void insertTokens(SqliteStore::Connection& c, const std::string& sessionId, const std::string& userId,
                  const TokenHash& access, const TokenHash& refresh) {
    // token_hash is the primary key in both tables, so a repeated hash throws StoreError and rolls
    // back the caller's whole transaction. The refresh row starts with NULL used_at and successor,
    // so it counts as live and unexchanged.
    c.prepare(
         "INSERT INTO access_tokens (token_hash, session_id, user_id, expires_at) VALUES (?1, ?2, ?3, ?4)")
        .bind(1, access.hash)
        .bind(2, sessionId)
        .bind(3, userId)
        .bind(4, access.expiresAt)
        .run();
    c.prepare("INSERT INTO refresh_tokens (token_hash, session_id, expires_at) VALUES (?1, ?2, ?3)")
        .bind(1, refresh.hash)
        .bind(2, sessionId)
        .bind(3, refresh.expiresAt)
        .run();
}

} // namespace

SqliteStore::SqliteStore(const std::filesystem::path& path, int busyTimeoutMs)
    : m_path(path), m_busyTimeoutMs(busyTimeoutMs) {
    // The mode 0600 applies only when open creates the file; an existing file keeps its
    // permissions. The descriptor is closed at once because SQLite opens the file itself.
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path());
    // The file holds password and token hashes: create it readable by its owner only. SQLite gives the
    // -wal and -shm files the same permissions.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw StoreError("cannot create " + path.string());
    ::close(fd);

    // Holding the write mutex and BEGIN IMMEDIATE makes the version check and migration run under
    // the write lock. Another process migrating the same file at the same moment waits up to the
    // busy timeout.
    std::lock_guard lock(m_writeMutex);
    Lease c = acquire();
    c->exec("BEGIN IMMEDIATE");
    try {
        std::int64_t version = 0;
        {
            // A new file reports 0. Traces: version 0 gets every table from the script, with
            // successor already present, and is stamped 2. Version 1 skips the existing tables and
            // gets the ALTER. Version 2 changes nothing. Version 3 throws and rolls back.
            Stmt s = c->prepare("PRAGMA user_version");
            if (s.step())
                version = s.int64(0);
        }
        if (version > schemaVersion)
            throw StoreError("the database was written by a newer server (schema " + std::to_string(version) +
                             ")");
        c->exec(schemaSql);
        // Only version 1 lacks the column. On version 0 the script has just created it, so the
        // ALTER would fail there.
        if (version == 1)
            c->exec("ALTER TABLE refresh_tokens ADD COLUMN successor TEXT");
        c->exec(("PRAGMA user_version = " + std::to_string(schemaVersion)).c_str());
        c->exec("COMMIT");
    } catch (...) {
        try {
            c->exec("ROLLBACK");
        } catch (...) {
        }
        throw;
    }
}

SqliteStore::~SqliteStore() = default;

// The pool mutex is held only while popping, so opening a new connection does not block other
// threads. Nothing caps how many connections are open at once. Idle connections are reused
// last-in, first-out.
SqliteStore::Lease SqliteStore::acquire() {
    {
        std::lock_guard lock(m_poolMutex);
        if (!m_idle.empty()) {
            auto connection = std::move(m_idle.back());
            m_idle.pop_back();
            return Lease(*this, std::move(connection));
        }
    }
    return Lease(*this, std::make_unique<Connection>(m_path, m_busyTimeoutMs));
}

void SqliteStore::release(std::unique_ptr<Connection> connection) {
    std::lock_guard lock(m_poolMutex);
    // Keeps at most 64 idle connections. Past that the unique_ptr is dropped when release returns,
    // and the Connection destructor closes the handle.
    if (m_idle.size() < 64)
        m_idle.push_back(std::move(connection));
}

// m_writeMutex serializes writers in this process, so BEGIN IMMEDIATE contends only with other
// processes. IMMEDIATE takes the write lock at once, so rows the body reads cannot change before
// COMMIT; this makes the read-then-write bodies below atomic. std::mutex is not recursive, so a
// body must not call another writing method of this store. A body that returns early still
// commits.
void SqliteStore::writeTransaction(const std::function<void(Connection&)>& body) {
    std::lock_guard lock(m_writeMutex);
    Lease c = acquire();
    c->exec("BEGIN IMMEDIATE");
    try {
        body(*c);
        c->exec("COMMIT");
    } catch (...) {
        try {
            c->exec("ROLLBACK");
        } catch (...) {
        }
        throw;
    }
}

// ---- accounts ----

std::int64_t SqliteStore::userCount() {
    // Reads skip the write mutex and run in autocommit. Under WAL they do not wait for a writer.
    Lease c = acquire();
    Stmt s = c->prepare("SELECT COUNT(*) FROM users");
    return s.step() ? s.int64(0) : 0;
}

std::optional<User> SqliteStore::createUser(const std::string& email, const std::string& emailKey,
                                            const std::string& passwordHash, Millis now) {
    std::optional<User> created;
    // The email_key check and the INSERT share one write transaction, so two concurrent sign-ups
    // with the same key cannot both insert; the second gets nullopt and nothing is written.
    writeTransaction([&](Connection& c) {
        {
            Stmt s = c.prepare("SELECT 1 FROM users WHERE email_key = ?1");
            if (s.bind(1, emailKey).step())
                return;
        }
        User u{auth::newUuid(), email, passwordHash, std::nullopt, now};
        c.prepare("INSERT INTO users (id, email, email_key, password_hash, created_at) VALUES (?1, ?2, ?3, "
                  "?4, ?5)")
            .bind(1, u.id)
            .bind(2, u.email)
            .bind(3, emailKey)
            .bind(4, u.passwordHash)
            .bind(5, now)
            .run();
        created = std::move(u);
    });
    return created;
}

std::optional<User> SqliteStore::createAccount(const NewAccount& a, Millis now) {
    std::optional<User> created;
    // The user, verification token, session and token pair are written in one transaction. Any
    // failure, such as a repeated token hash, rolls back all of them, so no user is left without
    // its session. It returns nullopt, writing nothing, when the email key already exists.
    writeTransaction([&](Connection& c) {
        {
            Stmt s = c.prepare("SELECT 1 FROM users WHERE email_key = ?1");
            if (s.bind(1, a.emailKey).step())
                return;
        }
        User u{auth::newUuid(), a.email, a.passwordHash, std::nullopt, now};
        c.prepare("INSERT INTO users (id, email, email_key, password_hash, created_at) VALUES (?1, ?2, ?3, "
                  "?4, ?5)")
            .bind(1, u.id)
            .bind(2, u.email)
            .bind(3, a.emailKey)
            .bind(4, u.passwordHash)
            .bind(5, now)
            .run();
        c.prepare(
             "INSERT INTO email_tokens (token_hash, user_id, purpose, expires_at) VALUES (?1, ?2, ?3, ?4)")
            .bind(1, a.verification.hash)
            .bind(2, u.id)
            .bind(3, std::string(purposeText(EmailTokenPurpose::Verification)))
            .bind(4, a.verification.expiresAt)
            .run();
        const std::string sessionId = auth::newUuid();
        c.prepare("INSERT INTO sessions (id, user_id, created_at) VALUES (?1, ?2, ?3)")
            .bind(1, sessionId)
            .bind(2, u.id)
            .bind(3, now)
            .run();
        insertTokens(c, sessionId, u.id, a.access, a.refresh);
        created = std::move(u);
    });
    return created;
}

std::optional<User> SqliteStore::findUserByEmailKey(const std::string& emailKey) {
    Lease c = acquire();
    Stmt s = c->prepare(
        "SELECT id, email, password_hash, email_verified_at, created_at FROM users WHERE email_key = ?1");
    if (!s.bind(1, emailKey).step())
        return std::nullopt;
    return readUser(s);
}

std::optional<User> SqliteStore::findUserById(const std::string& userId) {
    Lease c = acquire();
    Stmt s =
        c->prepare("SELECT id, email, password_hash, email_verified_at, created_at FROM users WHERE id = ?1");
    if (!s.bind(1, userId).step())
        return std::nullopt;
    return readUser(s);
}

void SqliteStore::setPasswordHash(const std::string& userId, const std::string& passwordHash) {
    writeTransaction([&](Connection& c) {
        c.prepare("UPDATE users SET password_hash = ?2 WHERE id = ?1")
            .bind(1, userId)
            .bind(2, passwordHash)
            .run();
    });
}

void SqliteStore::markVerified(const std::string& userId, Millis now) {
    writeTransaction([&](Connection& c) {
        // COALESCE keeps the first verification time, so repeated calls do not move it.
        c.prepare("UPDATE users SET email_verified_at = COALESCE(email_verified_at, ?2) WHERE id = ?1")
            .bind(1, userId)
            .bind(2, now)
            .run();
    });
}

// ---- sessions ----

std::string SqliteStore::createSession(const std::string& userId, const TokenHash& access,
                                       const TokenHash& refresh, Millis now) {
    // The id is made before the transaction so that it can be returned. Whether the user exists is
    // checked only by the foreign key, which makes an unknown userId throw.
    std::string sessionId = auth::newUuid();
    writeTransaction([&](Connection& c) {
        c.prepare("INSERT INTO sessions (id, user_id, created_at) VALUES (?1, ?2, ?3)")
            .bind(1, sessionId)
            .bind(2, userId)
            .bind(3, now)
            .run();
        insertTokens(c, sessionId, userId, access, refresh);
    });
    return sessionId;
}

std::optional<User> SqliteStore::userForAccessToken(const std::string& accessHash, Millis now) {
    Lease c = acquire();
    // The token must exist, satisfy expires_at > now, and belong to a session that is not revoked.
    // A token whose expires_at equals now is already rejected.
    Stmt s = c->prepare(
        "SELECT u.id, u.email, u.password_hash, u.email_verified_at, u.created_at "
        "FROM access_tokens a JOIN sessions s ON s.id = a.session_id JOIN users u ON u.id = a.user_id "
        "WHERE a.token_hash = ?1 AND a.expires_at > ?2 AND s.revoked_at IS NULL");
    if (!s.bind(1, accessHash).bind(2, now).step())
        return std::nullopt;
    return readUser(s);
}

RotateResult SqliteStore::rotateRefreshToken(const std::string& refreshHash, const TokenHash& access,
                                             const TokenHash& refresh, const std::string& sealedSuccessor,
                                             Millis now, Millis reuseGrace) {
    RotateResult result;
    // The order of checks matters: revoked first, then reuse, then expiry, then replay or
    // rotation. Because expiry is checked only for unused tokens, a used token presented within
    // the grace period still replays after it expires. Example with reuseGrace 30000: a token used
    // at 1000 and shown again at 20000 gives 19000 ≤ 30000 and returns Replayed with the stored
    // successor. Shown again at 40000, it revokes the session and returns Reused.
    writeTransaction([&](Connection& c) {
        std::string sessionId, userId, successor;
        Millis expiresAt = 0;
        std::optional<Millis> usedAt, revokedAt;
        {
            Stmt s = c.prepare(
                "SELECT r.session_id, r.expires_at, r.used_at, s.revoked_at, s.user_id, r.successor "
                "FROM refresh_tokens r JOIN sessions s ON s.id = r.session_id WHERE r.token_hash = ?1");
            if (!s.bind(1, refreshHash).step()) {
                result.status = RotateResult::Status::Unknown;
                return;
            }
            sessionId = s.text(0);
            expiresAt = s.int64(1);
            usedAt = s.optionalInt64(2);
            revokedAt = s.optionalInt64(3);
            userId = s.text(4);
            successor = s.text(5);
        }
        if (revokedAt) {
            result.status = RotateResult::Status::Revoked;
            return;
        }
        // A used token with no stored successor, such as a NULL column, has nothing to replay. It
        // is therefore treated as reuse no matter how recent the use was.
        if (usedAt && (now - *usedAt > reuseGrace || successor.empty())) {
            // An exchanged token came back: someone holds a copy. End the whole session.
            revokeSession(c, sessionId, now);
            result.status = RotateResult::Status::Reused;
            return;
        }
        // Nothing is written for an unknown, revoked or expired token.
        if (expiresAt <= now && !usedAt) {
            result.status = RotateResult::Status::Expired;
            return;
        }
        if (usedAt) {
            result.sealedSuccessor = successor;
            result.status = RotateResult::Status::Replayed;
        } else {
            // Records the exchange time and the sealed successor together, so a retry within
            // reuseGrace can be answered with the same successor instead of new tokens.
            c.prepare("UPDATE refresh_tokens SET used_at = ?2, successor = ?3 WHERE token_hash = ?1")
                .bind(1, refreshHash)
                .bind(2, now)
                .bind(3, sealedSuccessor)
                .run();
            insertTokens(c, sessionId, userId, access, refresh);
            result.status = RotateResult::Status::Rotated;
        }
        // The user is loaded for both Replayed and Rotated. A missing account throws, which rolls
        // back a rotation made just before.
        Stmt s = c.prepare(
            "SELECT id, email, password_hash, email_verified_at, created_at FROM users WHERE id = ?1");
        if (!s.bind(1, userId).step())
            throw StoreError("session without account");
        result.user = readUser(s);
    });
    return result;
}

std::int64_t SqliteStore::liveRefreshTokens(const std::string& refreshHash, Millis now) {
    Lease c = acquire();
    // Counts unused, unexpired refresh tokens in the same session as the given hash. The count is
    // 0 when the session is revoked or the hash is unknown, because the subquery then gives NULL
    // and matches no row.
    Stmt s = c->prepare("SELECT COUNT(*) FROM refresh_tokens r JOIN sessions s ON s.id = r.session_id "
                        "WHERE r.session_id = (SELECT session_id FROM refresh_tokens WHERE token_hash = ?1) "
                        "AND r.used_at IS NULL AND r.expires_at > ?2 AND s.revoked_at IS NULL");
    return s.bind(1, refreshHash).bind(2, now).step() ? s.int64(0) : 0;
}

// Returns true whenever the token row exists, even when its session was already revoked.
bool SqliteStore::revokeSessionOfRefreshToken(const std::string& refreshHash, Millis now) {
    bool found = false;
    writeTransaction([&](Connection& c) {
        std::string sessionId;
        {
            Stmt s = c.prepare("SELECT session_id FROM refresh_tokens WHERE token_hash = ?1");
            if (!s.bind(1, refreshHash).step())
                return;
            sessionId = s.text(0);
        }
        found = true;
        revokeSession(c, sessionId, now);
    });
    return found;
}

void SqliteStore::revokeAllSessions(const std::string& userId, Millis now) {
    writeTransaction([&](Connection& c) { revokeUserSessions(c, userId, now); });
}

void SqliteStore::purgeExpired(Millis now) {
    writeTransaction([&](Connection& c) {
        // Refresh tokens are deleted before sessions, so every session left with no refresh token
        // goes, revoked or not, and its remaining access tokens cascade. Once a refresh row is
        // purged, presenting it gives Unknown.
        c.prepare("DELETE FROM access_tokens WHERE expires_at <= ?1").bind(1, now).run();
        c.prepare("DELETE FROM refresh_tokens WHERE expires_at <= ?1").bind(1, now).run();
        c.prepare("DELETE FROM sessions WHERE NOT EXISTS "
                  "(SELECT 1 FROM refresh_tokens r WHERE r.session_id = sessions.id)")
            .run();
        c.prepare("DELETE FROM email_tokens WHERE expires_at <= ?1").bind(1, now).run();
        c.prepare("DELETE FROM rate_limits WHERE expires_at <= ?1").bind(1, now).run();
    });
}

// ---- e-mail tokens ----

void SqliteStore::createEmailToken(const std::string& userId, EmailTokenPurpose purpose,
                                   const TokenHash& token, Millis) {
    writeTransaction([&](Connection& c) {
        // For password reset, earlier unused reset tokens are deleted so only the newest one
        // works. Verification tokens accumulate. The time argument is unused.
        if (purpose == EmailTokenPurpose::PasswordReset) {
            c.prepare("DELETE FROM email_tokens WHERE user_id = ?1 AND purpose = ?2 AND used_at IS NULL")
                .bind(1, userId)
                .bind(2, std::string(purposeText(purpose)))
                .run();
        }
        c.prepare(
             "INSERT INTO email_tokens (token_hash, user_id, purpose, expires_at) VALUES (?1, ?2, ?3, ?4)")
            .bind(1, token.hash)
            .bind(2, userId)
            .bind(3, std::string(purposeText(purpose)))
            .bind(4, token.expiresAt)
            .run();
    });
}

// Same conditions as useEmailToken, but reads without consuming the token.
std::optional<std::string> SqliteStore::peekEmailToken(EmailTokenPurpose purpose,
                                                       const std::string& tokenHash, Millis now) {
    Lease c = acquire();
    Stmt s = c->prepare("SELECT user_id FROM email_tokens "
                        "WHERE token_hash = ?1 AND purpose = ?2 AND used_at IS NULL AND expires_at > ?3");
    if (!s.bind(1, tokenHash).bind(2, std::string(purposeText(purpose))).bind(3, now).step())
        return std::nullopt;
    return s.text(0);
}

namespace {
// The SELECT and the used_at UPDATE run inside the caller's write transaction, so two concurrent
// consumers cannot both pass. Consuming a token of either purpose also marks the address verified,
// keeping the earliest time.
std::optional<std::string> useEmailToken(SqliteStore::Connection& c, EmailTokenPurpose purpose,
                                         const std::string& tokenHash, Millis now) {
    std::string userId;
    {
        Stmt s = c.prepare("SELECT user_id FROM email_tokens "
                           "WHERE token_hash = ?1 AND purpose = ?2 AND used_at IS NULL AND expires_at > ?3");
        if (!s.bind(1, tokenHash).bind(2, std::string(purposeText(purpose))).bind(3, now).step())
            return std::nullopt;
        userId = s.text(0);
    }
    c.prepare("UPDATE email_tokens SET used_at = ?2 WHERE token_hash = ?1")
        .bind(1, tokenHash)
        .bind(2, now)
        .run();
    c.prepare("UPDATE users SET email_verified_at = COALESCE(email_verified_at, ?2) WHERE id = ?1")
        .bind(1, userId)
        .bind(2, now)
        .run();
    return userId;
}
} // namespace

std::optional<std::string> SqliteStore::consumeVerificationToken(const std::string& tokenHash, Millis now) {
    std::optional<std::string> userId;
    writeTransaction(
        [&](Connection& c) { userId = useEmailToken(c, EmailTokenPurpose::Verification, tokenHash, now); });
    return userId;
}

// On success the password is replaced, the other unused reset tokens are deleted and every session
// is revoked, all in one transaction. An invalid token changes nothing and gives nullopt.
std::optional<std::string> SqliteStore::consumeResetToken(const std::string& tokenHash,
                                                          const std::string& newPasswordHash, Millis now) {
    std::optional<std::string> userId;
    writeTransaction([&](Connection& c) {
        userId = useEmailToken(c, EmailTokenPurpose::PasswordReset, tokenHash, now);
        if (!userId)
            return;
        c.prepare("UPDATE users SET password_hash = ?2 WHERE id = ?1")
            .bind(1, *userId)
            .bind(2, newPasswordHash)
            .run();
        c.prepare("DELETE FROM email_tokens WHERE user_id = ?1 AND purpose = ?2 AND used_at IS NULL")
            .bind(1, *userId)
            .bind(2, std::string(purposeText(EmailTokenPurpose::PasswordReset)))
            .run();
        revokeUserSessions(c, *userId, now);
    });
    return userId;
}

// ---- work logs ----

AttemptResult SqliteStore::countAttempt(const std::string& key, int limit, Millis window, bool backoff,
                                        Millis now) {
    // A limit of zero or less returns a default result and writes no row.
    if (limit <= 0)
        return {};
    AttemptResult result;
    writeTransaction([&](Connection& c) {
        std::optional<AttemptRow> row;
        {
            Stmt s = c.prepare(
                "SELECT window_start, count, locked_until, strikes FROM rate_limits WHERE key = ?1");
            if (s.bind(1, key).step())
                row = AttemptRow{s.int64(0), s.int64(1), s.int64(2), s.int64(3)};
        }
        // The upsert below reads row after this call, so applyAttempt must leave it holding the
        // updated state. expiresAt(window) fills the column that purgeExpired uses to drop stale
        // keys.
        result = applyAttempt(row, limit, window, backoff, now);
        c.prepare("INSERT INTO rate_limits (key, window_start, count, locked_until, strikes, expires_at) "
                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(key) DO UPDATE SET window_start = ?2, "
                  "count = ?3, locked_until = ?4, strikes = ?5, expires_at = ?6")
            .bind(1, key)
            .bind(2, row->windowStart)
            .bind(3, row->count)
            .bind(4, row->lockedUntil)
            .bind(5, row->strikes)
            .bind(6, row->expiresAt(window))
            .run();
    });
    return result;
}

void SqliteStore::clearAttempts(const std::string& key) {
    writeTransaction(
        [&](Connection& c) { c.prepare("DELETE FROM rate_limits WHERE key = ?1").bind(1, key).run(); });
}

// Keyset paging on seq. Example: with rows at seq 3, 7 and 9, after=0 and limit=2 return 3 and 7
// with next=7; after=7 returns 9 with next=9. A later call returns nothing and next stays at 9,
// because it starts at `after`.
WorkLogPage SqliteStore::listWorkLogs(const std::string& userId, std::int64_t after, std::size_t limit) {
    Lease c = acquire();
    Stmt s = c->prepare("SELECT seq, id, body FROM work_logs WHERE user_id = ?1 AND seq > ?2 ORDER BY seq "
                        "LIMIT ?3");
    s.bind(1, userId).bind(2, after).bind(3, static_cast<std::int64_t>(limit));
    WorkLogPage page;
    page.next = after;
    page.logs.reserve(limit);
    while (s.step()) {
        page.next = s.int64(0);
        page.logs.push_back({s.text(1), s.text(2)});
    }
    return page;
}

namespace {
void insertWorkLog(SqliteStore::Connection& c, const std::string& userId, const NewWorkLog& log, Millis now) {
    // ?5 is bound once and used twice, so created_at equals updated_at. id is unique across all
    // users, so a repeated id throws and, in createWorkLogs, rolls back the whole batch.
    c.prepare("INSERT INTO work_logs (id, user_id, project_name, body, created_at, updated_at) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?5)")
        .bind(1, log.id)
        .bind(2, userId)
        .bind(3, log.projectName)
        .bind(4, log.body)
        .bind(5, now)
        .run();
}
} // namespace

void SqliteStore::createWorkLog(const std::string& userId, const NewWorkLog& log, Millis now) {
    writeTransaction([&](Connection& c) { insertWorkLog(c, userId, log, now); });
}

void SqliteStore::createWorkLogs(const std::string& userId, const std::vector<NewWorkLog>& logs, Millis now) {
    writeTransaction([&](Connection& c) {
        for (const NewWorkLog& log : logs)
            insertWorkLog(c, userId, log, now);
    });
}

bool SqliteStore::replaceWorkLog(const std::string& userId, const NewWorkLog& log, Millis now) {
    bool found = false;
    writeTransaction([&](Connection& c) {
        Stmt s = c.prepare("UPDATE work_logs SET project_name = ?3, body = ?4, updated_at = ?5 "
                           "WHERE id = ?1 AND user_id = ?2");
        // The user_id condition means another user's log id changes nothing and returns false.
        // changes() is read straight after run(), before any other statement on the connection.
        s.bind(1, log.id).bind(2, userId).bind(3, log.projectName).bind(4, log.body).bind(5, now).run();
        found = s.changes() > 0;
    });
    return found;
}

bool SqliteStore::deleteWorkLog(const std::string& userId, const std::string& logId) {
    bool found = false;
    writeTransaction([&](Connection& c) {
        Stmt s = c.prepare("DELETE FROM work_logs WHERE id = ?1 AND user_id = ?2");
        s.bind(1, logId).bind(2, userId).run();
        found = s.changes() > 0;
    });
    return found;
}

std::int64_t SqliteStore::rewriteProjectLogs(const std::string& userId, const std::string& projectName,
                                             const std::function<std::string(const std::string&)>& rewrite,
                                             Millis now) {
    std::int64_t count = 0;
    // All matching rows are read and the SELECT is closed before any update runs. rewrite is then
    // called once per row in seq order. If it throws, every row rewritten so far is rolled back.
    // The updates key on seq alone, because the SELECT already limited the rows to this user and
    // project.
    writeTransaction([&](Connection& c) {
        std::vector<std::pair<std::int64_t, std::string>> rows;
        {
            Stmt s = c.prepare(
                "SELECT seq, body FROM work_logs WHERE user_id = ?1 AND project_name = ?2 ORDER BY seq");
            s.bind(1, userId).bind(2, projectName);
            while (s.step())
                rows.emplace_back(s.int64(0), s.text(1));
        }
        for (auto& [seq, body] : rows) {
            c.prepare("UPDATE work_logs SET body = ?2, updated_at = ?3 WHERE seq = ?1")
                .bind(1, seq)
                .bind(2, rewrite(body))
                .bind(3, now)
                .run();
        }
        count = static_cast<std::int64_t>(rows.size());
    });
    return count;
}

// ---- profile, support ----

std::optional<Profile> SqliteStore::getProfile(const std::string& userId) {
    Lease c = acquire();
    Stmt s = c->prepare("SELECT id, body FROM profiles WHERE user_id = ?1");
    if (!s.bind(1, userId).step())
        return std::nullopt;
    return Profile{s.text(0), s.text(1)};
}

// merge gets nullopt when no profile exists. The profile id is kept on update and newly made on
// insert. Reading and writing inside one write transaction means concurrent updates cannot lose
// each other's merge.
Profile SqliteStore::updateProfile(const std::string& userId,
                                   const std::function<std::string(const std::optional<std::string>&)>& merge,
                                   Millis now) {
    Profile profile;
    writeTransaction([&](Connection& c) {
        std::optional<std::string> current;
        {
            Stmt s = c.prepare("SELECT id, body FROM profiles WHERE user_id = ?1");
            if (s.bind(1, userId).step()) {
                profile.id = s.text(0);
                current = s.text(1);
            }
        }
        profile.body = merge(current);
        if (current) {
            c.prepare("UPDATE profiles SET body = ?2, updated_at = ?3 WHERE user_id = ?1")
                .bind(1, userId)
                .bind(2, profile.body)
                .bind(3, now)
                .run();
        } else {
            profile.id = auth::newUuid();
            c.prepare("INSERT INTO profiles (user_id, id, body, updated_at) VALUES (?1, ?2, ?3, ?4)")
                .bind(1, userId)
                .bind(2, profile.id)
                .bind(3, profile.body)
                .bind(4, now)
                .run();
        }
    });
    return profile;
}

void SqliteStore::createSupportTicket(const SupportTicket& t) {
    writeTransaction([&](Connection& c) {
        // A nullopt email is stored as NULL. A userId with no account fails the foreign key and
        // throws.
        c.prepare("INSERT INTO support_tickets (id, user_id, name, email, message, created_at) "
                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
            .bind(1, t.id)
            .bind(2, t.userId)
            .bind(3, t.name)
            .bind(4, t.email)
            .bind(5, t.message)
            .bind(6, t.createdAt)
            .run();
    });
}

// Returns 0 for a user with no tickets.
std::int64_t SqliteStore::supportTicketCount(const std::string& userId) {
    Lease c = acquire();
    Stmt s = c->prepare("SELECT COUNT(*) FROM support_tickets WHERE user_id = ?1");
    return s.bind(1, userId).step() ? s.int64(0) : 0;
}

} // namespace tarven::server::store
