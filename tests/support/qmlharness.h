#pragma once

#include "api/apiclient.h"
#include "app/controllerscope.h"

#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QStringList>

#include <memory>

// Builds the application's object graph the way start-up does, against a given base URL, with
// in-memory token storage, and loads QML into a fresh engine. Records every QML warning.
class QmlHarness {
public:
    explicit QmlHarness(const QUrl& baseUrl);
    ~QmlHarness();

    ApiClient& api() { return *m_api; }
    AuthController& auth() { return *m_auth; }
    ControllerScope& scope() { return *m_scope; }
    QQmlApplicationEngine& engine() { return *m_engine; }

    // Loads Main.qml (the application root) and returns its window.
    QQuickWindow* loadMain();
    // Loads a QML document of the module (e.g. "TimerScreen.qml") inside a bare window.
    QQuickWindow* loadScreen(const QString& fileName);

    QStringList warnings() const { return m_warnings; }

    // The first descendant of the window with this objectName.
    template <typename T = QObject>
    T* find(const QString& objectName) const {
        return m_window ? m_window->findChild<T*>(objectName) : nullptr;
    }
    QQuickWindow* window() const { return m_window; }

private:
    std::unique_ptr<ApiClient> m_api;
    std::unique_ptr<AuthController> m_auth;
    std::unique_ptr<ControllerScope> m_scope;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow* m_window = nullptr;
    QStringList m_warnings;
};

// Loads the Material style and the icon font once per process; call from initTestCase().
void initQmlTesting();
