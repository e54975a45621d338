#pragma once

#include "worklogs/worklog.h"

#include <QMetaType>
#include <QString>

#include <optional>
#include <vector>

// What the Reports tab hands to the PDF work report: the filtered logs in the store's order, the
// overrides in force, the report title and the tab's sums.
struct ReportSelection {
    std::vector<WorkLog::Json> logs;
    std::optional<double> rateOverride;
    std::optional<double> taxOverride;
    QString title;
    double gross = 0.0;
    double totalHours = 0.0;
    double net = 0.0;
    double totalTax = 0.0;
    QString currencySymbol;
};

Q_DECLARE_METATYPE(ReportSelection)
