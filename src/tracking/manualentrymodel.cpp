/*
 * Drives the manual entry dialog. begin() fills the date, the times and the pay fields from a
 * record to edit, or from the defaults: now, and 60 break minutes. Picks and edits each change one
 * value. redraw() turns the break and rate numbers back into the texts the fields show, then emits
 * changed and redrawn. body() turns the day and times into the request through PayFields::fields.
 * saveAsync() sends it through sendWorkLog under the busy guard, as an update when a log is being
 * edited.
 */
#include "tracking/manualentrymodel.h"

#include "tracking/dialoglogging.h"
#include "worklogs/tarvenrefresh.h"

#include <QDateTime>

namespace {

QDateTime localNow(const TimerClock& clock) {
    const auto msecs =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock.systemNow().time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::LocalTime);
}

QTime hourAndMinute(const QTime& time) {
    // Seconds and milliseconds are dropped, so the times match what the hour and minute pickers
    // can produce.
    return QTime(time.hour(), time.minute());
}

const QString isoDayFormat = QStringLiteral("yyyy-MM-dd");

} // namespace

ManualEntryModel::ManualEntryModel(QObject* parent) : ScreenModel(parent), m_clock(TimerClock::system()) {
    // Runs before any store is set, so the project list stays empty until begin() is called again.
    begin();
}

void ManualEntryModel::setStore(WorkLogsController* store) {
    if (m_store == store)
        return;
    // Setting a store does not reload the projects; only begin() reads the store's list.
    m_store = store;
    emit storeChanged();
}

void ManualEntryModel::setProfile(ProfileController* profile) {
    if (m_profile == profile)
        return;
    if (m_profile)
        disconnect(m_profile, nullptr, this, nullptr);
    m_profile = profile;
    // The time texts follow the 12/24-hour setting at once.
    if (m_profile)
        connect(m_profile, &ProfileController::changed, this, &ManualEntryModel::changed);
    emit profileChanged();
    emit changed();
}

QDate ManualEntryModel::today() const {
    return localNow(*m_clock).date();
}

void ManualEntryModel::begin(const std::optional<WorkLog::Json>& editLog) {
    const QDateTime now = localNow(*m_clock);
    m_editLog = editLog;
    m_projects = m_store ? KnownProjects(m_store->logs()) : KnownProjects();
    m_date = now.date();
    m_start = m_end = hourAndMinute(now.time());
    m_pay = PayFields();
    // The 60-minute default applies only to a new entry; an edited record without a numeric
    // break_minutes gets 0 below.
    m_pay.breakMinutes = 60;

    if (m_editLog && m_editLog->is_object()) {
        const WorkLog::Json& log = *m_editLog;
        // The day and times as written in the record; a record with an unreadable time keeps the
        // current one in its place.
        const auto at = [&log](const char* key) {
            const auto it = log.find(key);
            return it == log.end() ? std::nullopt : WorkLog::readDateTime(*it);
        };
        // The day comes from the start only; the end keeps just its time, and body() places it on
        // the same or the next day.
        if (const auto start = at("start_time")) {
            m_date = start->date;
            m_start = hourAndMinute(start->time);
        }
        if (const auto end = at("end_time"))
            m_end = hourAndMinute(end->time);
        const auto breakIt = log.find("break_minutes");
        // The cast cuts a fractional value toward zero: 45.9 gives 45.
        m_pay.breakMinutes = breakIt != log.end() && breakIt->is_number()
                                 ? static_cast<std::int64_t>(WorkLog::numberValue(*breakIt))
                                 : 0;
        const auto paidIt = log.find("include_break");
        // Only a real boolean true counts; a missing key or any other type leaves the break
        // unpaid.
        m_pay.paidBreak = paidIt != log.end() && paidIt->is_boolean() && paidIt->get<bool>();
        const auto rate = [&log](const char* key) {
            const auto it = log.find(key);
            return it == log.end() ? 0.0 : WorkLog::numberValue(*it);
        };
        m_pay.hourlyRate = rate("hourly_rate");
        m_pay.flatRate = rate("daily_flat_rate");
        m_pay.chosenProject = KnownProjects::projectText(log);
        // The new-project text mirrors the record's name. fields() prefers this text, so the log
        // keeps its name unless the user clears or changes it.
        m_pay.newProjectName = m_pay.chosenProject.value_or(QString());
        const auto taxIt = log.find("saved_tax");
        if (taxIt == log.end())
            m_pay.taxText.clear();
        else if (taxIt->is_string())
            m_pay.taxText = QString::fromStdString(taxIt->get_ref<const std::string&>());
        else
            m_pay.taxText = WorkLog::numberText(*taxIt);
    }
    // Makes the break and rate fields show the values just loaded.
    redraw();
}

QString ManualEntryModel::dateText() const {
    return m_date.toString(isoDayFormat);
}

QString ManualEntryModel::pickerDay() const {
    // A log dated outside the selectable range opens the picker on the nearest day it offers; the
    // log's own date stays until a day is picked.
    return std::clamp(m_date, firstSelectableDay(), std::max(firstSelectableDay(), today()))
        .toString(isoDayFormat);
}

QString ManualEntryModel::firstDay() const {
    return firstSelectableDay().toString(isoDayFormat);
}

QString ManualEntryModel::lastDay() const {
    return today().toString(isoDayFormat);
}

void ManualEntryModel::setTaxText(const QString& text) {
    // Tax and project text changes emit changed but never redraw, so the field being typed into
    // keeps its text.
    if (m_pay.taxText == text)
        return;
    m_pay.taxText = text;
    emit changed();
}

void ManualEntryModel::setNewProjectText(const QString& text) {
    if (m_pay.newProjectName == text)
        return;
    m_pay.newProjectName = text;
    emit changed();
}

void ManualEntryModel::setPaidBreak(bool paid) {
    // Redraws even when the value is unchanged, which makes the number fields show the stored
    // values again.
    m_pay.paidBreak = paid;
    redraw();
}

void ManualEntryModel::chooseProject(int index) {
    // An index outside the list is ignored and causes no redraw.
    if (m_pay.choose(m_projects, index))
        redraw();
}

void ManualEntryModel::pickDate(const QString& isoDay) {
    const QDate day = QDate::fromString(isoDay, isoDayFormat);
    // Days before the first selectable day or after today are ignored, like unreadable text.
    if (!day.isValid() || day < firstSelectableDay() || day > today())
        return;
    m_date = day;
    redraw();
}

void ManualEntryModel::pickStart(int hour, int minute) {
    const QTime time(hour, minute);
    // QTime is invalid for an hour outside 0..23 or a minute outside 0..59, so such picks are
    // ignored.
    if (!time.isValid())
        return;
    m_start = time;
    redraw();
}

void ManualEntryModel::pickEnd(int hour, int minute) {
    const QTime time(hour, minute);
    if (!time.isValid())
        return;
    m_end = time;
    redraw();
}

void ManualEntryModel::editBreak(const QString& text) {
    // Only the value is stored, with no redraw or signal, so the field keeps what is being typed;
    // empty or non-integer text gives 0.
    m_pay.breakMinutes = WorkLog::readTypedInteger(text).value_or(0);
}

void ManualEntryModel::editHourly(const QString& text) {
    if (const auto value = WorkLog::readTypedNumber(text))
        m_pay.hourlyRate = *value;
}

void ManualEntryModel::editFlat(const QString& text) {
    if (const auto value = WorkLog::readTypedNumber(text))
        m_pay.flatRate = *value;
}

void ManualEntryModel::redraw() {
    m_breakText = QString::number(m_pay.breakMinutes);
    m_hourlyText = WorkLog::floatingText(m_pay.hourlyRate);
    m_flatText = WorkLog::floatingText(m_pay.flatRate);
    emit changed();
    emit redrawn();
}

QString ManualEntryModel::timeText(const QTime& time, bool use24h) {
    if (use24h)
        return time.toString(QStringLiteral("HH:mm"));
    // Both midnight and noon map to 12: 0:05 gives "12:05 AM" and 20:05 gives "8:05 PM".
    const int hour12 = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
    return QStringLiteral("%1:%2 %3")
        .arg(hour12)
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

// "Manual" becomes the project name only when the new-project text is empty and no project is
// chosen. Example: 22:00 to 06:00 ends on the following day.
WorkLog::Json ManualEntryModel::body() const {
    // An end before the start lies on the next day, at the picked time (also on a night when the
    // clocks change, where adding 24 hours would move it off the picked hour). Equal stays equal.
    return WorkLog::requestBody(
        m_pay.fields(QStringLiteral("Manual"), WorkLog::writeDateTime(m_date, m_start),
                     WorkLog::writeDateTime(m_end < m_start ? m_date.addDays(1) : m_date, m_end)));
}

void ManualEntryModel::save() {
    saveAsync();
}

QCoro::Task<bool> ManualEntryModel::saveAsync() {
    if (busy())
        co_return false;
    if (!m_store) {
        qCWarning(lcDialogs).noquote() << QStringLiteral("WorkLog save error: no work-logs store");
        co_return false;
    }
    // The busy guard is taken only after both early returns, so a rejected press leaves busy
    // untouched.
    auto guard = busyGuard();
    // The dialog may be destroyed while the request is under way; saved is emitted only if it
    // still exists.
    QPointer<ManualEntryModel> self(this);
    std::optional<QString> id =
        m_editLog ? std::optional<QString>(WorkLog::idText(*m_editLog)) : std::nullopt;
    const bool stored =
        co_await sendWorkLog(*m_store, body(), std::move(id), QStringLiteral("WorkLog save error: "));
    if (!stored)
        co_return false;
    if (self)
        emit self->saved();
    co_return true;
}
