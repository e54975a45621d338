#pragma once

#include "api/apiclient.h"
#include "auth/authcontroller.h"
#include "profile/profilecontroller.h"
#include "tracking/timercontroller.h"
#include "worklogs/worklogscontroller.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// Holds the shared controllers for the whole run and hands them to QML as the singleton
// `Controllers`. The timer, profile and work-logs controllers are created on first lookup; the
// work-logs store is disposed when the session leaves `loggedIn`, so that the next lookup creates a
// store that loads the account then signed in.
class ControllerScope : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Controllers)
    QML_SINGLETON
    Q_PROPERTY(AuthController* auth READ auth CONSTANT)
    Q_PROPERTY(TimerController* timer READ timer CONSTANT)
    Q_PROPERTY(ProfileController* profile READ profile CONSTANT)
    Q_PROPERTY(WorkLogsController* workLogs READ workLogs NOTIFY workLogsChanged)

public:
    ControllerScope(ApiClient& api, AuthController& auth, QObject* parent = nullptr);
    ~ControllerScope() override;

    // Makes this scope the `Controllers` singleton of the engine; call before loading any QML.
    void installInto(QQmlEngine& engine);
    static ControllerScope* create(QQmlEngine* engine, QJSEngine*);

    ApiClient& api() const { return m_api; }
    AuthController* auth() const { return &m_auth; }
    TimerController* timer();
    ProfileController* profile();
    WorkLogsController* workLogs();
    // The live work-logs store, or null when none exists now (no lookup, no creation).
    WorkLogsController* existingWorkLogs() const { return m_workLogs; }

signals:
    void workLogsChanged();

private:
    void onAuthChanged();

    ApiClient& m_api;
    AuthController& m_auth;
    TimerController* m_timer = nullptr;
    ProfileController* m_profile = nullptr;
    QPointer<WorkLogsController> m_workLogs;
    AuthController::AuthStatus m_lastStatus;
};
