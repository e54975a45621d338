#pragma once

#include "worklogs/worklog.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <string>
#include <vector>

// Everything the PDF work report prints, and the rules that prepare it. Pure: no network, no files.
struct ReportInput {
    // The profile record as the service returned it; none when not signed in or when it could not be
    // fetched (the report then has no personal block).
    std::optional<WorkLog::Json> profile;
    std::vector<WorkLog::Json> logs;
    std::optional<double> rateOverride;
    std::optional<double> taxOverride;
    QString title = QStringLiteral("Work Report");
    double gross = 0.0;
    double totalHours = 0.0;
    double net = 0.0;
    double totalTax = 0.0;
    // The display setting; "€" prints as "EUR ", anything else as the symbol and a blank.
    QString currencySymbol = QStringLiteral("€");
    // Written as the document's creation date.
    QDateTime created;
};

namespace Report {

// The postal address of the profile, each part empty by default.
struct Address {
    QString street;
    QString postal;
    QString city;
    QString country;
    bool operator==(const Address&) const = default;
};

// Address parts from the profile's `address` value (null when the key is missing): an object gives
// its four members; a text beginning with "{" is read as such an object, and when it is not one (or a
// part is not text) the whole text is the street; any other text or value is the street.
Address readAddress(const WorkLog::Json* address);

// A profile member as text: empty when missing or null, a text as it stands, any other value in its
// JSON form.
QString profileText(const WorkLog::Json& profile, const char* key);
// True when the profile has a `company` value that is not null (a blank one counts).
bool hasCompany(const WorkLog::Json& profile);

// "Tarven Ziridi" without a profile; else the company when it is not blank after trimming (used
// untrimmed), else first name, second last name and last name joined by blanks and trimmed.
QString companyTitle(const std::optional<WorkLog::Json>& profile);

// Company title and report title with blanks replaced by "_", joined by "_" with the time stamp
// "yyyyMMdd_HHmm", and ".pdf".
QString fileName(const QString& companyTitle, const QString& reportTitle, const QDateTime& now);

// A file name that stays in the folder it is saved to: path separators and control characters become
// "_", and a name of dots only gets a "_" in front. Used where the suggested name becomes a path.
QString safeFileName(const QString& name);

// What stands before every amount: "EUR " for the euro sign (the default), else the symbol and a
// blank ("$ 160.00", "CHF 160.00").
QString currencyPrefix(const QString& symbol);

// Two decimals, a full stop, no grouping, a minus for negative values ("-0.00" is written "0.00").
QString fixed2(double value);

// The six cells of one table row.
struct Row {
    QString date;
    QString project;
    QString hours;
    QString tax;
    QString gross;
    QString net;
};
// The row of a log: its date (yyyy-MM-dd of start_time), project, hours, and tax paid, gross and net
// with the currency prefix, by the per-log pay rules with the overrides.
Row row(const WorkLog::Json& log, std::optional<double> rateOverride, std::optional<double> taxOverride,
        const QString& prefix);

// The text in the single-byte encoding the standard PDF fonts use (Windows-1252). Decomposed
// accents are composed first; every character the encoding cannot show becomes one "?", tabs and
// line breaks become blanks and other control characters "?". `replaced` counts the "?" put in.
std::string toWinAnsi(const QString& text, int* replaced = nullptr);

} // namespace Report
