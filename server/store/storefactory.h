#pragma once

#include "server/store/store.h"

#include <memory>
#include <string>

namespace tarven::server {
struct ServerConfig;
}

namespace tarven::server::store {

// The store named by the configuration: PostgreSQL for a postgresql:// URI, otherwise an SQLite file.
std::unique_ptr<Store> openStore(const ServerConfig& config);

} // namespace tarven::server::store
