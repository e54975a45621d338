#pragma once

#include <QDate>
#include <QString>

// Stateless text helpers shared by the tabs that show work logs.
namespace TarvenUtils {

// Hours as "HH:MM": the hours times 60 rounded to whole minutes (halves away from zero), hours
// padded to at least two digits ("123:05" keeps all), minutes to two. A negative total keeps the same
// digits behind a minus sign ("-01:30"); a total that rounds to zero is "00:00". Hours that are not a
// finite number, or too large to count in minutes, give "--:--", the text used for undefined hours.
QString formatDuration(double hours);

// Week number shown beside a calendar row: floor((day of year - weekday + 10) / 7), weekday Monday 1
// to Sunday 7. It is not corrected at the turn of the year, so it runs from 0 (the first days of a
// year that begins late in the week) to 53: 31 December 2026 gives 53, 1 January 2027 gives 0.
int weekNumber(const QDate& date);

// The text shown in place of a duration that cannot be computed.
inline QString undefinedDuration() {
    return QStringLiteral("--:--");
}

} // namespace TarvenUtils
