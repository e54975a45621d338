#pragma once

#include "api/apiexception.h"

#include <QCoroTask>
#include <QObject>

#include <optional>

// One exchange of the refresh token for a new pair, shared by every request that meets a 401 while
// it runs: the first such request starts it, all of them await result(). It belongs to the session
// (token pair) it was started under.
class TokenRenewal : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        Renewed, // a new pair was stored: repeat the request with it
        Refused, // the service refused the refresh token (400, 401, 403) or none was held: signed out
        Failed   // no usable answer (transport, time limit, another status): tokens kept, try again later
    };
    Q_ENUM(Outcome)

    struct Result {
        Outcome outcome = Outcome::Failed;
        // What a waiting request ends with when the outcome is Failed.
        std::optional<ApiException> failure;
    };

    explicit TokenRenewal(quint64 session, QObject* parent = nullptr) : QObject(parent), m_session(session) {}

    quint64 session() const { return m_session; }
    bool isDone() const { return m_done; }

    // The outcome, once the renewal has ended (at once when it has).
    QCoro::Task<Result> result();
    // Records the outcome and resumes every waiting request, in the order they came.
    void finish(Outcome outcome, std::optional<ApiException> failure = std::nullopt);

signals:
    void finished();

private:
    quint64 m_session;
    bool m_done = false;
    Result m_result;
};
