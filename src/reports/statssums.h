#pragma once

#include "worklogs/worklog.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// The Reports tab's sums over the work-logs store: the logs of a period and optionally one project,
// with an optional rate and tax override.
//
// Each keystroke in the tab's rate or tax field sums the whole list again, so the per-record work is
// split in two: `PreparedLogs` reads every record once when the store delivers a new list (parsing
// its date-times, hours, rates, tax and project), and `sum` then only does arithmetic on those
// values. The pay arithmetic is the one of WorkLog::earnings and WorkLog::taxAmount (earnings.h) on
// the same inputs; the tests hold the two to the same results.
//
// Records with missing or odd fields: hours that cannot be computed count as 0 hours, a missing or
// non-numeric rate, flat rate or tax counts as 0 (as in the shared rules), and a record whose
// start_time cannot be read lies in no period.
namespace Stats {

// What the sums need of one record.
struct PreparedLog {
    std::int64_t startMicros = 0; // instant of start_time, microseconds since the epoch
    bool hasStart = false;        // start_time could be read
    int project = -1;             // index into PreparedLogs::projectNames()
    double hours = 0.0;           // WorkLog::hoursForSums
    double flatRate = 0.0;        // daily_flat_rate, 0 when missing
    double hourlyRate = 0.0;      // hourly_rate, 0 when missing
    double savedTax = 0.0;        // saved_tax, 0 when missing

    // Earnings: the flat rate when above 0 (the rate override does not apply to it), else hours ×
    // (the rate override when given, else the record's hourly rate).
    double earnings(std::optional<double> rateOverride) const {
        if (flatRate > 0)
            return flatRate;
        return hours * rateOverride.value_or(hourlyRate);
    }
};

class PreparedLogs {
public:
    PreparedLogs() = default;
    explicit PreparedLogs(const std::vector<WorkLog::Json>& logs);

    const std::vector<PreparedLog>& logs() const { return m_logs; }
    // The project_name of every record, each name once, in order of first appearance.
    const std::vector<QString>& projectNames() const { return m_names; }
    // Index of a project name, or -1 when no record has it.
    int projectIndex(const QString& name) const { return m_index.value(name, -1); }
    // The first record of the whole list with this project index (for filling the bulk edit fields).
    std::optional<std::size_t> firstOfProject(int project) const;

private:
    std::vector<PreparedLog> m_logs;
    std::vector<QString> m_names;
    QHash<QString, int> m_index;
    std::vector<std::size_t> m_firstOfProject;
};

// What to sum. A record belongs to the selection when its start is later than `start` minus one
// second and earlier than `end` plus one second (both ends inclusive to the second; the end time
// plays no part), and, when `project` is set, its project_name equals it exactly.
struct Selection {
    std::int64_t startMicros = 0;
    std::int64_t endMicros = 0;
    std::optional<QString> project;
    std::optional<double> rateOverride;
    std::optional<double> taxOverride;
};

// One project's line. Its tax is the saved_tax of its first selected record; the tax override does
// not apply to project lines.
struct ProjectLine {
    int project = -1;
    double hours = 0.0;
    double gross = 0.0;
    double taxPercent = 0.0;
    double net = 0.0;
};

struct Sums {
    double totalHours = 0.0;
    double gross = 0.0;
    double totalTax = 0.0;
    double net = 0.0;
    // Projects with at least one selected record, in the order of PreparedLogs::projectNames().
    std::vector<ProjectLine> lines;
};

// Sums over the selected records, adding in list order.
Sums sum(const PreparedLogs& prepared, const Selection& selection);
// Positions of the selected records in the store's list, in list order.
std::vector<std::size_t> selectedPositions(const PreparedLogs& prepared, const Selection& selection);

// The microsecond instant of a local date-time.
std::int64_t localMicros(const QDateTime& dateTime);

// An amount: two decimals, a point, no grouping, a minus only for values that do not round to zero.
QString amountText(double value);

} // namespace Stats
