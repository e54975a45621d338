#pragma once

#include "api/apiclient.h"
#include "worklogs/tarvenrefresh.h"

#include <QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <vector>

// The in-memory copy of the signed-in user's work logs, reloaded on every refresh signal. The records
// are kept exactly as the service returned them, in its order; nothing here edits them.
//
// Loads are not serialised: each refresh sends its own request. So that the list ends with the
// service's state after the latest change, an answer is applied only when no later-started load has
// already been applied (a late answer of an earlier load is dropped), and isLoading stays true while
// any load is under way.
class WorkLogsController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("provided by the controller scope")
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)

public:
    // A store with a refresh signal of its own (a store outside any session scope, as in tests).
    explicit WorkLogsController(ApiClient& api, QObject* parent = nullptr);
    // A store that listens to `refresh`, the signal of its session.
    WorkLogsController(ApiClient& api, TarvenRefresh* refresh, QObject* parent = nullptr);
    ~WorkLogsController() override;

    // Subscribes to the refresh signal (once) and starts a load.
    void attach();
    // Starts a load; a failure is logged, never reported to the caller.
    QCoro::Task<> refresh();
    // Stops listening; loads still under way are dropped when they answer. No notification after this.
    void dispose();

    const std::vector<Json>& logs() const { return m_logs; }
    bool isLoading() const { return m_running > 0; }
    int count() const { return static_cast<int>(m_logs.size()); }
    bool isDisposed() const { return m_disposed; }
    // Goes up each time the list is replaced, so that views can tell a new list from a loading change.
    std::uint64_t revision() const { return m_revision; }
    ApiClient& api() const { return m_api; }
    // The refresh signal of this store's session. Writers take it (as a QPointer) when they start and
    // fire it after the service accepted their change, if it still exists, so that the store reloads;
    // once the session has ended it is gone and nothing fires into the next session.
    TarvenRefresh* refreshSignal() const;

signals:
    void changed();

private:
    ApiClient& m_api;
    QPointer<TarvenRefresh> m_refresh;
    std::vector<Json> m_logs;
    QMetaObject::Connection m_subscription;
    std::uint64_t m_started = 0; // loads started so far; a load's number is its order of start
    std::uint64_t m_applied = 0; // number of the load whose answer the list holds
    std::uint64_t m_revision = 0;
    int m_running = 0;
    bool m_disposed = false;
};
