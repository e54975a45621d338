#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarven::server {

struct ServerConfig {
    std::string address = "127.0.0.1";
    int port = 8765;
    // An SQLite file, or a postgresql:// (postgres://) connection URI.
    std::filesystem::path database;
    std::filesystem::path outbox;
    std::filesystem::path releases;
    // Base of the links in mails; empty: http://<address>:<port> of the running server.
    std::string publicUrl;
    std::string mailFrom = "Tarven Hours <no-reply@localhost>";
    std::string supportAddress = "support@localhost";

    std::int64_t accessTokenTtlSeconds = 15 * 60;
    std::int64_t refreshTokenTtlSeconds = 30 * 24 * 3600;
    // A refresh token presented again within this many seconds of its exchange is honoured (two
    // requests of one client that renew at the same moment); later, it revokes the session.
    std::int64_t refreshReuseGraceSeconds = 10;
    std::int64_t verificationTtlSeconds = 24 * 3600;
    std::int64_t resetTokenTtlSeconds = 3600;

    int rateLimitPerAccount = 10;
    int rateLimitPerAddress = 100;
    std::int64_t rateLimitWindowSeconds = 15 * 60;

    std::uint64_t passwordHashOps = 2;
    std::size_t passwordHashMemoryKiB = 19 * 1024;
    std::size_t minPasswordLength = 8;

    std::size_t maxBodyBytes = 1024 * 1024;
    std::size_t maxImportBodyBytes = 32 * 1024 * 1024;
    int threads = 16;
    int maxConnections = 512;
    int maxConnectionsPerAddress = 32;
    int queueLength = 256;
    int headerTimeoutSeconds = 10;
    int bodyTimeoutSeconds = 60;
    // Peers whose X-Real-IP header names the client (a reverse proxy on this machine).
    std::vector<std::string> trustedProxies;
    std::size_t maxProfileBytes = 16 * 1024;
    std::size_t maxSupportMessageBytes = 16 * 1024;
    int supportTicketsPerHour = 10;
    // Connections to a PostgreSQL server kept by one process.
    int databaseConnections = 8;

    bool seedDemoIfEmpty = false;
    std::string demoEmail = "demo@example.com";
    // Empty: the built-in default for loopback addresses, otherwise a generated one.
    std::string demoPassword;
    bool requestLog = true;
};

// The demo password used on a loopback address when none is given (documented in --help).
inline constexpr const char* defaultDemoPassword = "tarven-demo-2024";

// Default places under $XDG_DATA_HOME (or ~/.local/share)/tarven-server.
std::filesystem::path defaultDataDirectory();

struct ParseOutcome {
    std::optional<ServerConfig> config; // set when the server should start
    int exitCode = 0;                   // otherwise: exit with this code ...
    std::string text;                   // ... after printing this (help, version or an error)
};

// Reads the command line (and TARVEN_DEMO_PASSWORD from the environment).
ParseOutcome parseArguments(const std::vector<std::string>& arguments);

std::string helpText();

bool isLoopbackAddress(const std::string& address);

// True for a postgresql:// or postgres:// connection URI.
bool isPostgresUri(const std::string& database);

} // namespace tarven::server
