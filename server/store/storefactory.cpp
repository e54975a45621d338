/*
 * Picks the store backend from the configured database: a text that isPostgresUri accepts opens a
 * PostgresStore with the configured connection count, and anything else opens an SQLite file at
 * that path.
 */
#include "server/store/storefactory.h"

#include "server/config.h"
#include "server/store/postgresstore.h"
#include "server/store/sqlitestore.h"

namespace tarven::server::store {

std::unique_ptr<Store> openStore(const ServerConfig& config) {
    const std::string database = config.database.string();
    if (isPostgresUri(database))
        return std::make_unique<PostgresStore>(database, config.databaseConnections);
    return std::make_unique<SqliteStore>(config.database);
}

} // namespace tarven::server::store
