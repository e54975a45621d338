#pragma once

#include <QString>

// Stateless text helpers shared by the tabs that show work logs.
namespace TarvenUtils {

// Hours as "HH:MM": the hours times 60 rounded to whole minutes (halves away from zero), hours
// padded to at least two digits ("123:05" keeps all), minutes to two. A negative total keeps the same
// digits behind a minus sign ("-01:30"); a total that rounds to zero is "00:00". Hours that are not a
// finite number, or too large to count in minutes, give "--:--", the text used for undefined hours.
QString formatDuration(double hours);

// The text shown in place of a duration that cannot be computed.
inline QString undefinedDuration() {
    return QStringLiteral("--:--");
}

} // namespace TarvenUtils
