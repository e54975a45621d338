/*
 * Turns the three typed texts into pay, each read by readNumber. Example: hours 8,5, rate 20 and
 * tax 25 give gross 170 and net 170 − 42.5 = 127.5.
 */
#include "reports/quickcalculator.h"

#include "worklogs/worklog.h"

namespace QuickCalculator {

double readNumber(const QString& text) {
    QString decimal = text;
    decimal.replace(QLatin1Char(','), QLatin1Char('.'));
    return WorkLog::readTypedNumber(decimal).value_or(0.0);
}

Result compute(const QString& hours, const QString& rate, const QString& tax) {
    Result result;
    result.gross = readNumber(hours) * readNumber(rate);
    result.net = result.gross - readNumber(tax) * result.gross / 100.0;
    return result;
}

} // namespace QuickCalculator
