/*
 * Keeps a pickable range from the first day (2020-01-01 until set) to the last day (today until
 * set), a focused day and the shown month, which is the first of the focused day's month. Every
 * setter and navigation call ends in focusOn, which clamps the focus into the range, moves the
 * month along with it and emits the one changed signal that all properties share. Days come in and
 * go out as yyyy-MM-dd texts, and the setters ignore texts that do not parse.
 */
#include "tracking/datepickermodel.h"

#include <QLocale>

#include <algorithm>

namespace {

const QString isoDayFormat = QStringLiteral("yyyy-MM-dd");

// Month and weekday names stay US English whatever the system locale; the locale is built once, on
// first use.
const QLocale& usEnglish() {
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

QDate firstOfMonth(const QDate& day) {
    return QDate(day.year(), day.month(), 1);
}

} // namespace

DatePickerModel::DatePickerModel(QObject* parent)
    : QObject(parent), m_last(QDate::currentDate()), m_focus(m_last), m_month(firstOfMonth(m_last)) {}

QString DatePickerModel::firstDay() const {
    return m_first.toString(isoDayFormat);
}

void DatePickerModel::setFirstDay(const QString& isoDay) {
    const QDate day = QDate::fromString(isoDay, isoDayFormat);
    // An unreadable text or the same day changes nothing and emits nothing; otherwise refocusing
    // pulls the focus into the new range.
    if (!day.isValid() || day == m_first)
        return;
    m_first = day;
    focusOn(m_focus);
}

QString DatePickerModel::lastDay() const {
    return m_last.toString(isoDayFormat);
}

void DatePickerModel::setLastDay(const QString& isoDay) {
    const QDate day = QDate::fromString(isoDay, isoDayFormat);
    if (!day.isValid() || day == m_last)
        return;
    m_last = day;
    focusOn(m_focus);
}

QString DatePickerModel::focusDay() const {
    return m_focus.toString(isoDayFormat);
}

QString DatePickerModel::focusTitle() const {
    return usEnglish().toString(m_focus, QStringLiteral("ddd, MMM d"));
}

QString DatePickerModel::focusYear() const {
    return QString::number(m_focus.year());
}

QString DatePickerModel::monthTitle() const {
    return usEnglish().toString(m_month, QStringLiteral("MMMM yyyy"));
}

QStringList DatePickerModel::weekdays() const {
    return {QStringLiteral("S"), QStringLiteral("M"), QStringLiteral("T"), QStringLiteral("W"),
            QStringLiteral("T"), QStringLiteral("F"), QStringLiteral("S")};
}

QVariantList DatePickerModel::cells() const {
    // Sunday on or before the first of the month (dayOfWeek: Monday 1 .. Sunday 7).
    const QDate gridStart = m_month.addDays(-(m_month.dayOfWeek() % 7));
    const QDate today = QDate::currentDate();
    QVariantList out;
    out.reserve(42);
    for (int i = 0; i < 42; ++i) {
        const QDate day = gridStart.addDays(i);
        out << QVariantMap{{QStringLiteral("day"), day.toString(isoDayFormat)},
                           {QStringLiteral("number"), day.day()},
                           {QStringLiteral("inMonth"), day.month() == m_month.month()},
                           {QStringLiteral("selectable"), day >= m_first && day <= m_last},
                           {QStringLiteral("focused"), day == m_focus},
                           {QStringLiteral("today"), day == today}};
    }
    return out;
}

bool DatePickerModel::canGoBack() const {
    // Going back is allowed while the shown month lies after the month of the first day.
    return m_month > firstOfMonth(m_first);
}

bool DatePickerModel::canGoForward() const {
    // max keeps the forward bound from falling before the first day's month when the last day lies
    // before the first.
    return m_month < firstOfMonth(std::max(m_first, m_last));
}

bool DatePickerModel::isSelectable(const QString& isoDay) const {
    const QDate day = QDate::fromString(isoDay, isoDayFormat);
    return day.isValid() && day >= m_first && day <= m_last;
}

QDate DatePickerModel::clamp(const QDate& day) const {
    // max keeps the low end at or below the high end, as std::clamp needs; an invalid day, such as
    // one from an unreadable reset text, focuses the last day.
    const QDate last = std::max(m_first, m_last);
    if (!day.isValid())
        return last;
    return std::clamp(day, m_first, last);
}

void DatePickerModel::focusOn(const QDate& day) {
    m_focus = clamp(day);
    m_month = firstOfMonth(m_focus);
    emit changed();
}

void DatePickerModel::reset(const QString& isoDay) {
    focusOn(QDate::fromString(isoDay, isoDayFormat));
}

void DatePickerModel::moveFocus(int days) {
    focusOn(m_focus.addDays(days));
}

void DatePickerModel::moveFocusMonths(int months) {
    // addMonths keeps the day of the month where it can and otherwise takes the target month's
    // last day, before clamping.
    focusOn(m_focus.addMonths(months));
}

void DatePickerModel::showPreviousMonth() {
    // The focus moves a month, not just the view, so the shown month follows it; clamping can put
    // the focus on the first day.
    if (canGoBack())
        focusOn(m_focus.addMonths(-1));
}

void DatePickerModel::showNextMonth() {
    if (canGoForward())
        focusOn(m_focus.addMonths(1));
}
