/*
 * Holds the calendar dialog's state and turns it into rows for the view: rowStarts lays out the
 * week rows from gridStart, rows maps each day to a cell, and the tap and month methods change the
 * shown month or the picked ends and then emit changed, so the view re-reads title, rows and
 * canSelect. The shown month may hold any day of its month, since every use goes through its month
 * and year or through firstOfMonth. tapDay keeps the start on or before the end.
 */
#include "reports/calendarmodel.h"

#include "worklogs/tarvenutils.h"

#include <QLocale>
#include <QVariantMap>

namespace {

// Built once on first use; titles and cell names come out in the same language whatever the system
// language is.
const QLocale& usEnglish() {
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

QDate firstOfMonth(const QDate& date) {
    return QDate(date.year(), date.month(), 1);
}

} // namespace

CalendarModel::CalendarModel(QObject* parent) : QObject(parent) {
    reset(QDate::currentDate());
}

QDate CalendarModel::gridStart(const QDate& month) {
    // For a first day that falls on a Wednesday, dayOfWeek is 3, so the grid starts 3 days
    // earlier, on the Sunday before.
    const QDate first = firstOfMonth(month);
    // dayOfWeek: Monday 1 … Sunday 7; Sunday steps back 0 days.
    return first.addDays(-(first.dayOfWeek() % 7));
}

std::vector<QDate> CalendarModel::rowStarts(const QDate& month) {
    const QDate start = gridStart(month);
    std::vector<QDate> rows;
    // Six rows always suffice: at most 6 leading days plus 31 days of the month need 37 of the 42
    // cells.
    for (int i = 0; i < 6; ++i) {
        const QDate first = start.addDays(7 * i);
        // Row 0 may start in the previous month (on the 28th, for instance) and is always kept; a
        // later row outside the month is kept while it starts on the 1st to 7th. In a 28-day
        // February that begins on a Sunday, rows start on the 1st, 8th, 15th and 22nd, then on the
        // next month's 1st (kept) and 8th (dropped).
        const bool otherMonth = first.month() != month.month() || first.year() != month.year();
        if (i > 0 && otherMonth && first.day() > 7)
            continue;
        rows.push_back(first);
    }
    return rows;
}

QString CalendarModel::monthTitle(const QDate& month) {
    return usEnglish().toString(month, QStringLiteral("MMMM yyyy")).toUpper();
}

QString CalendarModel::title() const {
    return monthTitle(m_shownMonth);
}

QVariantList CalendarModel::rows() const {
    QVariantList rows;
    // inRange is strict, so with only a start picked, or with start equal to end, no cell is in
    // range and only isEnd marks the picked day.
    const bool bothEnds = m_rangeStart && m_rangeEnd;
    for (const QDate& first : rowStarts(m_shownMonth)) {
        QVariantList cells;
        for (int j = 0; j < 7; ++j) {
            const QDate day = first.addDays(j);
            // Comparing a date with an unset optional is false, so with nothing picked no cell is
            // an end.
            const bool isEnd = day == m_rangeStart || day == m_rangeEnd;
            QVariantMap cell;
            cell.insert(QStringLiteral("date"), day.toString(Qt::ISODate));
            cell.insert(QStringLiteral("day"), day.day());
            cell.insert(QStringLiteral("inMonth"),
                        day.month() == m_shownMonth.month() && day.year() == m_shownMonth.year());
            cell.insert(QStringLiteral("isEnd"), isEnd);
            cell.insert(QStringLiteral("inRange"), bothEnds && day > *m_rangeStart && day < *m_rangeEnd);
            cell.insert(QStringLiteral("name"), usEnglish().toString(day, QStringLiteral("MMMM d, yyyy")));
            cells.push_back(cell);
        }
        QVariantMap row;
        row.insert(QStringLiteral("week"), TarvenUtils::weekNumber(first));
        row.insert(QStringLiteral("cells"), cells);
        rows.push_back(row);
    }
    return rows;
}

QVariantList CalendarModel::years() const {
    QVariantList years;
    // A fixed span of ten years, independent of today; chooseYear itself accepts any year that
    // gives a valid date.
    for (int year = 2020; year <= 2029; ++year)
        years.push_back(year);
    return years;
}

void CalendarModel::reset(const QDate& today) {
    // The day is stored as given; title and rows use only its month and year.
    m_shownMonth = today;
    m_rangeStart.reset();
    m_rangeEnd.reset();
    emit changed();
}

void CalendarModel::tapDay(const QDate& day) {
    if (!day.isValid())
        return;
    // Only a start without an end is extended; with nothing or both ends picked, the tap begins a
    // new range.
    if (!m_rangeStart || m_rangeEnd) {
        m_rangeStart = day;
        m_rangeEnd.reset();
    } else if (day < *m_rangeStart) {
        m_rangeStart = day;
    } else {
        // A tap on the start itself gives a one-day range whose start and end are equal.
        m_rangeEnd = day;
    }
    emit changed();
}

void CalendarModel::tap(const QString& isoDate) {
    tapDay(QDate::fromString(isoDate, Qt::ISODate));
}

void CalendarModel::previousMonth() {
    // Stepping from the first day leaves the shown month on a first day; the picked ends are kept,
    // so a range can span several months.
    m_shownMonth = firstOfMonth(m_shownMonth).addMonths(-1);
    emit changed();
}

void CalendarModel::nextMonth() {
    m_shownMonth = firstOfMonth(m_shownMonth).addMonths(1);
    emit changed();
}

void CalendarModel::chooseYear(int year) {
    const QDate first(year, m_shownMonth.month(), 1);
    // An invalid date, such as year 0, leaves the shown month unchanged and emits nothing.
    if (!first.isValid())
        return;
    m_shownMonth = first;
    emit changed();
}
