#pragma once

#include "server/config.h"

#include <memory>
#include <ostream>
#include <string>

namespace tarven::server {

namespace store {
class Store;
}

// The REST service under /api on top of the SQLite store: accounts and sessions, work logs, the
// profile, support tickets and release descriptors. `out` receives the start-up line, mail notices
// and demo credentials; `err` the request log and failures.
class Service {
public:
    Service(ServerConfig config, std::ostream& out, std::ostream& err);
    ~Service();

    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Binds the listening socket; returns the port (the chosen one for port 0). Throws on failure.
    int bind();
    // Runs the demo seed when configured (call after bind, so links use the real port).
    void seedDemo();
    // Serves until stop() is called; prints "tarven-server listening on <url>" once ready.
    bool listen();
    void stop();
    // Waits until the server accepts connections (for in-process use from another thread).
    void waitUntilReady();

    // http://address:port, without "/api".
    std::string baseUrl() const;
    const ServerConfig& config() const;
    store::Store& store();

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

} // namespace tarven::server
