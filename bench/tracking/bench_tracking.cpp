// Figures for large work-log lists (10,000 and 100,000 logs):
//  - decoding the service's answer into the store, next to a plain nlohmann parse of the same bytes
//    (the client's decode step alone, and a whole refresh over loopback from the fake backend);
//  - building the History model and drawing its first screen of cards;
//  - memory held by the store per log;
//  - how many cards the History tab creates for the whole list, at the top and after scrolling.
// Run with --smoke for a quick run with small lists (used by ctest; no timing is asserted).
#include "fakebackend.h"
#include "qmlharness.h"
#include "tracking/historymodel.h"
#include "worklogs/worklog.h"
#include "worklogs/worklogscontroller.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QTest>

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

bool g_smoke = false;

// A list in the shape the service sends: the nine fields in the service's forms plus bookkeeping keys
// the client never reads.
QByteArray makeAnswer(int count) {
    static const char* const projects[] = {"Alpha",   "Beta build", "Client portal", "Night shift",
                                           "Support", "Café Ñandú", "Research",      "Maintenance"};
    std::string out = "[";
    char buffer[640];
    for (int i = 0; i < count; ++i) {
        const int day = 1 + i % 28, month = 1 + (i / 28) % 12, hour = 6 + i % 10;
        std::snprintf(
            buffer, sizeof buffer,
            "%s{\"id\":\"6f1c%08x-4b2a-9c3e-%012d\",\"user_id\":\"u-0042\",\"project_name\":\"%s\","
            "\"start_time\":\"2026-%02d-%02dT%02d:%02d:%02d.%06d\",\"end_time\":\"2026-%02d-%02dT%02d:%02d:"
            "00.000\",\"hourly_rate\":%s,\"daily_flat_rate\":%s,\"break_minutes\":%d,\"include_break\":%s,"
            "\"saved_tax\":%s,\"created_at\":\"2026-%02d-%02dT18:00:00.000Z\",\"updated_at\":null}",
            i ? "," : "", i, i, projects[i % 8], month, day, hour, i % 60, i % 59, (i * 7919) % 1000000,
            month, day, hour + 8, (i * 7) % 60, i % 3 ? "25.5" : "30", i % 5 ? "0.0" : "180.0", (i % 4) * 15,
            i % 2 ? "true" : "false", i % 2 ? "21" : "21.0", month, day);
        out += buffer;
    }
    out += "]";
    return QByteArray::fromStdString(out);
}

const QByteArray& answerFor(int count) {
    static std::map<int, QByteArray> cache;
    auto it = cache.find(count);
    if (it == cache.end())
        it = cache.emplace(count, makeAnswer(count)).first;
    return it->second;
}

// A signed-in client of a fake backend that serves the list of `count` logs.
struct Service {
    FakeBackend backend;
    ApiClient api{backend.baseUrl(), std::make_unique<MemoryTokenStorage>()};
    explicit Service(int count) {
        backend.setDefault("GET", QStringLiteral("/work-logs"),
                           FakeAnswer::raw(answerFor(count), "application/json; charset=utf-8"));
        QCoro::waitFor(api._saveTokens(QStringLiteral("t-access"), QStringLiteral("t-refresh")));
    }
};

bool loadStore(WorkLogsController& store) {
    store.refresh();
    return QTest::qWaitFor([&] { return !store.isLoading(); }, 120000);
}

int sizeArg(const benchmark::State& state) {
    return g_smoke ? 1000 : static_cast<int>(state.range(0));
}

void PlainParse(benchmark::State& state) {
    const QByteArray& bytes = answerFor(sizeArg(state));
    for (auto _ : state) {
        Json parsed = Json::parse(bytes.constData(), bytes.constData() + bytes.size());
        benchmark::DoNotOptimize(parsed);
    }
    state.counters["MB"] = bytes.size() / 1e6;
}

// The client's decode step as the store gets it: the answer decoded by the client, then held as the
// store's list of records.
void ClientDecode(benchmark::State& state) {
    const QByteArray& bytes = answerFor(sizeArg(state));
    for (auto _ : state) {
        std::optional<Json> decoded = ApiClient::_decode(200, "application/json; charset=utf-8", bytes);
        std::vector<Json> logs;
        if (decoded && decoded->is_array()) {
            logs.reserve(decoded->size());
            for (Json& log : *decoded)
                logs.push_back(std::move(log));
        }
        benchmark::DoNotOptimize(logs);
    }
}

// A whole refresh of the store: GET over loopback from the fake backend, decode, replace the list.
void StoreRefreshOverLoopback(benchmark::State& state) {
    const int count = sizeArg(state);
    Service service(count);
    WorkLogsController store(service.api);
    for (auto _ : state) {
        if (!loadStore(store) || store.count() != count) {
            state.SkipWithError("the store did not load the list");
            break;
        }
    }
}

// A new History screen's model over a loaded store, with the first screen of cards (12) drawn.
void HistoryModelBuild(benchmark::State& state) {
    const int count = sizeArg(state);
    Service service(count);
    WorkLogsController store(service.api);
    if (!loadStore(store) || store.count() != count) {
        state.SkipWithError("the store did not load the list");
        return;
    }
    for (auto _ : state) {
        HistoryModel model;
        model.setStore(&store);
        for (int row = 0; row < 12; ++row) {
            const QModelIndex index = model.index(row);
            benchmark::DoNotOptimize(model.data(index, HistoryModel::ProjectNameRole));
            benchmark::DoNotOptimize(model.data(index, HistoryModel::DetailRole));
        }
    }
}

// The second line of every card of the list (what a view that drew every card would pay).
void HistoryAllCardTexts(benchmark::State& state) {
    const int count = sizeArg(state);
    Service service(count);
    WorkLogsController store(service.api);
    if (!loadStore(store)) {
        state.SkipWithError("the store did not load the list");
        return;
    }
    for (auto _ : state)
        for (const Json& log : store.logs())
            benchmark::DoNotOptimize(HistoryModel::detailText(log));
    state.SetItemsProcessed(state.iterations() * count);
}

// Worked hours of one record with local texts and with UTC texts (the History card and the sums).
void WorkedHours(benchmark::State& state) {
    Json log = Json::parse(R"({"start_time":"2026-03-05T08:07:09.123456","end_time":"2026-03-05T16:30:00.000",
                                "break_minutes":30,"include_break":false})");
    if (state.range(0) == 1) {
        log["start_time"] = "2026-03-05T08:07:09.123456Z";
        log["end_time"] = "2026-03-05T16:30:00.000+01:00";
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(WorkLog::workedHours(log));
    state.SetLabel(state.range(0) == 1 ? "UTC texts" : "local texts");
}
BENCHMARK(WorkedHours)->Arg(0)->Arg(1);

BENCHMARK(PlainParse)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(ClientDecode)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(StoreRefreshOverLoopback)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(HistoryModelBuild)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(HistoryAllCardTexts)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

std::size_t heapInUse() {
    return mallinfo2().uordblks;
}

// Heap held by the store once the list has loaded, per log, next to the bytes of the answer.
void reportMemory(int count) {
    Service service(count);
    const QByteArray& bytes = answerFor(count);
    malloc_trim(0);
    const std::size_t before = heapInUse();
    auto store = std::make_unique<WorkLogsController>(service.api);
    if (!loadStore(*store)) {
        std::printf("memory: the store did not load %d logs\n", count);
        return;
    }
    service.backend.clearRequests();
    QCoreApplication::processEvents();
    malloc_trim(0);
    const std::size_t held = heapInUse() - before;
    std::printf(
        "memory %7d logs: store holds %.1f MB = %.0f bytes per log (answer: %.0f bytes per log, %.2fx)\n",
        count, held / 1e6, double(held) / count, double(bytes.size()) / count,
        double(held) / double(bytes.size()));
}

// Loads the History tab over the whole list and counts the cards that exist (visible or pooled for
// reuse), at the top, in the middle and at the end.
void reportDelegates(int count) {
    Service service(count);
    QmlHarness harness(service.backend.baseUrl());
    QCoro::waitFor(harness.api()._saveTokens(QStringLiteral("t-access"), QStringLiteral("t-refresh")));
    QQuickWindow* window = harness.loadScreen(QStringLiteral("HistoryScreen.qml"));
    if (!window || !QTest::qWaitForWindowExposed(window)) {
        std::printf("delegates: the History screen did not load\n");
        return;
    }
    auto* list = harness.find<QQuickItem>(QStringLiteral("historyList"));
    if (!QTest::qWaitFor([&] { return list->property("count").toInt() == count; }, 120000)) {
        std::printf("delegates: the list did not reach %d rows\n", count);
        return;
    }
    // Cards live in the list's visual tree (a delegate has no QObject parent).
    const auto cards = [&] {
        int all = 0, visible = 0;
        std::vector<QQuickItem*> pending{window->contentItem()};
        while (!pending.empty()) {
            QQuickItem* item = pending.back();
            pending.pop_back();
            if (item->objectName() == QLatin1String("historyCard")) {
                ++all;
                visible += item->isVisible() ? 1 : 0;
            }
            const auto children = item->childItems();
            pending.insert(pending.end(), children.begin(), children.end());
        }
        return std::pair<int, int>(all, visible);
    };
    const auto report = [&](const char* where) {
        QTest::qWait(50);
        const auto [all, visible] = cards();
        std::printf("delegates %7d logs, %-7s: %d cards exist, %d visible (window %dx%d)\n", count, where,
                    all, visible, window->width(), window->height());
    };
    report("top");
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, count / 2), Q_ARG(int, 0));
    report("middle");
    // Scroll through a stretch of the list frame by frame, as a flick would.
    for (int step = 0; step < 200; ++step) {
        list->setProperty("contentY", list->property("contentY").toReal() + 40);
        QCoreApplication::processEvents();
    }
    report("flicked");
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    report("end");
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
    // The application keeps a reference to its argc and argv; Google Benchmark edits its own copy.
    int appArgc = 1;
    QGuiApplication app(appArgc, argv);
    initQmlTesting();

    if (g_smoke) {
        // One size only: each benchmark runs with 1,000 logs.
        static char filter[] = "--benchmark_filter=/10000$|WorkedHours";
        args.push_back(filter);
    }
    int benchArgc = static_cast<int>(args.size());
    benchmark::Initialize(&benchArgc, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    for (int size : g_smoke ? std::vector<int>{1000} : std::vector<int>{10000, 100000})
        reportMemory(size);
    for (int size : g_smoke ? std::vector<int>{1000} : std::vector<int>{100000})
        reportDelegates(size);
    return 0;
}
