#include "worklogs/tarvenutils.h"

#include <cmath>
#include <cstdint>

namespace TarvenUtils {

QString formatDuration(double hours) {
    const double minutes = hours * 60.0;
    // 2^53 minutes is far beyond any real span; past it the rounding below is no longer exact.
    if (!std::isfinite(minutes) || std::fabs(minutes) >= 9007199254740992.0)
        return undefinedDuration();
    // std::llround rounds halves away from zero.
    const std::int64_t total = std::llround(minutes);
    const std::int64_t magnitude = total < 0 ? -total : total;
    const QString text = QStringLiteral("%1:%2")
                             .arg(magnitude / 60, 2, 10, QLatin1Char('0'))
                             .arg(magnitude % 60, 2, 10, QLatin1Char('0'));
    return total < 0 ? QLatin1Char('-') + text : text;
}

int weekNumber(const QDate& date) {
    // Day of year minus weekday plus 10 is at least 4, so integer division is the floor.
    return (date.dayOfYear() - date.dayOfWeek() + 10) / 7;
}

} // namespace TarvenUtils
