#pragma once

// Work logs and a signed-in store for the Reports tab's tests.
#include "fakebackend.h"
#include "worklogs/worklogscontroller.h"

#include <QDate>
#include <QTest>

#include <memory>
#include <string>

namespace reports {

inline const QString workLogsPath = QStringLiteral("/work-logs");
inline const QString bulkPath = QStringLiteral("/work-logs/bulk-by-project");

// A record in the service's form. Times are "yyyy-MM-ddTHH:mm:ss.zzz" texts.
inline Json workLog(const std::string& project, const std::string& start, const std::string& end,
                    double rate = 25.0, double tax = 21.0, int breakMinutes = 0, bool paidBreak = false,
                    double flatRate = 0.0) {
    static int next = 0;
    Json log = Json::object();
    log["id"] = "log-" + std::to_string(++next);
    log["project_name"] = project;
    log["start_time"] = start;
    log["end_time"] = end;
    log["hourly_rate"] = rate;
    log["daily_flat_rate"] = flatRate;
    log["break_minutes"] = breakMinutes;
    log["include_break"] = paidBreak;
    log["saved_tax"] = tax;
    return log;
}

// "yyyy-MM-ddTHH:mm:00.000" of a day relative to today (inside the tab's default period for -29..0).
inline std::string dayTime(int daysFromToday, const char* time) {
    return QDate::currentDate().addDays(daysFromToday).toString(Qt::ISODate).toStdString() + "T" + time +
           ".000";
}

// A signed-in client of a fresh fake backend and a store that has loaded `logs`.
struct SignedInStore {
    FakeBackend backend;
    ApiClient api{backend.baseUrl(), std::make_unique<MemoryTokenStorage>()};
    std::unique_ptr<WorkLogsController> store;

    explicit SignedInStore(const Json& logs) {
        backend.setDefault("GET", workLogsPath, FakeAnswer::json(logs));
        QCoro::waitFor(api._saveTokens(QStringLiteral("t-access"), QStringLiteral("t-refresh")));
        store = std::make_unique<WorkLogsController>(api);
        store->attach();
        if (!QTest::qWaitFor([this] { return !store->isLoading(); }, 10000))
            qWarning("the store did not load");
    }
    ~SignedInStore() { store->dispose(); }
};

} // namespace reports
