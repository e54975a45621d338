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
    if (m_workLogs)
        m_workLogs->dispose();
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
    if (!m_workLogs) {
        m_workLogs = new WorkLogsController(m_api, this);
        QJSEngine::setObjectOwnership(m_workLogs, QJSEngine::CppOwnership);
        m_workLogs->attach();
    }
    return m_workLogs;
}

void ControllerScope::onAuthChanged() {
    const auto status = m_auth.status();
    const bool leftLoggedIn = m_lastStatus == AuthController::loggedIn && status != AuthController::loggedIn;
    m_lastStatus = status;
    if (!leftLoggedIn || !m_workLogs)
        return;
    // The store stops listening and drops any load in flight now; the object itself goes once the
    // screens that showed it (torn down by the same status change) are gone. Readers are told after
    // that, so nothing re-creates a store for a signed-out session.
    WorkLogsController* old = m_workLogs;
    m_workLogs = nullptr;
    old->dispose();
    old->deleteLater();
    QMetaObject::invokeMethod(this, &ControllerScope::workLogsChanged, Qt::QueuedConnection);
}
