/*
 * Builds a ServerConfig from the command line. The database, outbox and releases paths default to
 * places under defaultDataDirectory, and the demo password defaults to TARVEN_DEMO_PASSWORD. Each
 * argument is then matched against a table of setters that validate and store its value. Options
 * may therefore come in any order, and a repeated one overwrites the earlier value, except
 * --trusted-proxy, which appends. Help, version and errors come back as text with an exit code
 * instead of a config.
 */
#include "server/config.h"

#include <charconv>
#include <cstdlib>
#include <functional>
#include <map>

namespace tarven::server {

std::filesystem::path defaultDataDirectory() {
    // XDG_DATA_HOME counts only when it is absolute. A relative or empty value falls back to HOME,
    // and without HOME the working directory is used.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
        return std::filesystem::path(xdg) / "tarven-server";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".local" / "share" / "tarven-server";
    return std::filesystem::current_path() / "tarven-server-data";
}

bool isPostgresUri(const std::string& database) {
    // rfind at position 0 can only match at the start, so this is a prefix test.
    return database.rfind("postgresql://", 0) == 0 || database.rfind("postgres://", 0) == 0;
}

bool isLoopbackAddress(const std::string& address) {
    return address == "localhost" || address == "::1" || address.rfind("127.", 0) == 0;
}

std::string helpText() {
    return R"(Usage: tarven-server [options]

The reference backend of Tarven Hours: the REST/JSON service under /api, with an embedded
SQLite store or a PostgreSQL database.

Network
  --address ADDR             address to listen on (default 127.0.0.1)
  --port N                   port to listen on (default 8765; 0 picks a free port). The
                             server prints "tarven-server listening on http://ADDR:PORT"
                             once it accepts connections.
  --public-url URL           base of the links in mails (default http://ADDR:PORT)
  --threads N                request threads (default 16)
  --max-connections N        open connections in total (default 512); more get 503
  --max-connections-per-address N
                             open connections of one client address (default 32)
  --queue-length N           requests waiting for a thread (default 256); more get 503
  --header-timeout SEC       time for a whole request head (default 10)
  --body-timeout SEC         time for reading a body and writing the answer (default 60)
  --trusted-proxy ADDR       a reverse proxy whose X-Real-IP header names the client; it is
                             also exempt from the per-address connection cap (repeatable)

Data
  --database PATH|URI        SQLite file (default $XDG_DATA_HOME/tarven-server/tarven.sqlite3),
                             or a PostgreSQL database: postgresql://user@host/dbname (any
                             libpq URI; a password is better kept in ~/.pgpass or PGPASSWORD)
  --database-connections N   connections to PostgreSQL per process (default 8)
  --outbox DIR               where mails are written as .eml files
                             (default $XDG_DATA_HOME/tarven-server/outbox)
  --releases DIR             release descriptors, one <product>.json per product
                             (default $XDG_DATA_HOME/tarven-server/releases)
  --mail-from TEXT           sender of mails (default "Tarven Hours <no-reply@localhost>")
  --support-address ADDR     where support requests are mailed (default support@localhost)

Sessions and accounts
  --access-token-ttl SEC     lifetime of access tokens (default 900)
  --refresh-token-ttl SEC    lifetime of refresh tokens (default 2592000, 30 days)
  --refresh-reuse-grace SEC  an exchanged refresh token presented again within SEC seconds
                             is honoured, later it revokes the session (default 10)
  --verification-ttl SEC     lifetime of e-mail verification links (default 86400)
  --reset-token-ttl SEC      lifetime of password-reset links (default 3600)
  --min-password-length N    shortest accepted password (default 8)
  --password-hash-ops N      argon2id passes (default 2)
  --password-hash-memory KIB argon2id memory in KiB (default 19456); lower both only for tests
  --rate-limit-account N     attempts per e-mail address and window for sign-in, registration,
                             verification mails and password resets (default 10; 0: unlimited)
  --rate-limit-address N     attempts per client address and window (default 100; 0: unlimited)
  --rate-limit-window SEC    length of the rate-limit window (default 900)

Requests
  --max-body BYTES           largest request body (default 1048576)
  --max-import-body BYTES    largest body of /api/work-logs/bulk-import, accepted only from a
                             signed-in user (default 33554432)
  --max-profile BYTES        largest stored profile record (default 16384)
  --max-support-message BYTES
                             longest support request text (default 16384)
  --support-tickets-per-hour N
                             support requests per account and hour (default 10; 0: unlimited)
  --quiet                    no request log on stderr

Demo
  --seed-demo-if-empty       when the database has no account, create a verified demo account
                             with a month of work logs and a profile, and print its credentials
  --demo-email ADDR          its e-mail address (default demo@example.com)
  --demo-password TEXT       its password; also read from TARVEN_DEMO_PASSWORD. Without either,
                             a loopback server uses "tarven-demo-2024" and any other address a
                             generated password (printed once).

  --help                     show this text
  --version                  show the version
)";
}

namespace {

template <class T> bool parseNumber(const std::string& text, T& out) {
    // from_chars accepts no leading whitespace or '+', and the check on ptr rejects trailing text.
    // So "12" parses, but " 12", "+12" and "12s" do not. Values beyond the type's range fail with
    // an error code.
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && ptr == text.data() + text.size();
}

} // namespace

ParseOutcome parseArguments(const std::vector<std::string>& arguments) {
    ServerConfig config;
    const std::filesystem::path data = defaultDataDirectory();
    config.database = data / "tarven.sqlite3";
    config.outbox = data / "outbox";
    config.releases = data / "releases";
    // This is read before the arguments, so --demo-password overrides the environment.
    if (const char* pw = std::getenv("TARVEN_DEMO_PASSWORD"); pw && *pw)
        config.demoPassword = pw;

    auto error = [](std::string text) {
        // Exit code 2 marks a usage error, while help and version exit with 0.
        return ParseOutcome{std::nullopt, 2, "tarven-server: " + text + "\nTry --help.\n"};
    };

    using Setter = std::function<bool(const std::string&)>;
    // Builds a setter that parses the text as long long, rejects it outside [min, max], and only
    // then casts it to the field's type; the bounds keep that cast within each field's range. For
    // example, "--port 70000" fails the 65535 bound and leaves port unchanged.
    auto integer = [](auto& field, long long min, long long max) -> Setter {
        // Setters capture fields of the local config by reference, so they are valid only during
        // this call.
        return [&field, min, max](const std::string& v) {
            long long n = 0;
            if (!parseNumber(v, n) || n < min || n > max)
                return false;
            field = static_cast<std::remove_reference_t<decltype(field)>>(n);
            return true;
        };
    };
    auto text = [](auto& field) -> Setter {
        return [&field](const std::string& v) {
            // An empty value is refused, so no text or path option can be set to empty.
            if (v.empty())
                return false;
            field = v;
            return true;
        };
    };
    constexpr long long day = 24 * 3600;
    // Each option that takes a value maps to its setter. The lower bounds for the hash options
    // (one pass, 8 KiB) are the minimum below which the PasswordHasher constructor throws.
    const std::map<std::string, Setter> valued = {
        {"--address", text(config.address)},
        {"--port", integer(config.port, 0, 65535)},
        {"--public-url", text(config.publicUrl)},
        {"--threads", integer(config.threads, 1, 256)},
        {"--max-connections", integer(config.maxConnections, 1, 100000)},
        {"--max-connections-per-address", integer(config.maxConnectionsPerAddress, 1, 100000)},
        {"--queue-length", integer(config.queueLength, 1, 100000)},
        {"--header-timeout", integer(config.headerTimeoutSeconds, 1, 3600)},
        {"--body-timeout", integer(config.bodyTimeoutSeconds, 1, 3600)},
        {"--trusted-proxy",
         [&config](const std::string& v) {
             if (v.empty())
                 return false;
             config.trustedProxies.push_back(v);
             return true;
         }},
        {"--database-connections", integer(config.databaseConnections, 1, 256)},
        {"--max-profile", integer(config.maxProfileBytes, 256, 1LL << 24)},
        {"--max-support-message", integer(config.maxSupportMessageBytes, 64, 1LL << 24)},
        {"--support-tickets-per-hour", integer(config.supportTicketsPerHour, 0, 1000000)},
        {"--database", text(config.database)},
        {"--outbox", text(config.outbox)},
        {"--releases", text(config.releases)},
        {"--mail-from", text(config.mailFrom)},
        {"--support-address", text(config.supportAddress)},
        {"--access-token-ttl", integer(config.accessTokenTtlSeconds, 1, 365 * day)},
        {"--refresh-token-ttl", integer(config.refreshTokenTtlSeconds, 1, 3650 * day)},
        {"--refresh-reuse-grace", integer(config.refreshReuseGraceSeconds, 0, 3600)},
        {"--verification-ttl", integer(config.verificationTtlSeconds, 1, 365 * day)},
        {"--reset-token-ttl", integer(config.resetTokenTtlSeconds, 1, 30 * day)},
        {"--min-password-length", integer(config.minPasswordLength, 1, 1024)},
        {"--password-hash-ops", integer(config.passwordHashOps, 1, 100)},
        {"--password-hash-memory", integer(config.passwordHashMemoryKiB, 8, 4 * 1024 * 1024)},
        {"--rate-limit-account", integer(config.rateLimitPerAccount, 0, 1000000)},
        {"--rate-limit-address", integer(config.rateLimitPerAddress, 0, 1000000)},
        {"--rate-limit-window", integer(config.rateLimitWindowSeconds, 1, 30 * day)},
        {"--max-body", integer(config.maxBodyBytes, 1024, 1LL << 30)},
        {"--max-import-body", integer(config.maxImportBodyBytes, 1024, 1LL << 30)},
        {"--demo-email", text(config.demoEmail)},
        {"--demo-password", text(config.demoPassword)},
    };

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string arg = arguments[i];
        std::optional<std::string> value;
        // Only an argument starting with "--" is split, at its first '=': "--port=8080" gives
        // option "--port" with value "8080". "-h=x" stays whole and is reported as unknown.
        if (auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
        }
        // Help and version return at once, before later arguments are checked, and they ignore any
        // "=value" given with them.
        if (arg == "--help" || arg == "-h")
            return ParseOutcome{std::nullopt, 0, helpText()};
        if (arg == "--version")
            return ParseOutcome{std::nullopt, 0, "tarven-server " TARVEN_SERVER_VERSION "\n"};
        if (arg == "--seed-demo-if-empty" || arg == "--quiet") {
            // A flag given as "--quiet=1" is an error, not silently accepted.
            if (value)
                return error(arg + " takes no value");
            if (arg == "--quiet")
                config.requestLog = false;
            else
                config.seedDemoIfEmpty = true;
            continue;
        }
        auto it = valued.find(arg);
        if (it == valued.end())
            return error("unknown option " + arg);
        // A separate value is the next argument, whatever it looks like, so "--address --quiet"
        // sets the address to "--quiet".
        if (!value) {
            if (i + 1 >= arguments.size())
                return error(arg + " needs a value");
            value = arguments[++i];
        }
        if (!it->second(*value))
            return error("invalid value for " + arg + ": " + *value);
    }
    // The import limit is raised to at least the general body limit. With --max-body 67108864 and
    // the default import limit of 33554432, both end at 67108864.
    if (config.maxImportBodyBytes < config.maxBodyBytes)
        config.maxImportBodyBytes = config.maxBodyBytes;
    return ParseOutcome{config, 0, {}};
}

} // namespace tarven::server
