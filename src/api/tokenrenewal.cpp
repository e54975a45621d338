/*
 * result() waits for the finished signal unless finish() already set m_done, so late callers get
 * the outcome at once.
 */
#include "api/tokenrenewal.h"

#include <QCoroSignal>

QCoro::Task<TokenRenewal::Result> TokenRenewal::result() {
    if (!m_done)
        co_await qCoro(this, &TokenRenewal::finished);
    co_return m_result;
}

void TokenRenewal::finish(Outcome outcome, std::optional<ApiException> failure) {
    m_done = true;
    m_result.outcome = outcome;
    m_result.failure = std::move(failure);
    emit finished();
}
