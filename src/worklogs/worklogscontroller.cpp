/*
 * Loads the signed-in user's work logs through the API client and keeps the list current. attach()
 * connects the session's refresh signal to refresh() and starts a load. Each refresh() takes a
 * number, awaits getWorkLogs(), and replaces the list only if no later-started load has been
 * applied yet. dispose() cuts the connection, and any answer that arrives after it is dropped. A
 * load emits changed() when it starts and again when it ends, and the running count behind
 * isLoading follows those two points.
 */
#include "worklogs/worklogscontroller.h"

#include "worklogs/tarvenrefresh.h"

#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcWorkLogs, "tarven.worklogs")

WorkLogsController::WorkLogsController(ApiClient& api, QObject* parent)
    : QObject(parent), m_api(api), m_refresh(new TarvenRefresh(this)) {}

WorkLogsController::WorkLogsController(ApiClient& api, TarvenRefresh* refresh, QObject* parent)
    : QObject(parent), m_api(api), m_refresh(refresh) {}

TarvenRefresh* WorkLogsController::refreshSignal() const {
    return m_refresh;
}

WorkLogsController::~WorkLogsController() {
    QObject::disconnect(m_subscription);
}

void WorkLogsController::attach() {
    if (!m_subscription && !m_disposed && m_refresh)
        m_subscription = connect(m_refresh, &TarvenRefresh::fired, this, [this] { refresh(); });
    refresh();
}

void WorkLogsController::dispose() {
    QObject::disconnect(m_subscription);
    m_subscription = {};
    m_disposed = true;
}

QCoro::Task<> WorkLogsController::refresh() {
    if (m_disposed)
        co_return;
    const std::uint64_t number = ++m_started;
    ++m_running;
    emit changed();

    // The controller can be destroyed while the request is suspended, so every access after the
    // await goes through this guard.
    QPointer<WorkLogsController> self(this);
    std::optional<std::vector<Json>> answer;
    QString failure;
    try {
        answer = co_await m_api.getWorkLogs();
    } catch (const std::exception& e) {
        failure = failureText(e);
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    // A store that was disposed (or destroyed) meanwhile drops the outcome, the log line included:
    // the account it belonged to has gone.
    if (!self || self->m_disposed)
        co_return;

    if (answer) {
        // Example: loads 1 and 2 start and 2 answers first, so m_applied becomes 2 and the late
        // answer of load 1 is dropped.
        if (number > m_applied) {
            m_applied = number;
            m_logs = std::move(*answer);
            ++m_revision;
        }
    } else {
        qCWarning(lcWorkLogs).noquote() << QStringLiteral("WorkLogs refresh error: ") + failure;
    }
    --m_running;
    emit changed();
}
