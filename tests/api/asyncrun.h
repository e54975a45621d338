#pragma once

#include "taskrunner.h"

// Short names for the client tests, whose calls answer quickly (5 s limit).
template <typename T> using Outcome = tarventest::TaskOutcome<T>;

// Starts the task now; the returned outcome fills in when it finishes.
template <typename T> std::shared_ptr<Outcome<T>> start(QCoro::Task<T> task) {
    return tarventest::startTask(std::move(task));
}

// Waits (at most timeoutMs) for a started task.
template <typename T> Outcome<T> await(const std::shared_ptr<Outcome<T>>& outcome, int timeoutMs = 5000) {
    (void)QTest::qWaitFor([&] { return outcome->finished; }, timeoutMs);
    return *outcome;
}

// Runs the task to its end (at most timeoutMs) and gives its outcome.
template <typename T> Outcome<T> run(QCoro::Task<T> task, int timeoutMs = 5000) {
    return tarventest::runTask(std::move(task), timeoutMs);
}
