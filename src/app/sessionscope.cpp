/*
 * Holds one session's objects: the refresh signal made at construction and the work-logs store
 * made on first lookup; end(), also run by the destructor, disposes the store and emits ended()
 * once.
 */
#include "app/sessionscope.h"

#include <QJSEngine>

SessionScope::SessionScope(ApiClient& api, QObject* parent)
    : QObject(parent), m_api(api), m_epoch(api.sessionEpoch()), m_refresh(new TarvenRefresh(this)) {
    // C++ ownership stops the QML engine from deleting objects the scope hands to QML.
    QJSEngine::setObjectOwnership(m_refresh, QJSEngine::CppOwnership);
}

SessionScope::~SessionScope() {
    end();
}

WorkLogsController* SessionScope::workLogs() {
    // After end(), no new store is created.
    if (!m_workLogs && m_alive) {
        m_workLogs = new WorkLogsController(m_api, m_refresh, this);
        QJSEngine::setObjectOwnership(m_workLogs, QJSEngine::CppOwnership);
        m_workLogs->attach();
    }
    return m_workLogs;
}

void SessionScope::end() {
    if (!m_alive)
        return;
    m_alive = false;
    if (m_workLogs)
        m_workLogs->dispose();
    emit ended();
}
