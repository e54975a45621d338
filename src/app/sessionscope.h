#pragma once

#include "api/apiclient.h"
#include "worklogs/tarvenrefresh.h"
#include "worklogs/worklogscontroller.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

// Everything that belongs to one signed-in session: the work-logs store, its refresh signal, and
// whatever a feature hangs on it (make the object a child of the scope). The controller scope creates
// it when the session becomes signed in and deletes it when the session ends, so nothing of one
// account survives into the next. Its `epoch` is the client's session the scope was made for.
//
// Lifetime: end() stops the store at once (loads under way drop their answers) and clears `alive`;
// the object itself is deleted on the next turn of the event loop, after the screens that showed it.
class SessionScope : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("provided by the controller scope")
    Q_PROPERTY(WorkLogsController* workLogs READ workLogs CONSTANT)
    Q_PROPERTY(TarvenRefresh* refresh READ refreshSignal CONSTANT)
    Q_PROPERTY(bool alive READ isAlive NOTIFY ended)

public:
    SessionScope(ApiClient& api, QObject* parent = nullptr);
    ~SessionScope() override;

    ApiClient& api() const { return m_api; }
    quint64 epoch() const { return m_epoch; }
    bool isAlive() const { return m_alive; }

    // The session's store, created (and attached: subscribed, first load started) on first lookup.
    WorkLogsController* workLogs();
    // The live store, or null when none was looked up yet.
    WorkLogsController* existingWorkLogs() const { return m_workLogs; }
    TarvenRefresh* refreshSignal() const { return m_refresh; }

    // Ends the session's work: the store stops listening and drops loads under way. Idempotent.
    void end();

signals:
    void ended();

private:
    ApiClient& m_api;
    quint64 m_epoch;
    TarvenRefresh* m_refresh;
    QPointer<WorkLogsController> m_workLogs;
    bool m_alive = true;
};
