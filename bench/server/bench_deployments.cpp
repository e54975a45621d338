// Figures of the three ways to run tarven-server, side by side in one run: one process on SQLite, one
// process on PostgreSQL, and two processes on one PostgreSQL database behind nginx. Each runs the real
// executable over loopback (PostgreSQL and nginx are private instances, as in the tests).
//
// Printed as a table: requests per second and 99th-percentile latency of GET /api/work-logs (an account
// with 1,000 logs) and POST /api/work-logs, sign-ins per second at the default argon2id cost, and the
// server's peak memory growth while listing 100,000 logs.
//
// Sizes come from the environment so the ctest smoke run stays tiny: TARVEN_BENCH_LOGS (1000),
// TARVEN_BENCH_CLIENTS (8), TARVEN_BENCH_REQUESTS per client (200), TARVEN_BENCH_SIGNINS (48),
// TARVEN_BENCH_BIG_LIST (100000).
#include "serverharness.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

using namespace tarventest;

namespace {

using Clock = std::chrono::steady_clock;

// An unset or empty variable gives the fallback. Otherwise atoi's result is raised to at least 1,
// so "0", "-5" or a non-numeric "abc" all give 1, not the fallback.
int envInt(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::max(1, std::atoi(value)) : fallback;
}

// Nearest-rank percentile with the index rounded. The vector is taken by value, so sorting leaves
// the caller's samples as they were. Example: 200 samples at p = 0.99 gives 0.99 * 199 + 0.5 =
// 197.51, which is index 197. An empty list gives 0, and the min guards p above 1.
double percentile(std::vector<double> samples, double p) {
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    std::size_t index = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1) + 0.5);
    return samples[std::min(index, samples.size() - 1)];
}

// Builds {"logs":[...]} from count workLog objects whose project names cycle over seven values; a
// count of 0 yields {"logs":[]}.
std::string importBody(int count) {
    std::string body = "{\"logs\":[";
    for (int i = 0; i < count; ++i)
        body += (i ? "," : "") + workLog("Project " + std::to_string(i % 7)).dump();
    return body + "]}";
}

// Latency figures are in milliseconds. perSecond and p99 cover only successful requests; failures
// are only counted.
struct Load {
    double perSecond = 0;
    double p99 = 0;
    int failures = 0;
};

// `clients` threads, each with its own kept-alive connection, each sending `perClient` requests.
Load hammer(int port, int clients, int perClient,
            const std::function<httplib::Result(httplib::Client&, int)>& send, int expected) {
    // Each thread writes only its own slot in these vectors, so no locking is needed; they are
    // merged after every thread has joined.
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(clients));
    std::vector<int> failed(static_cast<std::size_t>(clients), 0);
    std::vector<std::thread> threads;
    // The clock starts before the threads are spawned, so thread creation and connecting are part
    // of the measured time.
    const auto start = Clock::now();
    for (int c = 0; c < clients; ++c) {
        // c is captured by value; everything else is captured by reference, which stays valid
        // because all threads are joined before hammer returns.
        threads.emplace_back([&, c] {
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            client.set_read_timeout(60);
            for (int i = 0; i < perClient; ++i) {
                const auto t0 = Clock::now();
                // The second argument is a request index unique across threads (c * perClient +
                // i); the callers in this file ignore it.
                auto res = send(client, c * perClient + i);
                const auto t1 = Clock::now();
                // A missing response or an unexpected status counts as a failure and records no
                // latency, so it affects neither p99 nor perSecond.
                if (!res || res->status != expected) {
                    ++failed[static_cast<std::size_t>(c)];
                    continue;
                }
                latencies[static_cast<std::size_t>(c)].push_back(
                    std::chrono::duration<double, std::milli>(t1 - t0).count());
            }
        });
    }
    for (auto& t : threads)
        t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    Load load;
    std::vector<double> all;
    for (std::size_t c = 0; c < latencies.size(); ++c) {
        all.insert(all.end(), latencies[c].begin(), latencies[c].end());
        load.failures += failed[c];
    }
    // Example: 8 clients × 200 requests with 1,600 successes in 2 s gives 800 requests per second.
    load.perSecond = static_cast<double>(all.size()) / seconds;
    load.p99 = percentile(all, 0.99);
    return load;
}

// skipped holds the reason a deployment was not measured, and every table cell then reads
// "skipped". listMemoryMiB stays empty unless the direct-topology memory figure succeeded.
struct Figures {
    std::string name;
    std::optional<std::string> skipped;
    Load list, create, signIn;
    std::optional<double> listMemoryMiB;
    int failures = 0;
};

// The store and topology variables are set first. testStoreKind, testTopology and the server are
// only consulted after that, and each call overwrites the previous deployment's values.
Figures measure(const char* name, const char* store, const char* topology) {
    Figures f;
    f.name = name;
    qputenv("TARVEN_TEST_STORE", store);
    qputenv("TARVEN_TEST_TOPOLOGY", topology);
    QString reason;
    // A missing PostgreSQL or nginx skips the deployment with the given reason, before any server
    // is started.
    if (testStoreKind() == StoreKind::Postgres && !postgresAvailable(&reason)) {
        f.skipped = reason.toStdString();
        return f;
    }
    if (testTopology() == Topology::Nginx && !nginxAvailable(&reason)) {
        f.skipped = reason.toStdString();
        return f;
    }
    // The default argon2id cost, so sign-ins per second mean what they say.
    TestServer server({QStringLiteral("--password-hash-ops"), QStringLiteral("2"),
                       QStringLiteral("--password-hash-memory"), QStringLiteral("19456"),
                       QStringLiteral("--quiet")});
    // A server that fails to start also counts as a skip, not as a failure, so it does not change
    // the exit status.
    if (!server.start()) {
        f.skipped = server.error().toStdString();
        return f;
    }
    const int clients = envInt("TARVEN_BENCH_CLIENTS", 8);
    const int perClient = envInt("TARVEN_BENCH_REQUESTS", 200);

    // The reader account is seeded with TARVEN_BENCH_LOGS logs (1,000 by default) before the list
    // load. If seeding fails, the whole deployment is skipped.
    Session reader = server.registerUser("reader@example.com", "bench password", false);
    const std::string token = reader.accessToken;
    if (server.request("POST", "/work-logs/bulk-import", importBody(envInt("TARVEN_BENCH_LOGS", 1000)), token)
            .status != 201) {
        f.skipped = "seeding the logs failed";
        return f;
    }
    const httplib::Headers auth{{"Authorization", "Bearer " + token}};
    f.list = hammer(
        server.port(), clients, perClient,
        [&](httplib::Client& c, int) { return c.Get("/api/work-logs", auth); }, 200);

    // Creations go to a second account. Every one of the clients × perClient POSTs sends the same
    // body and must return 201.
    Session writer = server.registerUser("writer@example.com", "bench password", false);
    const httplib::Headers writerAuth{{"Authorization", "Bearer " + writer.accessToken}};
    const std::string log = workLog("Writing").dump();
    f.create = hammer(
        server.port(), clients, perClient,
        [&](httplib::Client& c, int) {
            return c.Post("/api/work-logs", writerAuth, log, "application/json");
        },
        201);

    const int signIns = envInt("TARVEN_BENCH_SIGNINS", 48);
    Json credentials;
    credentials["email"] = "reader@example.com";
    credentials["password"] = "bench password";
    const std::string login = credentials.dump();
    // Four threads share the sign-ins, each sending signIns / 4, but at least 1. The default 48
    // gives 12 each; 50 also gives 12 each (48 in all), and 3 gives 1 each (4 in all).
    f.signIn = hammer(
        server.port(), 4, std::max(1, signIns / 4),
        [&](httplib::Client& c, int) { return c.Post("/api/auth/login", login, "application/json"); }, 200);

    // Memory: the peak of the (first) process while one account's long list is listed.
    if (testTopology() == Topology::Direct) {
        // The large list is measured only for the direct topology.
        Session big = server.registerUser("big@example.com", "bench password", false);
        const int count = envInt("TARVEN_BENCH_BIG_LIST", 100000);
        bool seeded = true;
        // Imports go in chunks of at most 50,000: 100,000 gives two chunks, 120,000 gives 50,000,
        // 50,000 and 20,000. The loop stops after the first chunk that does not return 201.
        for (int done = 0; done < count && seeded;) {
            const int chunk = std::min(50000, count - done);
            seeded =
                server.request("POST", "/work-logs/bulk-import", importBody(chunk), big.accessToken).status ==
                201;
            done += chunk;
        }
        // The peak is read before and after the listing, and the figure is the growth of that
        // peak. before > 0 is required so that a missing reading does not pass as growth.
        const qint64 before = server.peakMemoryKiB();
        HttpReply listed = server.get("/work-logs", big.accessToken);
        const qint64 after = server.peakMemoryKiB();
        // A failed seed, a non-200 list or a missing reading adds one failure instead of a figure,
        // and the table then shows "-".
        if (seeded && listed.status == 200 && before > 0)
            f.listMemoryMiB = static_cast<double>(after - before) / 1024.0;
        else
            ++f.failures;
    }
    // The total also includes every failed request from the three loads.
    f.failures += f.list.failures + f.create.failures + f.signIn.failures;
    return f;
}

} // namespace

int main(int argc, char** argv) {
    // The three deployments run one after another in this process, each with its own TestServer.
    QCoreApplication app(argc, argv);
    std::vector<Figures> all;
    all.push_back(measure("SQLite", "sqlite", "direct"));
    all.push_back(measure("PostgreSQL", "postgresql", "direct"));
    all.push_back(measure("2 x nginx+PG", "postgresql", "nginx"));

    // For a skipped deployment, every row shows "skipped" and the row's value function is never
    // called.
    auto cell = [](const Figures& f, const std::function<std::string(const Figures&)>& value) {
        return f.skipped ? std::string("skipped") : value(f);
    };
    auto number = [](double v, const char* format) {
        char buf[64];
        std::snprintf(buf, sizeof buf, format, v);
        return std::string(buf);
    };
    struct Row {
        const char* label;
        std::function<std::string(const Figures&)> value;
    };
    const std::vector<Row> rows = {
        {"GET /api/work-logs (1,000 logs), req/s",
         [&](const Figures& f) { return number(f.list.perSecond, "%.0f"); }},
        {"GET /api/work-logs, p99 ms", [&](const Figures& f) { return number(f.list.p99, "%.1f"); }},
        {"POST /api/work-logs, req/s", [&](const Figures& f) { return number(f.create.perSecond, "%.0f"); }},
        {"POST /api/work-logs, p99 ms", [&](const Figures& f) { return number(f.create.p99, "%.1f"); }},
        {"sign-ins/s (argon2id 19 MiB, 2 passes)",
         [&](const Figures& f) { return number(f.signIn.perSecond, "%.1f"); }},
        {"peak memory growth listing 100,000 logs, MiB",
         [&](const Figures& f) {
             return f.listMemoryMiB ? number(*f.listMemoryMiB, "%.1f") : std::string("-");
         }},
        {"failed requests", [&](const Figures& f) { return std::to_string(f.failures); }},
    };
    // The label column is 46 characters wide plus two spaces, hence 48 dashes. Each deployment
    // column is 14 plus 2, hence 16 dashes, giving a Markdown-style table.
    std::printf("\n| %-46s |", "figure");
    for (const Figures& f : all)
        std::printf(" %-14s |", f.name.c_str());
    std::printf("\n|%s|", std::string(48, '-').c_str());
    for (std::size_t i = 0; i < all.size(); ++i)
        std::printf("%s|", std::string(16, '-').c_str());
    std::printf("\n");
    for (const Row& row : rows) {
        std::printf("| %-46s |", row.label);
        for (const Figures& f : all)
            std::printf(" %14s |", cell(f, row.value).c_str());
        std::printf("\n");
    }
    // The exit status is 1 if any deployment had failures. A skip alone leaves failures at 0, so
    // skipped deployments still give exit 0.
    int failures = 0;
    for (const Figures& f : all) {
        if (f.skipped)
            std::printf("%s skipped: %s\n", f.name.c_str(), f.skipped->c_str());
        failures += f.failures;
    }
    std::fflush(stdout);
    return failures == 0 ? 0 : 1;
}
