#pragma once

#include "server/auth/crypto.h"
#include "server/config.h"
#include "server/store/store.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace tarven::server::seed {

struct DemoSeed {
    bool created = false;
    std::string email;
    std::string password;
    std::string passwordSource; // where the password came from, for the printed line
};

// The demo month: work logs for the 30 days before `today` (local time), as request bodies.
// Several projects, paid and unpaid breaks, flat-rate days and an overnight shift.
std::vector<nlohmann::ordered_json> demoWorkLogs(std::time_t today);
nlohmann::ordered_json demoProfile(const std::string& email);

// When the store has no account: creates the verified demo account with its month of work logs and
// its profile. The password is --demo-password / TARVEN_DEMO_PASSWORD, else the documented default on
// a loopback address, else a generated one.
DemoSeed seedDemoIfEmpty(store::Store& store, const auth::PasswordHasher& hasher, const ServerConfig& config,
                         store::Millis now);

} // namespace tarven::server::seed
