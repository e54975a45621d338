#pragma once

#include "server/store/store.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tarven::server::store {

// The store on a PostgreSQL server, for several server processes sharing one database. Connections come
// from a small pool; every statement passes its values as parameters; the schema is created and
// migrated at start-up under an advisory lock (the version is kept in schema_version). Each write is
// one transaction, with row locks where concurrent requests must not interleave.
class PostgresStore final : public Store {
public:
    // `uri`: a libpq connection URI (postgresql://...). Throws StoreUnavailable when the server cannot
    // be reached.
    PostgresStore(const std::string& uri, int poolSize);
    ~PostgresStore() override;

    PostgresStore(const PostgresStore&) = delete;
    PostgresStore& operator=(const PostgresStore&) = delete;

    std::int64_t userCount() override;
    std::optional<User> createUser(const std::string& email, const std::string& emailKey,
                                   const std::string& passwordHash, Millis now) override;
    std::optional<User> createAccount(const NewAccount& account, Millis now) override;
    std::optional<User> findUserByEmailKey(const std::string& emailKey) override;
    std::optional<User> findUserById(const std::string& userId) override;
    void setPasswordHash(const std::string& userId, const std::string& passwordHash) override;
    void markVerified(const std::string& userId, Millis now) override;

    std::string createSession(const std::string& userId, const TokenHash& access, const TokenHash& refresh,
                              Millis now) override;
    std::optional<User> userForAccessToken(const std::string& accessHash, Millis now) override;
    RotateResult rotateRefreshToken(const std::string& refreshHash, const TokenHash& access,
                                    const TokenHash& refresh, const std::string& sealedSuccessor, Millis now,
                                    Millis reuseGrace) override;
    std::int64_t liveRefreshTokens(const std::string& refreshHash, Millis now) override;
    bool revokeSessionOfRefreshToken(const std::string& refreshHash, Millis now) override;
    void revokeAllSessions(const std::string& userId, Millis now) override;
    void purgeExpired(Millis now) override;

    void createEmailToken(const std::string& userId, EmailTokenPurpose purpose, const TokenHash& token,
                          Millis now) override;
    std::optional<std::string> peekEmailToken(EmailTokenPurpose purpose, const std::string& tokenHash,
                                              Millis now) override;
    std::optional<std::string> consumeVerificationToken(const std::string& tokenHash, Millis now) override;
    std::optional<std::string> consumeResetToken(const std::string& tokenHash,
                                                 const std::string& newPasswordHash, Millis now) override;

    AttemptResult countAttempt(const std::string& key, int limit, Millis window, bool backoff,
                               Millis now) override;
    void clearAttempts(const std::string& key) override;

    using Store::listWorkLogs;
    WorkLogPage listWorkLogs(const std::string& userId, std::int64_t after, std::size_t limit) override;
    void createWorkLog(const std::string& userId, const NewWorkLog& log, Millis now) override;
    void createWorkLogs(const std::string& userId, const std::vector<NewWorkLog>& logs, Millis now) override;
    bool replaceWorkLog(const std::string& userId, const NewWorkLog& log, Millis now) override;
    bool deleteWorkLog(const std::string& userId, const std::string& logId) override;
    std::int64_t rewriteProjectLogs(const std::string& userId, const std::string& projectName,
                                    const std::function<std::string(const std::string&)>& rewrite,
                                    Millis now) override;

    std::optional<Profile> getProfile(const std::string& userId) override;
    Profile updateProfile(const std::string& userId,
                          const std::function<std::string(const std::optional<std::string>&)>& merge,
                          Millis now) override;

    void createSupportTicket(const SupportTicket& ticket) override;
    std::int64_t supportTicketCount(const std::string& userId) override;

    class Connection;

private:
    class Lease;
    Lease acquire();
    void release(std::unique_ptr<Connection> connection);
    // Runs `body` in one transaction on one connection; rolls back when it throws.
    void transaction(const std::function<void(Connection&)>& body);
    void migrate();

    std::string m_uri;
    int m_poolSize;
    std::mutex m_mutex;
    std::condition_variable m_released;
    std::vector<std::unique_ptr<Connection>> m_idle;
    int m_open = 0;
};

} // namespace tarven::server::store
