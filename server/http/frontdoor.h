#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace tarven::server {

// How many connections the server holds and for how long.
struct ConnectionLimits {
    int workers = 16;                             // threads that run requests
    std::size_t queueLength = 256;                // complete request heads waiting for a worker; beyond: 503
    int maxConnections = 512;                     // open connections in total; beyond: 503
    int maxConnectionsPerAddress = 32;            // open connections of one client address; beyond: 503
    std::chrono::milliseconds headTimeout{10000}; // from the first byte to the end of the head
    std::chrono::milliseconds bodyTimeout{60000}; // for reading a body and writing the answer
    std::chrono::milliseconds idleTimeout{5000};  // between two requests of a kept-alive connection
    std::size_t maxHeadBytes = 16 * 1024;
    int keepAliveRequests = 1000;
    // Addresses exempt from the per-address cap (a reverse proxy multiplexes many clients).
    std::vector<std::string> exemptAddresses;
};

// An HTTP server whose connections are not tied to a thread while they are idle or still sending
// their request head: one poller thread collects heads of all connections (each within the head
// deadline) and hands complete ones to a bounded queue served by the worker threads, so slow or
// silent clients cannot occupy the workers. Connections over the caps, and requests arriving while
// the queue is full, get 503 with Retry-After at once. Routing, parsing and answers are the library's.
class FrontDoor : public httplib::Server {
public:
    explicit FrontDoor(ConnectionLimits limits);
    ~FrontDoor() override;

    // Raises the listen backlog (call after binding); bursts of connections then wait in the kernel
    // instead of being dropped and retried a second later.
    void widenBacklog(int backlog);

    // Called on a worker while it handles a request: the connection closes after this answer. A body
    // the request declared but that was not read is then received and thrown away (for a short time)
    // so the client sees the answer instead of a reset connection.
    static void closeAfterAnswer();

    // Connections currently open (for tests and statistics).
    int openConnections() const;

    struct Impl;

private:
    bool process_and_close_socket(socket_t sock) override;
    std::unique_ptr<Impl> d;
};

} // namespace tarven::server
