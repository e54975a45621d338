#pragma once

#include "tracking/knownprojects.h"
#include "worklogs/worklog.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <optional>

class WorkLogsController;

// The inputs both work-log dialogs ("FINISH SESSION" and "ENTRY") keep for the log they send: the
// project (chosen from the known ones or typed), the tax text, the break and the two rates.
struct PayFields {
    std::optional<QString> chosenProject;
    QString newProjectName;
    QString taxText = QStringLiteral("21");
    std::int64_t breakMinutes = 0;
    double hourlyRate = 0.0;
    double flatRate = 0.0;
    bool paidBreak = false;

    // Index of the chosen project among `projects`, -1 when none is chosen or it is not offered.
    int chosenIndex(const KnownProjects& projects) const;
    // A drop-down choice: the project at `index` becomes the chosen one and its first record's tax
    // text is copied. False (nothing changed) for an index outside the list.
    bool choose(const KnownProjects& projects, int index);
    // The record: the typed name before the chosen one before `unnamed`; the tax is read now.
    WorkLog::Fields fields(const QString& unnamed, QString startTime, QString endTime) const;
};

// Sends a dialog's log: a new one, or an update of the log `id`. On success the store's refresh
// fires; a failure is logged as `failurePrefix` + reason and gives false.
QCoro::Task<bool> sendWorkLog(WorkLogsController& store, WorkLog::Json log, std::optional<QString> id,
                              QString failurePrefix);
