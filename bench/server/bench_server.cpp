// Drives tarven-server over loopback HTTP: concurrent authenticated GET /api/work-logs on an account
// with 1,000 logs, and POST /api/work-logs/bulk-import of 10,000 logs. Reports requests per second
// and the 99th-percentile latency as counters.
//
// Sizes come from the environment so that the ctest smoke run stays tiny:
//   TARVEN_BENCH_LOGS (1000), TARVEN_BENCH_REQUESTS per client (200),
//   TARVEN_BENCH_IMPORT (10000), TARVEN_BENCH_IMPORT_ROUNDS (5).
#include "server/http/service.h"

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// The same parsing as above: unset or empty gives the fallback, and any other value is at least 1.
int envInt(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::max(1, std::atoi(value)) : fallback;
}

// The hourly rate runs from 25 to 34 via i % 10. Every fifth log has a 200 flat rate, and
// even-numbered logs include the break.
std::string logBody(int i) {
    Json j;
    j["project_name"] = "Project " + std::to_string(i % 7);
    j["start_time"] = "2026-03-05T08:00:00.000";
    j["end_time"] = "2026-03-05T16:30:00.000";
    j["hourly_rate"] = 25.0 + i % 10;
    j["daily_flat_rate"] = i % 5 == 0 ? 200.0 : 0.0;
    j["break_minutes"] = 30;
    j["include_break"] = i % 2 == 0;
    j["saved_tax"] = 21.0;
    return j.dump();
}

// Commas go only between elements, so a count of 0 gives {"logs":[]}.
std::string importBody(int count) {
    std::string body = "{\"logs\":[";
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            body += ',';
        body += logBody(i);
    }
    body += "]}";
    return body;
}

// Nearest-rank percentile on a sorted copy; for example, 1,600 samples at 0.99 gives index 1583
// (1582.51 rounded). Empty input gives 0.
double percentile(std::vector<double> samples, double p) {
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    std::size_t index = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1) + 0.5);
    return samples[std::min(index, samples.size() - 1)];
}

// One server for the whole run, in this process, on a free port with a temporary database.
class BenchServer {
public:
    // The directory name joins the process id and a clock reading, so runs at the same time get
    // separate databases. Port 0 lets bind pick a free port and return it; bind runs before the
    // listening thread starts, so m_port is known. The constructor waits on waitUntilReady before
    // the first registration.
    BenchServer() {
        m_dir = std::filesystem::temp_directory_path() /
                ("tarven-bench-" + std::to_string(::getpid()) + "-" +
                 std::to_string(Clock::now().time_since_epoch().count()));
        tarven::server::ServerConfig config;
        config.port = 0;
        config.database = m_dir / "bench.sqlite3";
        config.outbox = m_dir / "outbox";
        config.releases = m_dir / "releases";
        config.passwordHashOps = 1; // sign-in is not what is measured
        config.passwordHashMemoryKiB = 8;
        config.rateLimitPerAccount = 0;
        config.rateLimitPerAddress = 0;
        config.requestLog = false;
        // m_sink is declared before m_service, so it is built first and destroyed after, keeping
        // the stream given to Service alive for the service's whole life.
        m_service = std::make_unique<tarven::server::Service>(config, m_sink, std::cerr);
        m_port = m_service->bind();
        m_thread = std::thread([this] { m_service->listen(); });
        m_service->waitUntilReady();

        m_token = registerUser("reader@example.com");
        const int logs = envInt("TARVEN_BENCH_LOGS", 1000);
        httplib::Client client("127.0.0.1", m_port);
        auto res = client.Post("/api/work-logs/bulk-import", {{"Authorization", "Bearer " + m_token}},
                               importBody(logs), "application/json");
        // If seeding fails, the constructor throws out of instance(). Because the static local
        // then counts as not initialised, the next benchmark that calls instance() tries again.
        if (!res || res->status != 201)
            throw std::runtime_error("seeding the work logs failed");
    }
    // The service is stopped and its thread joined before the service is destroyed, so listen has
    // returned by then. Errors removing the directory are ignored.
    ~BenchServer() {
        m_service->stop();
        m_thread.join();
        m_service.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    // One server is created on first use and destroyed at program exit, so all benchmarks share
    // the same seeded reader account.
    static BenchServer& instance() {
        static BenchServer server;
        return server;
    }

    int port() const { return m_port; }
    const std::string& token() const { return m_token; }

    // Each call needs a new email; any non-201 reply throws. The access token from the reply is
    // returned.
    std::string registerUser(const std::string& email) {
        httplib::Client client("127.0.0.1", m_port);
        Json body;
        body["email"] = email;
        body["password"] = "bench password";
        auto res = client.Post("/api/auth/register", body.dump(), "application/json");
        if (!res || res->status != 201)
            throw std::runtime_error("registration failed");
        return Json::parse(res->body)["accessToken"].get<std::string>();
    }

private:
    std::filesystem::path m_dir;
    std::ostringstream m_sink;
    std::unique_ptr<tarven::server::Service> m_service;
    std::thread m_thread;
    int m_port = 0;
    std::string m_token;
};

void BM_ListWorkLogs(benchmark::State& state) {
    BenchServer& server = BenchServer::instance();
    // The client count comes from the Arg values (1, 4, 8). Each client keeps one connection alive
    // for its requests.
    const int clients = static_cast<int>(state.range(0));
    const int perClient = envInt("TARVEN_BENCH_REQUESTS", 200);
    std::vector<double> latencies;
    std::size_t total = 0, failures = 0;
    double seconds = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::vector<std::vector<double>> perThread(static_cast<std::size_t>(clients));
        std::vector<std::size_t> failed(static_cast<std::size_t>(clients), 0), received(perThread.size(), 0);
        const auto start = Clock::now();
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c) {
            threads.emplace_back([&, c] {
                httplib::Client client("127.0.0.1", server.port());
                client.set_keep_alive(true);
                const httplib::Headers headers{{"Authorization", "Bearer " + server.token()}};
                for (int i = 0; i < perClient; ++i) {
                    const auto t0 = Clock::now();
                    auto res = client.Get("/api/work-logs", headers);
                    const auto t1 = Clock::now();
                    if (!res || res->status != 200) {
                        ++failed[static_cast<std::size_t>(c)];
                        continue;
                    }
                    received[static_cast<std::size_t>(c)] += res->body.size();
                    perThread[static_cast<std::size_t>(c)].push_back(
                        std::chrono::duration<double, std::milli>(t1 - t0).count());
                }
            });
        }
        for (auto& t : threads)
            t.join();
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        for (std::size_t c = 0; c < perThread.size(); ++c) {
            latencies.insert(latencies.end(), perThread[c].begin(), perThread[c].end());
            failures += failed[c];
            bytes += received[c];
        }
        // total counts attempted requests, failures included, and req/s divides it by the wall
        // time summed over iterations.
        total += static_cast<std::size_t>(clients * perClient);
    }
    state.counters["req/s"] = static_cast<double>(total) / seconds;
    state.counters["p50_ms"] = percentile(latencies, 0.50);
    state.counters["p99_ms"] = percentile(latencies, 0.99);
    state.counters["failed"] = static_cast<double>(failures);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    // Any failure marks the whole run as an error after the counters are set.
    if (failures > 0)
        state.SkipWithError("some requests failed");
}

void BM_BulkImport(benchmark::State& state) {
    BenchServer& server = BenchServer::instance();
    const int count = envInt("TARVEN_BENCH_IMPORT", 10000);
    const std::string body = importBody(count);
    std::vector<double> latencies;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string token = server.registerUser("importer" + std::to_string(round++) + "@example.com");
        httplib::Client client("127.0.0.1", server.port());
        // A 120 s read and write timeout allows for the large body (10,000 logs by default).
        client.set_read_timeout(120);
        client.set_write_timeout(120);
        state.ResumeTiming();
        const auto t0 = Clock::now();
        auto res = client.Post("/api/work-logs/bulk-import", {{"Authorization", "Bearer " + token}}, body,
                               "application/json");
        const auto t1 = Clock::now();
        // The first failed import ends the loop; the counters then cover only the rounds that
        // succeeded.
        if (!res || res->status != 201) {
            state.SkipWithError("bulk import failed");
            break;
        }
        latencies.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    double sum = 0;
    for (double l : latencies)
        sum += l;
    // Mean in ms. Example: a 500 ms mean gives 1000 / 500 = 2 imports per second and 10,000 * 1000
    // / 500 = 20,000 logs per second.
    const double mean = latencies.empty() ? 0 : sum / static_cast<double>(latencies.size());
    state.counters["req/s"] = mean > 0 ? 1000.0 / mean : 0;
    state.counters["logs/s"] = mean > 0 ? count * 1000.0 / mean : 0;
    state.counters["p99_ms"] = percentile(latencies, 0.99);
    state.SetBytesProcessed(static_cast<std::int64_t>(body.size() * latencies.size()));
}

} // namespace

// One iteration per client count. Real time is used because the work happens in other threads.
BENCHMARK(BM_ListWorkLogs)
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
// The round count is read from the environment when the benchmark is registered, during static
// initialisation and before main runs.
BENCHMARK(BM_BulkImport)
    ->Iterations(envInt("TARVEN_BENCH_IMPORT_ROUNDS", 5))
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The library supplies main, which runs both benchmarks; the shared server is torn down at exit.
BENCHMARK_MAIN();
