/*
 * Holds the pay rules that both dialogs share. It maps the chosen project to a drop-down index and
 * applies a drop-down choice. It turns the fields into work-log request fields, and sends that
 * request as a create or an update, with a refresh after success.
 */
#include "tracking/payfields.h"

#include "api/apiclient.h"
#include "tracking/dialoglogging.h"
#include "ui/screenmodel.h"
#include "worklogs/tarvenrefresh.h"
#include "worklogs/worklogscontroller.h"

#include <QPointer>

int PayFields::chosenIndex(const KnownProjects& projects) const {
    // Also -1 when the chosen name is not in the list, as with a typed project that no record
    // names yet.
    return chosenProject ? static_cast<int>(projects.names().indexOf(*chosenProject)) : -1;
}

bool PayFields::choose(const KnownProjects& projects, int index) {
    if (index < 0 || index >= projects.names().size())
        return false;
    const QString name = projects.names().at(index);
    chosenProject = name;
    // The tax is copied only when that project's first record carries one; otherwise the typed tax
    // stays.
    if (const auto tax = projects.taxText(name))
        taxText = *tax;
    return true;
}

WorkLog::Fields PayFields::fields(const QString& unnamed, QString startTime, QString endTime) const {
    WorkLog::Fields out;
    // Precedence: a non-empty new name, then the chosen project, then `unnamed`.
    out.projectName = !newProjectName.isEmpty() ? newProjectName : chosenProject.value_or(unnamed);
    out.startTime = std::move(startTime);
    out.endTime = std::move(endTime);
    out.hourlyRate = hourlyRate;
    out.dailyFlatRate = flatRate;
    out.breakMinutes = breakMinutes;
    out.includeBreak = paidBreak;
    // Tax text that is empty or not a number is saved as 0.
    out.savedTax = WorkLog::readTypedNumber(taxText).value_or(0.0);
    return out;
}

QCoro::Task<bool> sendWorkLog(WorkLogsController& store, WorkLog::Json log, std::optional<QString> id,
                              QString failurePrefix) {
    // The store may go with its session while the request is under way; the client and the refresh
    // signal are taken now.
    QPointer<TarvenRefresh> refresh = store.refreshSignal();
    ApiClient& api = store.api();
    // Every exception, of any type, is logged with the caller's prefix and turned into false, with
    // no refresh.
    try {
        if (id)
            co_await api.updateWorkLog(*id, log);
        else
            co_await api.createWorkLog(log);
    } catch (...) {
        logFailure(lcDialogs(), failurePrefix, std::current_exception());
        co_return false;
    }
    // The refresh fires only after success, and only if its object still exists after the await.
    if (refresh)
        refresh->fire();
    co_return true;
}
