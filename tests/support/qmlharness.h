#pragma once

#include "api/apiclient.h"
#include "app/appwiring.h"
#include "app/controllerscope.h"
#include "ui/messagebar.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

// Builds the application's object graph with the application's own wiring, against a given base URL,
// with in-memory token storage (or the given one), and loads QML into a fresh engine. Records every
// QML warning. The session check of start-up is not started: tests drive it.
class QmlHarness {
public:
    explicit QmlHarness(const QUrl& baseUrl, std::unique_ptr<TokenStorage> storage = nullptr);
    ~QmlHarness();

    ApiClient& api() { return *m_api; }
    AuthController& auth() { return m_wiring->auth(); }
    ControllerScope& scope() { return m_wiring->scope(); }
    AppWiring& wiring() { return *m_wiring; }
    QQmlApplicationEngine& engine() { return *m_engine; }

    // Loads Main.qml (the application root) and returns its window.
    QQuickWindow* loadMain();
    // Loads a QML document of the module (e.g. "TimerScreen.qml") inside a bare window.
    QQuickWindow* loadScreen(const QString& fileName);

    QStringList warnings() const { return m_warnings; }

    // The first descendant of the window with this objectName.
    template <typename T = QObject> T* find(const QString& objectName) const {
        return qobject_cast<T*>(findObject(objectName));
    }
    // All descendants with this objectName: children of the window and items in its visual tree
    // (delegates of views and containers may have no object parent inside the window).
    QList<QObject*> findAll(const QString& objectName) const;
    QObject* findObject(const QString& objectName) const;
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
    QQuickItem* visibleItem(const QString& objectName) const;

    std::unique_ptr<ApiClient> m_api;
    std::unique_ptr<AppWiring> m_wiring;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow* m_window = nullptr;
    QStringList m_warnings;
};

// Loads the Material style and the icon font once per process; call from initTestCase().
void initQmlTesting();

namespace qmlharness_detail {
struct TaskState {
    bool done = false;
    std::exception_ptr error;
};
template <typename T, typename Value>
QCoro::Task<> drive(QCoro::Task<T> task, std::shared_ptr<TaskState> state,
                    std::shared_ptr<std::optional<Value>> value) {
    try {
        if constexpr (std::is_void_v<T>)
            co_await task;
        else
            value->emplace(co_await task);
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
}
} // namespace qmlharness_detail

// Runs a coroutine on the event loop until it finishes and gives its value, or rethrows its failure
// (QCoro::waitFor never returns when the task fails). Throws std::runtime_error after `timeoutMs`.
template <typename T> T runTask(QCoro::Task<T> task, int timeoutMs = 20000) {
    using Value = std::conditional_t<std::is_void_v<T>, bool, T>;
    auto state = std::make_shared<qmlharness_detail::TaskState>();
    auto value = std::make_shared<std::optional<Value>>();
    auto driver = qmlharness_detail::drive<T, Value>(std::move(task), state, value);
    QDeadlineTimer deadline(timeoutMs);
    while (!state->done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    if (!state->done)
        throw std::runtime_error("runTask: the task did not finish in time");
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(**value);
}
