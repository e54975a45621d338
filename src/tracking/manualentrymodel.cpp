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
    return QTime(time.hour(), time.minute());
}

const QString isoDayFormat = QStringLiteral("yyyy-MM-dd");

} // namespace

ManualEntryModel::ManualEntryModel(QObject* parent) : ScreenModel(parent), m_clock(TimerClock::system()) {
    begin();
}

void ManualEntryModel::setStore(WorkLogsController* store) {
    if (m_store == store)
        return;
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
    m_breakMinutes = 60;
    m_paidBreak = false;
    m_hourlyRate = 0.0;
    m_flatRate = 0.0;
    m_chosenProject.reset();
    m_taxText = QStringLiteral("21");
    m_newProjectText.clear();

    if (m_editLog && m_editLog->is_object()) {
        const WorkLog::Json& log = *m_editLog;
        // The day and times as written in the record; a record with an unreadable time keeps the
        // current one in its place.
        const auto at = [&log](const char* key) {
            const auto it = log.find(key);
            return it == log.end() ? std::nullopt : WorkLog::readDateTime(*it);
        };
        if (const auto start = at("start_time")) {
            m_date = start->date;
            m_start = hourAndMinute(start->time);
        }
        if (const auto end = at("end_time"))
            m_end = hourAndMinute(end->time);
        const auto breakIt = log.find("break_minutes");
        m_breakMinutes = breakIt != log.end() && breakIt->is_number()
                             ? static_cast<std::int64_t>(WorkLog::numberValue(*breakIt))
                             : 0;
        const auto paidIt = log.find("include_break");
        m_paidBreak = paidIt != log.end() && paidIt->is_boolean() && paidIt->get<bool>();
        const auto rate = [&log](const char* key) {
            const auto it = log.find(key);
            return it == log.end() ? 0.0 : WorkLog::numberValue(*it);
        };
        m_hourlyRate = rate("hourly_rate");
        m_flatRate = rate("daily_flat_rate");
        m_chosenProject = KnownProjects::projectText(log);
        m_newProjectText = m_chosenProject.value_or(QString());
        const auto taxIt = log.find("saved_tax");
        if (taxIt == log.end())
            m_taxText.clear();
        else if (taxIt->is_string())
            m_taxText = QString::fromStdString(taxIt->get_ref<const std::string&>());
        else
            m_taxText = WorkLog::numberText(*taxIt);
    }
    redraw();
}

int ManualEntryModel::chosenIndex() const {
    return m_chosenProject ? static_cast<int>(m_projects.names().indexOf(*m_chosenProject)) : -1;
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
    if (m_taxText == text)
        return;
    m_taxText = text;
    emit changed();
}

void ManualEntryModel::setNewProjectText(const QString& text) {
    if (m_newProjectText == text)
        return;
    m_newProjectText = text;
    emit changed();
}

void ManualEntryModel::setPaidBreak(bool paid) {
    m_paidBreak = paid;
    redraw();
}

void ManualEntryModel::chooseProject(int index) {
    if (index < 0 || index >= m_projects.names().size())
        return;
    const QString name = m_projects.names().at(index);
    m_chosenProject = name;
    if (const auto tax = m_projects.taxText(name))
        m_taxText = *tax;
    redraw();
}

void ManualEntryModel::pickDate(const QString& isoDay) {
    const QDate day = QDate::fromString(isoDay, isoDayFormat);
    if (!day.isValid() || day < firstSelectableDay() || day > today())
        return;
    m_date = day;
    redraw();
}

void ManualEntryModel::pickStart(int hour, int minute) {
    const QTime time(hour, minute);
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
    m_breakMinutes = WorkLog::readTypedInteger(text).value_or(0);
}

void ManualEntryModel::editHourly(const QString& text) {
    if (const auto value = WorkLog::readTypedNumber(text))
        m_hourlyRate = *value;
}

void ManualEntryModel::editFlat(const QString& text) {
    if (const auto value = WorkLog::readTypedNumber(text))
        m_flatRate = *value;
}

void ManualEntryModel::redraw() {
    m_breakText = QString::number(m_breakMinutes);
    m_hourlyText = WorkLog::floatingText(m_hourlyRate);
    m_flatText = WorkLog::floatingText(m_flatRate);
    emit changed();
    emit redrawn();
}

QString ManualEntryModel::timeText(const QTime& time, bool use24h) {
    if (use24h)
        return time.toString(QStringLiteral("HH:mm"));
    const int hour12 = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
    return QStringLiteral("%1:%2 %3")
        .arg(hour12)
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

WorkLog::Json ManualEntryModel::body() const {
    WorkLog::Fields fields;
    fields.projectName = !m_newProjectText.isEmpty() ? m_newProjectText
                         : m_chosenProject           ? *m_chosenProject
                                                     : QStringLiteral("Manual");
    fields.startTime = WorkLog::writeDateTime(m_date, m_start);
    // An end before the start lies on the next day, at the picked time (also on a night when the
    // clocks change, where adding 24 hours would move it off the picked hour). Equal stays equal.
    fields.endTime = WorkLog::writeDateTime(m_end < m_start ? m_date.addDays(1) : m_date, m_end);
    fields.hourlyRate = m_hourlyRate;
    fields.dailyFlatRate = m_flatRate;
    fields.breakMinutes = m_breakMinutes;
    fields.includeBreak = m_paidBreak;
    fields.savedTax = WorkLog::readTypedNumber(m_taxText).value_or(0.0);
    return WorkLog::requestBody(fields);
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
    auto guard = busyGuard();
    QPointer<ManualEntryModel> self(this);
    QPointer<TarvenRefresh> refresh = m_store->refreshSignal();
    ApiClient& api = m_store->api();
    const WorkLog::Json log = body();
    const std::optional<QString> id =
        m_editLog ? std::optional<QString>(WorkLog::idText(*m_editLog)) : std::nullopt;
    try {
        if (id)
            co_await api.updateWorkLog(*id, log);
        else
            co_await api.createWorkLog(log);
    } catch (...) {
        logFailure(lcDialogs(), QStringLiteral("WorkLog save error: "), std::current_exception());
        co_return false;
    }
    if (refresh)
        refresh->fire();
    if (self)
        emit self->saved();
    co_return true;
}
