#pragma once

#include "api/apiclient.h"
#include "app/sessionscope.h"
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
// `Controllers`. The timer and profile controllers are created on first lookup and live as long as
// the scope. Per-session objects live in the SessionScope `session`: created when the session becomes
// signed in (or on first lookup), ended and deleted when the status leaves `loggedIn`. `workLogs` is
// the current session's store, so the next account gets a store of its own.
class ControllerScope : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Controllers)
    QML_SINGLETON
    Q_PROPERTY(AuthController* auth READ auth CONSTANT)
    Q_PROPERTY(TimerController* timer READ timer CONSTANT)
    Q_PROPERTY(ProfileController* profile READ profile CONSTANT)
    Q_PROPERTY(WorkLogsController* workLogs READ workLogs NOTIFY workLogsChanged)
    Q_PROPERTY(SessionScope* session READ session NOTIFY sessionChanged)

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
    WorkLogsController* existingWorkLogs() const;
    // The scope of the current session, created on first lookup when none exists.
    SessionScope* session();
    // The current session scope, or null (no creation).
    SessionScope* existingSession() const { return m_session; }

signals:
    void workLogsChanged();
    void sessionChanged();

private:
    void onAuthChanged();
    void _startSession();
    void _endSession();

    ApiClient& m_api;
    AuthController& m_auth;
    TimerController* m_timer = nullptr;
    ProfileController* m_profile = nullptr;
    QPointer<SessionScope> m_session;
    AuthController::AuthStatus m_lastStatus;
};
