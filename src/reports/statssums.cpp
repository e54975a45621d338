/*
 * Turns the store's record list into PreparedLogs once, then answers each selection with
 * arithmetic alone: sum builds the totals and the per-project lines, and selectedPositions lists
 * the records a selection takes. Both go through the same Filter and the same early return, so a
 * record counts in the sums exactly when its position is listed. Project indices given out by
 * PreparedLogs index the per-project accumulators directly. localMicros turns period ends into the
 * microsecond instants the filter compares, and amountText formats the resulting amounts.
 */
#include "reports/statssums.h"

#include "worklogs/earnings.h"

#include <cmath>

namespace Stats {

// A record that is not an object keeps the defaults (no start, 0 hours, 0 rates and tax), so it
// lies in no period, but it still gets a project index from the name textField returns for it.
PreparedLogs::PreparedLogs(const std::vector<WorkLog::Json>& logs) {
    m_logs.reserve(logs.size());
    for (std::size_t i = 0; i < logs.size(); ++i) {
        const WorkLog::Json& log = logs[i];
        PreparedLog p;
        if (log.is_object()) {
            if (const auto it = log.find("start_time"); it != log.end()) {
                if (const auto start = WorkLog::readDateTime(*it)) {
                    p.hasStart = true;
                    p.startMicros = start->instant.time_since_epoch().count();
                }
            }
            p.hours = WorkLog::hoursForSums(log);
            p.flatRate = WorkLog::memberNumber(log, "daily_flat_rate");
            p.hourlyRate = WorkLog::memberNumber(log, "hourly_rate");
            p.savedTax = WorkLog::memberNumber(log, "saved_tax");
        }
        const QString name = WorkLog::textField(log, "project_name");
        // The first appearance of a name assigns the next index and remembers this record's
        // position; names A, B, A give indices 0, 1, 0 and first positions {0, 1}.
        auto found = m_index.constFind(name);
        if (found == m_index.constEnd()) {
            found = m_index.insert(name, static_cast<int>(m_names.size()));
            m_names.push_back(name);
            m_firstOfProject.push_back(i);
        }
        p.project = *found;
        m_logs.push_back(p);
    }
}

std::optional<std::size_t> PreparedLogs::firstOfProject(int project) const {
    // An index out of range, such as the -1 that projectIndex gives for an unknown name, yields no
    // position instead of reading past the vector.
    if (project < 0 || static_cast<std::size_t>(project) >= m_firstOfProject.size())
        return std::nullopt;
    return m_firstOfProject[static_cast<std::size_t>(project)];
}

namespace {

// Widening both ends by one second lets a record that starts exactly at the period's start or end
// pass the strict comparisons in accepts.
constexpr std::int64_t oneSecond = 1000000;

// The selection in the form the loop tests: the open interval of instants and the project index
// (-1 for all projects, -2 for a name that no record carries, which matches nothing).
struct Filter {
    std::int64_t after;
    std::int64_t before;
    int project;

    Filter(const PreparedLogs& prepared, const Selection& selection)
        : after(selection.startMicros - oneSecond), before(selection.endMicros + oneSecond),
          project(selection.project ? prepared.projectIndex(*selection.project) : -1) {
        // An unknown name would get -1 from projectIndex, which means all projects; -2 keeps it
        // from matching every record.
        if (selection.project && project < 0)
            project = -2;
    }
    bool accepts(const PreparedLog& log) const {
        return log.hasStart && log.startMicros > after && log.startMicros < before &&
               (project == -1 || log.project == project);
    }
};

} // namespace

Sums sum(const PreparedLogs& prepared, const Selection& selection) {
    const Filter filter(prepared, selection);
    Sums sums;
    // A project name that no record carries gives all-zero sums with no lines.
    if (filter.project == -2)
        return sums;

    struct Accumulator {
        double hours = 0.0;
        double gross = 0.0;
        double taxPercent = 0.0;
        bool used = false;
    };
    // One accumulator for each known project, indexed by PreparedLog::project, so the lines come
    // out in order of first appearance.
    std::vector<Accumulator> projects(prepared.projectNames().size());
    for (const PreparedLog& log : prepared.logs()) {
        if (!filter.accepts(log))
            continue;
        const double earnings = log.earnings(selection.rateOverride);
        sums.totalHours += log.hours;
        sums.gross += earnings;
        // The totals use the tax override when it is set, else each record's own saved_tax;
        // earnings of 100 with saved_tax 21 add 21 to totalTax.
        sums.totalTax += earnings * selection.taxOverride.value_or(log.savedTax) / 100.0;

        Accumulator& project = projects[static_cast<std::size_t>(log.project)];
        // A project line's tax percent is fixed by its first accepted record; later records with
        // another saved_tax leave it unchanged.
        if (!project.used) {
            project.used = true;
            project.taxPercent = log.savedTax;
        }
        project.hours += log.hours;
        project.gross += earnings;
    }
    sums.net = sums.gross - sums.totalTax;
    for (std::size_t i = 0; i < projects.size(); ++i) {
        const Accumulator& a = projects[i];
        if (!a.used)
            continue;
        // The line's net uses that fixed percent; a gross of 200 at 21 gives 200 - 42 = 158.
        sums.lines.push_back(
            {static_cast<int>(i), a.hours, a.gross, a.taxPercent, a.gross - a.taxPercent * a.gross / 100.0});
    }
    return sums;
}

std::vector<std::size_t> selectedPositions(const PreparedLogs& prepared, const Selection& selection) {
    const Filter filter(prepared, selection);
    std::vector<std::size_t> positions;
    if (filter.project == -2)
        return positions;
    const auto& logs = prepared.logs();
    for (std::size_t i = 0; i < logs.size(); ++i)
        if (filter.accepts(logs[i]))
            positions.push_back(i);
    return positions;
}

std::int64_t localMicros(const QDateTime& dateTime) {
    // Milliseconds times 1000 give microseconds, the scale of startMicros.
    return dateTime.toMSecsSinceEpoch() * 1000;
}

QString amountText(double value) {
    // Fixed notation with two decimals, using a point and no grouping whatever the system locale.
    QString text = QString::number(value, 'f', 2);
    // "-0.00" for a tiny negative value (or a negative zero) says nothing the reader can use.
    if (text == QLatin1String("-0.00"))
        text = QStringLiteral("0.00");
    return text;
}

} // namespace Stats
