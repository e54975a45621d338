#pragma once

#include "api/apiexception.h"

#include <QCoroTask>
#include <QTest>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace tarventest {

// Drives coroutines from tests without ever hanging.

// What became of a coroutine run from a test: its value, or the exception it ended with.
template <typename T> struct TaskOutcome {
    using Value = std::conditional_t<std::is_void_v<T>, bool, T>;
    bool finished = false;
    std::optional<Value> value;
    std::exception_ptr error;

    bool ok() const { return finished && !error; }
    bool succeeded() const { return ok(); }
    // True when the task ended with an exception of type E.
    template <typename E> bool failedWith() const {
        if (!finished || !error)
            return false;
        try {
            std::rethrow_exception(error);
        } catch (const E&) {
            return true;
        } catch (...) {
            return false;
        }
    }
    // The ApiException message, or "" when it ended otherwise.
    QString apiMessage() const {
        if (!error)
            return {};
        try {
            std::rethrow_exception(error);
        } catch (const ApiException& e) {
            return e.message();
        } catch (...) {
            return {};
        }
    }
    QString errorText() const {
        if (!error)
            return {};
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            return failureText(e);
        } catch (...) {
            return QStringLiteral("unknown exception");
        }
    }
};

namespace detail {
template <typename T> QCoro::Task<> driveTask(QCoro::Task<T> task, std::shared_ptr<TaskOutcome<T>> outcome) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            outcome->value = true;
        } else {
            outcome->value = co_await task;
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->finished = true;
}
} // namespace detail

// Starts the task; its outcome fills in once it ends (while the event loop runs).
template <typename T> std::shared_ptr<TaskOutcome<T>> startTask(QCoro::Task<T> task) {
    auto outcome = std::make_shared<TaskOutcome<T>>();
    detail::driveTask(std::move(task), outcome);
    return outcome;
}

// Runs the task on the test's event loop until it ends, or at most timeoutMs.
template <typename T> TaskOutcome<T> runTask(QCoro::Task<T> task, int timeoutMs = 15000) {
    auto outcome = startTask(std::move(task));
    (void)QTest::qWaitFor([&] { return outcome->finished; }, timeoutMs); // finished stays false on timeout
    return *outcome;
}

} // namespace tarventest
