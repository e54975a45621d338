#include "app/controllerscope.h"

#include <QQmlEngine>

namespace {
constexpr const char* scopeProperty = "_tarvenControllerScope";
}

ControllerScope::ControllerScope(ApiClient& api, AuthController& auth, QObject* parent)
    : QObject(parent), m_api(api), m_auth(auth), m_lastStatus(auth.status()) {
    connect(&m_auth, &AuthController::changed, this, &ControllerScope::onAuthChanged);
}

ControllerScope::~ControllerScope() {
    if (m_session)
        m_session->end();
}

void ControllerScope::installInto(QQmlEngine& engine) {
    engine.setProperty(scopeProperty, QVariant::fromValue(static_cast<QObject*>(this)));
}

ControllerScope* ControllerScope::create(QQmlEngine* engine, QJSEngine*) {
    auto* scope = qobject_cast<ControllerScope*>(engine->property(scopeProperty).value<QObject*>());
    Q_ASSERT_X(scope, "ControllerScope::create", "installInto() was not called for this engine");
    QJSEngine::setObjectOwnership(scope, QJSEngine::CppOwnership);
    return scope;
}

TimerController* ControllerScope::timer() {
    if (!m_timer) {
        m_timer = new TimerController(this);
        QJSEngine::setObjectOwnership(m_timer, QJSEngine::CppOwnership);
    }
    return m_timer;
}

ProfileController* ControllerScope::profile() {
    if (!m_profile) {
        m_profile = new ProfileController(m_api, this);
        QJSEngine::setObjectOwnership(m_profile, QJSEngine::CppOwnership);
    }
    return m_profile;
}

WorkLogsController* ControllerScope::workLogs() {
    return session()->workLogs();
}

WorkLogsController* ControllerScope::existingWorkLogs() const {
    return m_session ? m_session->existingWorkLogs() : nullptr;
}

SessionScope* ControllerScope::session() {
    if (!m_session)
        _startSession();
    return m_session;
}

void ControllerScope::_startSession() {
    m_session = new SessionScope(m_api, this);
    QJSEngine::setObjectOwnership(m_session, QJSEngine::CppOwnership);
}

void ControllerScope::_endSession() {
    // The session's work stops now (loads under way drop their answers, writers' refresh signal
    // goes); the object goes once the screens that showed it (torn down by the same status change)
    // are gone. Readers are told after that, so nothing re-creates a session for a signed-out user.
    SessionScope* old = m_session;
    m_session = nullptr;
    old->end();
    old->deleteLater();
    QMetaObject::invokeMethod(this, &ControllerScope::sessionChanged, Qt::QueuedConnection);
    QMetaObject::invokeMethod(this, &ControllerScope::workLogsChanged, Qt::QueuedConnection);
}

void ControllerScope::onAuthChanged() {
    const auto status = m_auth.status();
    const bool wasLoggedIn = m_lastStatus == AuthController::loggedIn;
    m_lastStatus = status;
    if (status != AuthController::loggedIn) {
        if (wasLoggedIn && m_session)
            _endSession();
        return;
    }
    // Signed in: a scope made before for another session (a lookup while signed out, another
    // account) gives way to one of this session.
    if (m_session && m_session->epoch() == m_api.sessionEpoch())
        return;
    if (m_session) {
        SessionScope* old = m_session;
        m_session = nullptr;
        old->end();
        old->deleteLater();
    }
    _startSession();
    emit sessionChanged();
    emit workLogsChanged();
}
