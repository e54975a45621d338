#pragma once

#include "api/apiexception.h"

#include <QCoroTask>
#include <QString>
#include <QTest>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

// Drives a coroutine from a test without ever hanging: the task runs on the test's event loop until it
// finishes or the time limit passes; its value or exception is kept for inspection.
struct NoValue {};

template <typename T> struct Outcome {
    using Value = std::conditional_t<std::is_void_v<T>, NoValue, T>;
    bool finished = false;
    std::optional<Value> value;
    std::exception_ptr error;

    bool succeeded() const { return finished && !error; }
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
    // The failure's text form ("" when there is none).
    QString errorText() const {
        if (!error)
            return {};
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            return failureText(e);
        } catch (...) {
            return QStringLiteral("<unknown exception>");
        }
    }
};

namespace asyncrun_detail {
template <typename T> QCoro::Task<> drive(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            outcome->value = NoValue{};
        } else {
            outcome->value = co_await task;
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->finished = true;
}
} // namespace asyncrun_detail

// Starts the task now; the returned outcome fills in when it finishes.
template <typename T> std::shared_ptr<Outcome<T>> start(QCoro::Task<T> task) {
    auto outcome = std::make_shared<Outcome<T>>();
    asyncrun_detail::drive(std::move(task), outcome);
    return outcome;
}

// Waits (at most timeoutMs) for a started task.
template <typename T> Outcome<T> await(const std::shared_ptr<Outcome<T>>& outcome, int timeoutMs = 5000) {
    (void)QTest::qWaitFor([&] { return outcome->finished; }, timeoutMs);
    return *outcome;
}

// Runs the task to its end (at most timeoutMs) and gives its outcome.
template <typename T> Outcome<T> run(QCoro::Task<T> task, int timeoutMs = 5000) {
    return await(start(std::move(task)), timeoutMs);
}
