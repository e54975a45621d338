#pragma once

#include "api/apiclient.h"
#include "app/controllerscope.h"
#include "app/ui/messagebar.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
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
    template <typename T = QObject> T* find(const QString& objectName) const {
        return m_window ? m_window->findChild<T*>(objectName) : nullptr;
    }
    QQuickWindow* window() const { return m_window; }

    // The screen the root shows now (Main.qml's loader item), or null.
    QQuickItem* currentScreen() const;
    // The objectName of the screen the root shows now ("authScreen", "mainContainer", ...).
    QString currentScreenName() const;
    // The engine's message bar (what the user sees at the bottom of the window).
    MessageBar* messageBar();

    // Clicks the visible item with this objectName at its centre, like a user with a mouse. False
    // when there is no such visible item.
    bool click(const QString& objectName);
    // Gives the item with this objectName the keyboard focus and types `text` one key at a time.
    bool type(const QString& objectName, const QString& text);
    // Triggers the screen reader's press action of the item with this objectName.
    bool press(const QString& objectName);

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
