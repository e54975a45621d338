#include "tracking/finishsessionmodel.h"

#include "tracking/dialoglogging.h"
#include "worklogs/tarvenrefresh.h"

FinishSessionModel::FinishSessionModel(QObject* parent)
    : ScreenModel(parent), m_clock(TimerClock::system()) {}

void FinishSessionModel::setStore(WorkLogsController* store) {
    if (m_store == store)
        return;
    m_store = store;
    emit storeChanged();
}

void FinishSessionModel::setTimer(TimerController* timer) {
    if (m_timer == timer)
        return;
    m_timer = timer;
    emit timerChanged();
}

void FinishSessionModel::setNewProjectName(const QString& text) {
    if (m_newProjectName == text)
        return;
    m_newProjectName = text;
    emit fieldsChanged();
}

void FinishSessionModel::setTaxText(const QString& text) {
    if (m_taxText == text)
        return;
    m_taxText = text;
    emit fieldsChanged();
}

int FinishSessionModel::chosenIndex() const {
    return m_chosenProject ? static_cast<int>(m_projects.names().indexOf(*m_chosenProject)) : -1;
}

void FinishSessionModel::setPaidBreak(bool paid) {
    if (m_paidBreak == paid)
        return;
    m_paidBreak = paid;
    emit fieldsChanged();
}

void FinishSessionModel::open() {
    ++m_openings;
    if (m_timer) {
        m_sessionStart = m_timer->startTime().value_or(m_clock->systemNow());
        m_breakMinutes = m_timer->bMins();
        m_timer->toggle();
    } else {
        m_sessionStart = m_clock->systemNow();
        m_breakMinutes = 0;
    }
    m_hourlyRate = 0.0;
    m_flatRate = 0.0;
    m_paidBreak = false;
    m_projects = m_store ? KnownProjects(m_store->logs()) : KnownProjects();
    emit captured();
    emit fieldsChanged();
}

void FinishSessionModel::chooseProject(int index) {
    if (index < 0 || index >= m_projects.names().size())
        return;
    const QString name = m_projects.names().at(index);
    m_chosenProject = name;
    if (const auto tax = m_projects.taxText(name))
        m_taxText = *tax;
    emit fieldsChanged();
}

void FinishSessionModel::editHourly(const QString& text) {
    m_hourlyRate = WorkLog::readTypedNumber(text).value_or(0.0);
    emit fieldsChanged();
}

void FinishSessionModel::editFlat(const QString& text) {
    m_flatRate = WorkLog::readTypedNumber(text).value_or(0.0);
    emit fieldsChanged();
}

void FinishSessionModel::discard() {
    if (m_timer)
        m_timer->reset();
}

WorkLog::Json FinishSessionModel::body(std::chrono::system_clock::time_point end) const {
    WorkLog::Fields fields;
    fields.projectName = !m_newProjectName.isEmpty() ? m_newProjectName
                         : m_chosenProject           ? *m_chosenProject
                                                     : QStringLiteral("Unnamed");
    fields.startTime = WorkLog::writeDateTime(m_sessionStart);
    fields.endTime = WorkLog::writeDateTime(end);
    fields.hourlyRate = m_hourlyRate;
    fields.dailyFlatRate = m_flatRate;
    fields.breakMinutes = m_breakMinutes;
    fields.includeBreak = m_paidBreak;
    fields.savedTax = WorkLog::readTypedNumber(m_taxText).value_or(0.0);
    return WorkLog::requestBody(fields);
}

void FinishSessionModel::save() {
    saveAsync();
}

QCoro::Task<bool> FinishSessionModel::saveAsync() {
    if (busy())
        co_return false;
    if (!m_store) {
        qCWarning(lcDialogs).noquote() << QStringLiteral("Session save error: no work-logs store");
        co_return false;
    }
    auto guard = busyGuard();
    QPointer<FinishSessionModel> self(this);
    QPointer<TarvenRefresh> refresh = m_store->refreshSignal();
    QPointer<TimerController> timer = m_timer;
    // The session this save belongs to: the stopwatch is cleared afterwards only if it still holds it
    // (DISCARD and a new session may have happened while the request was under way).
    const auto sessionMark = timer ? timer->startTime() : std::nullopt;
    const std::uint64_t opening = m_openings;
    ApiClient& api = m_store->api();
    const WorkLog::Json log = body(m_clock->systemNow());
    try {
        co_await api.createWorkLog(log);
    } catch (...) {
        logFailure(lcDialogs(), QStringLiteral("Session save error: "), std::current_exception());
        co_return false;
    }
    if (timer && timer->startTime() == sessionMark && sessionMark)
        timer->reset();
    if (refresh)
        refresh->fire();
    if (self && self->m_openings == opening)
        emit self->saved();
    co_return true;
}
