/*
 * Backs the finish-session dialog: open captures the session's start and break from the stopwatch,
 * toggles it, resets the pay fields and takes a snapshot of the known projects, and save turns the
 * fields into a work-log request sent through the store. m_openings counts openings, so a save
 * that completes after the dialog was opened again emits no saved signal for the new opening.
 * After a stored save, the stopwatch is reset only if it still holds the session that was saved.
 */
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
    if (m_pay.newProjectName == text)
        return;
    m_pay.newProjectName = text;
    emit fieldsChanged();
}

void FinishSessionModel::setTaxText(const QString& text) {
    if (m_pay.taxText == text)
        return;
    m_pay.taxText = text;
    emit fieldsChanged();
}

void FinishSessionModel::setPaidBreak(bool paid) {
    if (m_pay.paidBreak == paid)
        return;
    m_pay.paidBreak = paid;
    emit fieldsChanged();
}

void FinishSessionModel::open() {
    // Each opening gets a new number, which saveAsync compares after its request to tell whether
    // its opening is still the current one.
    ++m_openings;
    if (m_timer) {
        // The start and break minutes are read before toggle is called; with no start time on the
        // stopwatch, the clock's current time is used.
        m_sessionStart = m_timer->startTime().value_or(m_clock->systemNow());
        m_pay.breakMinutes = m_timer->bMins();
        m_timer->toggle();
    } else {
        m_sessionStart = m_clock->systemNow();
        m_pay.breakMinutes = 0;
    }
    m_pay.hourlyRate = 0.0;
    m_pay.flatRate = 0.0;
    m_pay.paidBreak = false;
    // The project choices are fixed at opening; later changes to the store reach them only at the
    // next open.
    m_projects = m_store ? KnownProjects(m_store->logs()) : KnownProjects();
    emit captured();
    emit fieldsChanged();
}

void FinishSessionModel::chooseProject(int index) {
    if (m_pay.choose(m_projects, index))
        emit fieldsChanged();
}

void FinishSessionModel::editHourly(const QString& text) {
    // Text that is not a number counts as a rate of 0.
    m_pay.hourlyRate = WorkLog::readTypedNumber(text).value_or(0.0);
    emit fieldsChanged();
}

void FinishSessionModel::editFlat(const QString& text) {
    m_pay.flatRate = WorkLog::readTypedNumber(text).value_or(0.0);
    emit fieldsChanged();
}

void FinishSessionModel::discard() {
    if (m_timer)
        m_timer->reset();
}

WorkLog::Json FinishSessionModel::body(std::chrono::system_clock::time_point end) const {
    return WorkLog::requestBody(m_pay.fields(
        QStringLiteral("Unnamed"), WorkLog::writeDateTime(m_sessionStart), WorkLog::writeDateTime(end)));
}

void FinishSessionModel::save() {
    saveAsync();
}

QCoro::Task<bool> FinishSessionModel::saveAsync() {
    // A second save while one is running returns false without sending anything.
    if (busy())
        co_return false;
    if (!m_store) {
        qCWarning(lcDialogs).noquote() << QStringLiteral("Session save error: no work-logs store");
        co_return false;
    }
    auto guard = busyGuard();
    // Guarded pointers let the coroutine see whether the model or the stopwatch was destroyed
    // during the request.
    QPointer<FinishSessionModel> self(this);
    QPointer<TimerController> timer = m_timer;
    // The session this save belongs to: the stopwatch is cleared afterwards only if it still holds it
    // (DISCARD and a new session may have happened while the request was under way).
    const auto sessionMark = timer ? timer->startTime() : std::nullopt;
    const std::uint64_t opening = m_openings;
    const bool stored = co_await sendWorkLog(*m_store, body(m_clock->systemNow()), std::nullopt,
                                             QStringLiteral("Session save error: "));
    if (!stored)
        co_return false;
    // A missing start mark never resets; if DISCARD cleared the stopwatch and a new session began
    // meanwhile, the start time differs from the mark and the new session is kept.
    if (timer && timer->startTime() == sessionMark && sessionMark)
        timer->reset();
    // If open ran again during the request, the count has moved on and saved is not emitted.
    if (self && self->m_openings == opening)
        emit self->saved();
    co_return true;
}
