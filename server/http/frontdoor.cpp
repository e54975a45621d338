/*
 * Admits HTTP connections ahead of the library's request handling, and hands each connection from
 * thread to thread by unique_ptr so one owner holds it at a time. The accepting thread counts a
 * new socket against the total and per-address limits, then gives it to a single epoll poller. The
 * poller gathers request heads, watches idle keep-alive sockets, drains uploads after a closing
 * answer and enforces their deadlines. A connection with a complete head moves to a bounded queue
 * served by worker threads. Each worker runs process_request over ConnectionStream, then hands the
 * connection back to the poller, queues its next buffered request, or closes it. Impl::mutex
 * guards the queue, the hand-over list and the counters; the threads start when the library asks
 * for its task queue and stop in Impl::shutdown.
 */
#include "server/http/frontdoor.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace tarven::server {

namespace {

using Clock = std::chrono::steady_clock;

// How long, and how much, an unread request body is received and discarded before closing.
constexpr auto drainTime = std::chrono::seconds(2);
// Together with drainTime, a client still sending after a closing answer gets at most two seconds
// and 64 MiB before its socket is closed.
constexpr std::size_t drainBytes = 64 * 1024 * 1024;

struct Connection {
    // Head: the bytes of a request head are awaited under the head deadline. Idle: a kept-alive
    // connection waits for its next request. Draining: the write side is shut, and incoming bytes
    // are counted and dropped.
    enum class State { Head, Idle, Draining };
    int fd = -1;
    std::string address;
    int port = 0;
    std::string buffer;   // received, not yet consumed bytes
    // Bytes before this offset were already handed to the library; compact removes them after each
    // request.
    std::size_t used = 0; // consumed prefix of buffer
    State state = State::Head;
    // Means the head, idle or drain deadline depending on state; checked only while the poller
    // holds the connection.
    Clock::time_point deadline;
    std::size_t drained = 0;
    // Requests served on this connection so far, compared with keepAliveRequests.
    int served = 0;
    // Set by closeAfterAnswer during a request and reset at the start of each serve.
    bool closeAfter = false;

    std::string_view pending() const { return std::string_view(buffer).substr(used); }
    void compact() {
        buffer.erase(0, used);
        used = 0;
    }
    // The head counts as complete once a blank line appears anywhere in the unread bytes, with
    // either CRLF or bare LF line ends.
    bool hasHead() const {
        std::string_view p = pending();
        return p.find("\r\n\r\n") != std::string_view::npos || p.find("\n\n") != std::string_view::npos;
    }
};

// Points at the connection the current worker thread is serving, so closeAfterAnswer, called from
// a handler, can flag it; null at all other times.
thread_local Connection* t_current = nullptr;

// Writes a complete answer with Connection: close. Any status other than 503 or 431 gets the 408
// text, and only 503 carries Retry-After.
void sendRefusal(int fd, int status) {
    const char* text = status == 503   ? "503 Service Unavailable"
                       : status == 431 ? "431 Request Header Fields Too Large"
                                       : "408 Request Timeout";
    const char* message = status == 503   ? "The service is busy; please try again"
                          : status == 431 ? "Request head is too large"
                                          : "Request head took too long";
    std::string body = std::string("{\"message\":\"") + message + "\"}";
    std::string answer = std::string("HTTP/1.1 ") + text +
                         "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\nConnection: close\r\n" +
                         (status == 503 ? "Retry-After: 1\r\n" : "") + "\r\n" + body;
    // Best effort: a small answer fits the socket buffer, the connection closes either way.
    [[maybe_unused]] ssize_t n = ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// The library's view of one request on a connection: first what the poller already received, then
// the socket, each wait bounded by the request's deadline.
class ConnectionStream final : public httplib::Stream {
public:
    // One deadline covers the whole request: reading the body and writing the answer alike.
    ConnectionStream(Connection& c, Clock::time_point deadline, const std::atomic<bool>& stopping)
        : m_c(c), m_deadline(deadline), m_stopping(stopping) {}

    bool failed() const { return m_failed; }

    // Always true, because a read that finds nothing waits or fails inside read itself.
    bool is_readable() const override { return true; }
    bool is_writable() const override { return !m_failed; }

    // Bytes the poller already buffered are returned first, so nothing received past the head is
    // lost. A recv result of 0 is passed on as end of stream; an error or an expired wait marks
    // the stream failed.
    ssize_t read(char* ptr, size_t size) override {
        std::string_view pending = m_c.pending();
        if (!pending.empty()) {
            std::size_t n = std::min(size, pending.size());
            std::memcpy(ptr, pending.data(), n);
            m_c.used += n;
            return static_cast<ssize_t>(n);
        }
        for (;;) {
            ssize_t n = ::recv(m_c.fd, ptr, size, MSG_DONTWAIT);
            if (n >= 0)
                return n;
            if (errno == EINTR)
                continue;
            if ((errno != EAGAIN && errno != EWOULDBLOCK) || !wait(POLLIN)) {
                m_failed = true;
                return -1;
            }
        }
    }

    // Loops until every byte is sent, waiting for POLLOUT when the socket buffer is full. It
    // returns either the full size or -1, never a partial count.
    ssize_t write(const char* ptr, size_t size) override {
        std::size_t written = 0;
        while (written < size) {
            ssize_t n = ::send(m_c.fd, ptr + written, size - written, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                written += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait(POLLOUT))
                continue;
            m_failed = true;
            return -1;
        }
        return static_cast<ssize_t>(size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = m_c.address;
        port = m_c.port;
    }
    // Leaves an empty address and port 0 when getsockname fails or the family is neither IPv4 nor
    // IPv6.
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        ip.clear();
        port = 0;
        if (::getsockname(m_c.fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        char text[INET6_ADDRSTRLEN] = {};
        if (addr.ss_family == AF_INET) {
            auto* in = reinterpret_cast<sockaddr_in*>(&addr);
            ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
            port = ntohs(in->sin_port);
        } else if (addr.ss_family == AF_INET6) {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&addr);
            ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
            port = ntohs(in6->sin6_port);
        }
        ip = text;
    }
    socket_t socket() const override { return m_c.fd; }

private:
    // Waits in short steps, so a stopping server does not wait for a slow client's deadline.
    bool wait(short events) {
        for (;;) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - Clock::now()).count();
            // A stop or a passed deadline returns false, which read and write turn into a failed
            // stream. Each poll waits at most 200 ms.
            if (left <= 0 || m_stopping.load())
                return false;
            pollfd p{m_c.fd, events, 0};
            int rc = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 200)));
            if (rc > 0)
                return !(p.revents & (POLLERR | POLLNVAL));
            if (rc < 0 && errno != EINTR)
                return false;
        }
    }

    Connection& m_c;
    Clock::time_point m_deadline;
    // Refers to Impl::stoppingFlag and is read without the mutex on every wait step.
    const std::atomic<bool>& m_stopping;
    bool m_failed = false;
};

} // namespace

struct FrontDoor::Impl {
    Impl(FrontDoor& s, ConnectionLimits l) : server(s), limits(std::move(l)) {}

    FrontDoor& server;
    const ConnectionLimits limits;

    mutable std::mutex mutex; // guards everything below
    std::condition_variable workAvailable;
    std::deque<std::unique_ptr<Connection>> queue;
    std::vector<std::unique_ptr<Connection>> incoming; // for the poller to watch
    // Open connections per peer address. An entry is erased when its count reaches zero, so the
    // map holds only addresses with open connections.
    std::unordered_map<std::string, int> perAddress;
    // Every admitted connection not yet released, whether it is queued, watched or being served.
    int open = 0;
    bool running = false;
    bool stopping = false;
    // Set together with stopping under the mutex, so ConnectionStream can read it without locking.
    std::atomic<bool> stoppingFlag{false}; // the same, readable without the lock

    int epollFd = -1;
    // An eventfd registered with epoll; writing to it ends the poller's epoll_wait early.
    int wakeFd = -1;
    std::thread poller;
    std::vector<std::thread> workers;

    void start();
    void shutdown();
    bool exempt(const std::string& address) const {
        return std::find(limits.exemptAddresses.begin(), limits.exemptAddresses.end(), address) !=
               limits.exemptAddresses.end();
    }
    // Closes the socket and returns its slots in the total and per-address counts. Every admitted
    // connection must end here exactly once, or the counts stay too high and later connections are
    // refused.
    void release(std::unique_ptr<Connection> c) {
        ::close(c->fd);
        std::lock_guard lock(mutex);
        --open;
        if (auto it = perAddress.find(c->address); it != perAddress.end() && --it->second <= 0)
            perAddress.erase(it);
    }
    void refuse(std::unique_ptr<Connection> c, int status) {
        sendRefusal(c->fd, status);
        release(std::move(c));
    }
    // Only the poller adds sockets to epoll. Other threads leave connections in incoming and wake
    // it.
    void toPoller(std::unique_ptr<Connection> c) {
        {
            std::lock_guard lock(mutex);
            incoming.push_back(std::move(c));
        }
        wake();
    }
    void wake() {
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeFd, &one, sizeof one);
    }
    // A full queue or a stop refuses the connection with 503 and closes it. The notify comes after
    // the unlock, so the woken worker does not block straight away on the mutex.
    void dispatch(std::unique_ptr<Connection> c) {
        std::unique_lock lock(mutex);
        if (queue.size() >= limits.queueLength || stopping) {
            lock.unlock();
            refuse(std::move(c), 503);
            return;
        }
        queue.push_back(std::move(c));
        lock.unlock();
        workAvailable.notify_one();
    }
    void pollLoop();
    void workLoop();
    void serve(std::unique_ptr<Connection> c);
};

namespace {

// The accept loop hands each new socket over at once; see FrontDoor::process_and_close_socket.
class AdmissionQueue final : public httplib::TaskQueue {
public:
    explicit AdmissionQueue(FrontDoor::Impl& d) : m_d(d) {}
    // Runs each task at once on the accepting thread; that task is only the admission step, which
    // never waits for the client.
    void enqueue(std::function<void()> fn) override { fn(); }
    // When the library shuts down its task queue, the poller and workers stop as well.
    void shutdown() override { m_d.shutdown(); }

private:
    FrontDoor::Impl& m_d;
};

} // namespace

FrontDoor::FrontDoor(ConnectionLimits limits) : d(std::make_unique<Impl>(*this, std::move(limits))) {
    // The threads start when the library creates its task queue, not in the constructor; start
    // does nothing if they already run.
    new_task_queue = [this] {
        d->start();
        return new AdmissionQueue(*d);
    };
}

// Stops and joins the threads if they run; shutdown returns at once otherwise.
FrontDoor::~FrontDoor() {
    d->shutdown();
}

// Calling listen again on the bound socket changes its backlog; before the socket exists nothing
// happens.
void FrontDoor::widenBacklog(int backlog) {
    if (svr_sock_ != INVALID_SOCKET)
        ::listen(svr_sock_, backlog);
}

// Only has an effect on a worker thread while it serves a request; anywhere else t_current is
// null.
void FrontDoor::closeAfterAnswer() {
    if (t_current)
        t_current->closeAfter = true;
}

int FrontDoor::openConnections() const {
    std::lock_guard lock(d->mutex);
    return d->open;
}

// Runs on the accepting thread: decides at once whether the connection may stay, then leaves it to
// the poller. Nothing here waits for the client.
bool FrontDoor::process_and_close_socket(socket_t sock) {
    auto c = std::make_unique<Connection>();
    c->fd = sock;
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    char text[INET6_ADDRSTRLEN] = {};
    // A failing getpeername leaves the address empty and the port 0, so all such sockets share one
    // per-address count under "".
    if (::getpeername(sock, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        if (addr.ss_family == AF_INET) {
            auto* in = reinterpret_cast<sockaddr_in*>(&addr);
            ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
            c->port = ntohs(in->sin_port);
        } else if (addr.ss_family == AF_INET6) {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&addr);
            ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
            c->port = ntohs(in6->sin6_port);
        }
    }
    c->address = text;
    ::fcntl(sock, F_SETFL, ::fcntl(sock, F_GETFL) | O_NONBLOCK);
    c->state = Connection::State::Head;
    c->deadline = Clock::now() + d->limits.headTimeout;

    bool admitted = false;
    {
        std::lock_guard lock(d->mutex);
        // operator[] creates a zero entry for a new address; the else branch erases it again when
        // the connection is refused, so refused newcomers leave no entry.
        int& mine = d->perAddress[c->address];
        // Exempt addresses skip only the per-address limit; the total limit and the stop still
        // apply.
        if (!d->stopping && d->open < d->limits.maxConnections &&
            (mine < d->limits.maxConnectionsPerAddress || d->exempt(c->address))) {
            ++mine;
            ++d->open;
            admitted = true;
        } else if (mine == 0) {
            d->perAddress.erase(c->address);
        }
    }
    if (!admitted) {
        // A refused socket was never counted, so it is closed here directly instead of through
        // release.
        sendRefusal(sock, 503);
        ::close(sock);
        return true;
    }
    d->toPoller(std::move(c));
    return true;
}

void FrontDoor::Impl::start() {
    std::lock_guard lock(mutex);
    if (running)
        return;
    running = true;
    stopping = false;
    stoppingFlag = false;
    // Created before the threads start, since pollLoop and wake both use these descriptors.
    epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = wakeFd;
    ::epoll_ctl(epollFd, EPOLL_CTL_ADD, wakeFd, &ev);
    poller = std::thread([this] { pollLoop(); });
    // At least one worker runs, even if limits.workers is zero or negative.
    for (int i = 0; i < std::max(1, limits.workers); ++i)
        workers.emplace_back([this] { workLoop(); });
}

void FrontDoor::Impl::shutdown() {
    {
        std::lock_guard lock(mutex);
        if (!running)
            return;
        stopping = true;
        stoppingFlag = true;
    }
    // The eventfd write ends the poller's wait early, and notify_all wakes idle workers.
    wake();
    workAvailable.notify_all();
    // Workers are joined first. A worker finishing a request may still call toPoller, which writes
    // to wakeFd, so both descriptors stay open until every thread is joined.
    for (auto& t : workers)
        t.join();
    workers.clear();
    if (poller.joinable())
        poller.join();
    // Connections still queued, or handed back by workers after the poller left, are released
    // here.
    std::deque<std::unique_ptr<Connection>> left;
    std::vector<std::unique_ptr<Connection>> waiting;
    {
        std::lock_guard lock(mutex);
        left.swap(queue);
        waiting.swap(incoming);
    }
    for (auto& c : left)
        release(std::move(c));
    for (auto& c : waiting)
        release(std::move(c));
    ::close(epollFd);
    ::close(wakeFd);
    std::lock_guard lock(mutex);
    // Clearing running lets start run again later.
    running = false;
}

void FrontDoor::Impl::pollLoop() {
    // The poller's own connections, keyed by socket; only this thread touches them, so no lock is
    // needed.
    std::unordered_map<int, std::unique_ptr<Connection>> watched;
    // Removes a connection from epoll and from watched, and returns ownership; the caller must
    // then dispatch, refuse or release it.
    auto unwatch = [&](int fd) {
        auto it = watched.find(fd);
        std::unique_ptr<Connection> c = std::move(it->second);
        watched.erase(it);
        ::epoll_ctl(epollFd, EPOLL_CTL_DEL, fd, nullptr);
        return c;
    };
    std::vector<epoll_event> events(128);
    char chunk[16 * 1024];
    for (;;) {
        {
            std::lock_guard lock(mutex);
            if (stopping)
                break;
        }
        // The 100 ms timeout bounds how late a stop or a deadline is noticed. An interrupted wait
        // returns -1 and only skips event handling for this round.
        int n = ::epoll_wait(epollFd, events.data(), static_cast<int>(events.size()), 100);
        const auto now = Clock::now();
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == wakeFd) {
                std::uint64_t value;
                [[maybe_unused]] ssize_t r = ::read(wakeFd, &value, sizeof value);
                continue;
            }
            auto it = watched.find(fd);
            if (it == watched.end())
                continue;
            Connection& c = *it->second;
            bool closed = false;
            // Reads until EAGAIN, a complete head or an oversized head. Whatever stays unread
            // remains in the kernel for ConnectionStream to read later.
            for (;;) {
                ssize_t got = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
                if (got > 0) {
                    // While draining, data is only counted; more than 64 MiB closes the connection
                    // at once.
                    if (c.state == Connection::State::Draining) {
                        c.drained += static_cast<std::size_t>(got);
                        if (c.drained > drainBytes) {
                            closed = true;
                            break;
                        }
                        continue;
                    }
                    // The first byte on an idle connection starts a new request and gives it a
                    // full head timeout from now.
                    if (c.state == Connection::State::Idle) {
                        c.state = Connection::State::Head;
                        c.deadline = now + limits.headTimeout;
                    }
                    c.buffer.append(chunk, static_cast<std::size_t>(got));
                    if (c.hasHead() || c.pending().size() > limits.maxHeadBytes)
                        break;
                    continue;
                }
                if (got < 0 && errno == EINTR)
                    continue;
                if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                    break;
                // Reached when recv returns 0 because the peer closed, or on any other error.
                closed = true; // end of stream or error
                break;
            }
            if (closed) {
                release(unwatch(fd));
            } else if (c.state == Connection::State::Head && c.hasHead()) {
                // Leaving epoll before dispatch means the worker alone reads from the socket.
                dispatch(unwatch(fd));
            } else if (c.state == Connection::State::Head && c.pending().size() > limits.maxHeadBytes) {
                refuse(unwatch(fd), 431);
            }
        }

        // Connections handed over by the accepting thread and by workers. One whose head is
        // already complete goes straight to the queue instead of into epoll.
        std::vector<std::unique_ptr<Connection>> arrived;
        {
            std::lock_guard lock(mutex);
            arrived.swap(incoming);
        }
        for (auto& c : arrived) {
            if (c->state == Connection::State::Head && c->hasHead()) {
                dispatch(std::move(c));
                continue;
            }
            epoll_event ev{};
            // EPOLLRDHUP reports a peer's half-close; the following recv returns 0 and the
            // connection is released.
            ev.events = EPOLLIN | EPOLLRDHUP;
            ev.data.fd = c->fd;
            // If registration fails, the connection is released rather than left unwatched.
            if (::epoll_ctl(epollFd, EPOLL_CTL_ADD, c->fd, &ev) != 0) {
                release(std::move(c));
                continue;
            }
            int fd = c->fd;
            watched.emplace(fd, std::move(c));
        }

        // Deadlines: a head that takes too long, an idle keep-alive, a drain that has had its time.
        std::vector<int> expired;
        for (const auto& [fd, c] : watched) {
            if (now >= c->deadline)
                expired.push_back(fd);
        }
        for (int fd : expired) {
            std::unique_ptr<Connection> c = unwatch(fd);
            // Only a request that had started gets a 408. An idle connection, a head wait with no
            // bytes, or a finished drain is closed without an answer.
            if (c->state == Connection::State::Head && !c->pending().empty())
                refuse(std::move(c), 408);
            else
                release(std::move(c));
        }
    }
    // Connections still watched at a stop are closed here; anything left in incoming is released
    // by shutdown.
    for (auto& [fd, c] : watched)
        release(std::move(c));
}

void FrontDoor::Impl::workLoop() {
    for (;;) {
        std::unique_ptr<Connection> c;
        {
            std::unique_lock lock(mutex);
            // On a stop, workers keep taking queued connections until the queue is empty and only
            // then return; each of those is served as a last request.
            workAvailable.wait(lock, [this] { return stopping || !queue.empty(); });
            if (queue.empty())
                return;
            c = std::move(queue.front());
            queue.pop_front();
        }
        serve(std::move(c));
    }
}

void FrontDoor::Impl::serve(std::unique_ptr<Connection> c) {
    bool stop;
    {
        std::lock_guard lock(mutex);
        stop = stopping;
    }
    // keepAliveRequests bounds the requests per connection: with 100, the 100th request is marked
    // last and the connection closes after its answer. During a stop every request is the last.
    const bool lastRequest = stop || ++c->served >= limits.keepAliveRequests;
    bool connectionClosed = false;
    c->closeAfter = false;
    // A fresh bodyTimeout deadline applies to this request only.
    ConnectionStream stream(*c, Clock::now() + limits.bodyTimeout, stoppingFlag);
    // Set around process_request, so closeAfterAnswer called from a handler on this thread finds
    // the connection.
    t_current = c.get();
    bool ok = false;
    try {
        ok = server.process_request(stream, lastRequest, connectionClosed, nullptr);
    } catch (...) {
        ok = false;
    }
    t_current = nullptr;
    // Drops the bytes of the request just handled; bytes of a following request stay in the
    // buffer.
    c->compact();

    if (!ok || stream.failed() || lastRequest || connectionClosed || c->closeAfter) {
        if (ok && !stream.failed() && c->closeAfter) {
            // Let the client finish sending what it declared, unread, so it sees the answer.
            ::shutdown(c->fd, SHUT_WR);
            // Buffered bytes are discarded; from here the poller only counts incoming bytes until
            // the drain limit or drainTime ends the connection.
            c->state = Connection::State::Draining;
            c->deadline = Clock::now() + drainTime;
            c->buffer.clear();
            toPoller(std::move(c));
            return;
        }
        release(std::move(c));
        return;
    }
    // A following request already fully buffered goes straight back to the queue, because epoll
    // would report no new data for it.
    if (c->hasHead()) {
        c->state = Connection::State::Head;
        dispatch(std::move(c));
        return;
    }
    // With nothing buffered, the connection waits idle under idleTimeout; a partial head keeps the
    // head timeout.
    c->state = c->pending().empty() ? Connection::State::Idle : Connection::State::Head;
    c->deadline =
        Clock::now() + (c->state == Connection::State::Idle ? limits.idleTimeout : limits.headTimeout);
    toPoller(std::move(c));
}

} // namespace tarven::server
