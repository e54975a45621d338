#pragma once

#include "worklogs/worklog.h"

#include <QString>

#include <optional>
#include <vector>

// What the Reports tab hands to the PDF work report: the selected logs and the figures shown for them.
struct ReportSelection {
    std::vector<WorkLog::Json> logs;    // the selected logs, in the store's order
    std::optional<double> rateOverride; // the tab's rate override, when in force
    std::optional<double> taxOverride;  // the tab's tax override, when in force
    QString title;                      // the chosen project, or "Work Report"
    double gross = 0.0;
    double totalHours = 0.0;
    double net = 0.0;
    double totalTax = 0.0;
    QString currencySymbol;
};
