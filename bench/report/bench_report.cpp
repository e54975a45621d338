// Figures of the PDF work report.
//   WriteReport/N: writeReportPdf of N rows (the goal: 10,000 rows in under 2 s).
//   After the benchmarks: the same report built with writeReportPdfInBackground while a 16 ms timer
//   ticks on the event loop, with the longest gap between ticks (the longest the window would freeze).
// Run with --smoke for a quick run with a small report (used by ctest; no timing is asserted).
#include "reports/reportexport.h"
#include "reports/reportwriter.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

bool g_smoke = false;

std::vector<WorkLog::Json> logs(int count) {
    std::vector<WorkLog::Json> out;
    out.reserve(count);
    const char* projects[] = {"Alpha", "Renovation of the north wing including the roof", "Night shift",
                              "Café Łódź"};
    for (int i = 0; i < count; ++i) {
        WorkLog::Json log = WorkLog::Json::object();
        const std::string day = QDate(2020, 1, 1).addDays(i % 2500).toString(Qt::ISODate).toStdString();
        log["id"] = i;
        log["project_name"] = projects[i % 4];
        log["start_time"] = day + "T09:00:00.000";
        log["end_time"] = day + "T17:15:00.000";
        log["hourly_rate"] = 22.5;
        log["daily_flat_rate"] = i % 7 == 0 ? 200.0 : 0.0;
        log["break_minutes"] = 30;
        log["include_break"] = i % 2 == 0;
        log["saved_tax"] = 21.0;
        out.push_back(std::move(log));
    }
    return out;
}

ReportInput input(int rows) {
    ReportInput in;
    in.logs = logs(rows);
    in.profile = WorkLog::Json::parse(R"({"first_name":"Ada","lastname":"Lopez","company":"Lopez Consulting",
        "address":{"street":"Calle Mayor 5","postal":"28013","city":"Madrid","country":"Spain"}})");
    in.created = QDateTime::currentDateTime();
    return in;
}

int rows(const benchmark::State& state) {
    return g_smoke ? 200 : static_cast<int>(state.range(0));
}

void WriteReport(benchmark::State& state) {
    const ReportInput in = input(rows(state));
    std::size_t bytes = 0;
    for (auto _ : state) {
        const QByteArray pdf = writeReportPdf(in);
        bytes = static_cast<std::size_t>(pdf.size());
        benchmark::DoNotOptimize(pdf.constData());
    }
    state.counters["rows"] = rows(state);
    state.counters["KiB"] = static_cast<double>(bytes) / 1024.0;
}
BENCHMARK(WriteReport)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Builds the report off the event loop's thread and measures the loop's longest stall meanwhile.
void reportStall(int count) {
    const ReportInput in = input(count);
    QElapsedTimer total;
    QElapsedTimer sinceTick;
    qint64 longest = 0;
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(16);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceTick.restart());
        ++ticks;
    });
    bool done = false;
    QByteArray pdf;
    total.start();
    sinceTick.start();
    ticker.start();
    [](ReportInput copy, QByteArray* out, bool* finished) -> QCoro::Task<> {
        *out = co_await writeReportPdfInBackground(std::move(copy));
        *finished = true;
    }(in, &pdf, &done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const qint64 elapsed = total.elapsed();
    ticker.stop();
    std::printf("report of %d rows built off the UI thread: %lld ms total, %d KiB, longest event-loop gap "
                "%lld ms over %d ticks of 16 ms\n",
                count, static_cast<long long>(elapsed), static_cast<int>(pdf.size() / 1024),
                static_cast<long long>(longest), ticks);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::string(argv[i]) == "--smoke")
            g_smoke = true;
        else
            args.push_back(argv[i]);
    }
    int appArgc = 1;
    QCoreApplication app(appArgc, argv);
    if (g_smoke) {
        static char filter[] = "--benchmark_filter=/1000$";
        args.push_back(filter);
    }
    int benchArgc = static_cast<int>(args.size());
    benchmark::Initialize(&benchArgc, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    reportStall(g_smoke ? 200 : 10000);
    return 0;
}
