// Figures for the Reports tab with large work-log lists (10,000 and 100,000 logs):
//  - the re-sum that every keystroke in the rate or tax field runs (goal: at most 10 ms for 100,000
//    logs), over all projects and over one project;
//  - reading the store's list once per load (date-times, hours, rates, projects);
//  - a whole keystroke through the tab's view model (re-sum, texts and project rows);
// and a plain summary line per size. Run with --smoke for a quick run with 1,000 logs (used by
// ctest; no timing is asserted).
#include "fakebackend.h"
#include "qmlharness.h"
#include "reports/statsscreenmodel.h"
#include "reports/statssums.h"
#include "worklogs/worklogscontroller.h"

#include <QDate>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTest>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

bool g_smoke = false;

int sizeArg(const benchmark::State& state) {
    return g_smoke ? 1000 : static_cast<int>(state.range(0));
}

// Logs spread over the last 60 days, so that the default 30-day period holds about half of them, in
// the service's forms (integer and floating numbers, microseconds, some flat rates, unknown keys).
const Json& logsFor(int count) {
    static std::map<int, Json> cache;
    auto it = cache.find(count);
    if (it != cache.end())
        return it->second;
    static const char* const projects[] = {"Alpha",   "Beta build", "Client portal", "Night shift",
                                           "Support", "Café Ñandú", "Research",      "Maintenance"};
    Json logs = Json::array();
    const QDate today = QDate::currentDate();
    char start[64], end[64];
    for (int i = 0; i < count; ++i) {
        const QDate day = today.addDays(-(i % 60));
        const int hour = 6 + i % 10;
        std::snprintf(start, sizeof start, "%04d-%02d-%02dT%02d:%02d:%02d.%06d", day.year(), day.month(),
                      day.day(), hour, i % 60, i % 59, (i * 7919) % 1000000);
        std::snprintf(end, sizeof end, "%04d-%02d-%02dT%02d:%02d:00.000", day.year(), day.month(), day.day(),
                      hour + 8, (i * 7) % 60);
        Json log = Json::object();
        log["id"] = "log-" + std::to_string(i);
        log["user_id"] = "u-0042";
        log["project_name"] = projects[i % 8];
        log["start_time"] = start;
        log["end_time"] = end;
        if (i % 3)
            log["hourly_rate"] = 25.5;
        else
            log["hourly_rate"] = 30;
        log["daily_flat_rate"] = i % 5 ? 0.0 : 180.0;
        log["break_minutes"] = (i % 4) * 15;
        log["include_break"] = i % 2 == 1;
        if (i % 2)
            log["saved_tax"] = 21;
        else
            log["saved_tax"] = 21.0;
        log["created_at"] = "2026-03-05T18:00:00.000Z";
        logs.push_back(std::move(log));
    }
    return cache.emplace(count, std::move(logs)).first->second;
}

std::vector<Json> vectorFor(int count) {
    const Json& logs = logsFor(count);
    return std::vector<Json>(logs.begin(), logs.end());
}

Stats::Selection defaultPeriod() {
    Stats::Selection selection;
    selection.startMicros = Stats::localMicros(QDateTime::currentDateTime().addSecs(-2592000));
    selection.endMicros = Stats::localMicros(QDateTime(QDate::currentDate(), QTime(23, 59, 59)));
    return selection;
}

void BM_Resum(benchmark::State& state) {
    const Stats::PreparedLogs prepared(vectorFor(sizeArg(state)));
    Stats::Selection selection = defaultPeriod();
    double rate = 10;
    for (auto _ : state) {
        selection.rateOverride = rate; // a new number per keystroke
        rate += 0.5;
        benchmark::DoNotOptimize(Stats::sum(prepared, selection));
    }
    state.SetItemsProcessed(state.iterations() * sizeArg(state));
}
BENCHMARK(BM_Resum)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ResumOneProject(benchmark::State& state) {
    const Stats::PreparedLogs prepared(vectorFor(sizeArg(state)));
    Stats::Selection selection = defaultPeriod();
    selection.project = QStringLiteral("Client portal");
    selection.taxOverride = 19.0;
    for (auto _ : state)
        benchmark::DoNotOptimize(Stats::sum(prepared, selection));
    state.SetItemsProcessed(state.iterations() * sizeArg(state));
}
BENCHMARK(BM_ResumOneProject)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_PreparePerLoad(benchmark::State& state) {
    const std::vector<Json> logs = vectorFor(sizeArg(state));
    for (auto _ : state)
        benchmark::DoNotOptimize(Stats::PreparedLogs(logs));
    state.SetItemsProcessed(state.iterations() * sizeArg(state));
}
BENCHMARK(BM_PreparePerLoad)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A signed-in store of a fake backend that serves the list.
struct Service {
    FakeBackend backend;
    ApiClient api{backend.baseUrl(), std::make_unique<MemoryTokenStorage>()};
    WorkLogsController store{api};
    explicit Service(int count) {
        backend.setDefault("GET", QStringLiteral("/work-logs"), FakeAnswer::json(logsFor(count)));
        QCoro::waitFor(api._saveTokens(QStringLiteral("t-access"), QStringLiteral("t-refresh")));
        store.refresh();
        if (!QTest::qWaitFor([this] { return !store.isLoading(); }, 120000))
            std::printf("the store did not load\n");
    }
};

void BM_Keystroke(benchmark::State& state) {
    Service service(sizeArg(state));
    StatsScreenModel model;
    model.setStore(&service.store);
    const QStringList texts{QStringLiteral("2"), QStringLiteral("25"), QStringLiteral("25.")};
    int i = 0;
    for (auto _ : state)
        model.editRate(texts[i++ % texts.size()]);
    state.SetItemsProcessed(state.iterations() * sizeArg(state));
}
BENCHMARK(BM_Keystroke)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

double medianMs(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// The figure the goal is stated in, as one plain line.
void reportResum(int count) {
    const Stats::PreparedLogs prepared(vectorFor(count));
    Stats::Selection selection = defaultPeriod();
    std::vector<double> resum;
    QElapsedTimer timer;
    for (int i = 0; i < 51; ++i) {
        selection.rateOverride = 10.0 + i;
        timer.start();
        const Stats::Sums sums = Stats::sum(prepared, selection);
        resum.push_back(timer.nsecsElapsed() / 1e6);
        benchmark::DoNotOptimize(sums);
    }
    timer.start();
    const Stats::PreparedLogs again(vectorFor(count));
    const double prepare = timer.nsecsElapsed() / 1e6;
    benchmark::DoNotOptimize(again);
    std::printf("re-sum of %d logs: median %.3f ms over 51 keystrokes (goal <= 10 ms); reading the list once "
                "per load: %.1f ms\n",
                count, medianMs(resum), prepare);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::string(argv[i]) == "--smoke")
            g_smoke = true;
        else
            args.push_back(argv[i]);
    }
    int appArgc = 1;
    QGuiApplication app(appArgc, argv);
    if (g_smoke) {
        // One size only: each benchmark runs with 10,000 logs (the re-sum report below with 1,000).
        static char filter[] = "--benchmark_filter=/10000$";
        args.push_back(filter);
    }
    int benchArgc = static_cast<int>(args.size());
    benchmark::Initialize(&benchArgc, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (int size : g_smoke ? std::vector<int>{1000} : std::vector<int>{10000, 100000})
        reportResum(size);
    return 0;
}
