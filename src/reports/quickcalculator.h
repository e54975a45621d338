#pragma once

#include <QString>

// The quick calculator of the Reports tab: gross and net pay from typed hours, rate and tax.
namespace QuickCalculator {

// A typed number of the calculator: every "," becomes "." (so 8,5 is 8.5), then the text is read as
// a decimal number; empty or unreadable text counts as 0 (1.234,5 becomes 1.234.5 and counts as 0).
double readNumber(const QString& text);

struct Result {
    double gross = 0.0;
    double net = 0.0;
};

// gross = hours × rate; net = gross − tax × gross / 100.
Result compute(const QString& hours, const QString& rate, const QString& tax);

} // namespace QuickCalculator
