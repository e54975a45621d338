#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

// The one error type of the backend client. `message` is the text shown to the user (also the
// exception's text form); `kind` says what went wrong, `status` is the HTTP status of the answer
// (0 when there was none) and `retryAfter` the wait the service asked for with a 429 or 503.
//
// A plain ApiException is a request the service refused (status outside 200..299). Failures without
// an answer are the subclasses below (TransportError and its kinds): catch TransportError before
// ApiException where the two must be told apart, or ask isRefusal().
class ApiException : public std::exception {
public:
    enum class Kind {
        Refused,     // 4xx other than the ones below (400, 401, 403, 422, ...)
        NotFound,    // 404 or 410
        Conflict,    // 409
        RateLimited, // 429; retryAfter() tells how long to wait when the service said so
        ServerError, // 5xx
        Transport,   // no answer: no connection, name resolution, TLS, cut, answer too large
        Timeout,     // no answer and no progress within the time limit
        SessionEnded // the session the request was started under has ended; its answer was dropped
    };

    // A refusal whose kind follows from `status` (0: unknown status, kind Refused).
    explicit ApiException(QString message, int status = 0,
                          std::optional<std::chrono::seconds> retryAfter = std::nullopt)
        : ApiException(kindForStatus(status), std::move(message), status, retryAfter) {}
    ApiException(Kind kind, QString message, int status = 0,
                 std::optional<std::chrono::seconds> retryAfter = std::nullopt)
        : m_message(std::move(message)), m_utf8(m_message.toUtf8()), m_kind(kind), m_status(status),
          m_retryAfter(retryAfter) {}

    const QString& message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }
    Kind kind() const noexcept { return m_kind; }
    int status() const noexcept { return m_status; }
    std::optional<std::chrono::seconds> retryAfter() const noexcept { return m_retryAfter; }
    // True when the service answered and refused; false when no usable answer arrived.
    bool isRefusal() const noexcept {
        return m_kind != Kind::Transport && m_kind != Kind::Timeout && m_kind != Kind::SessionEnded;
    }

    static Kind kindForStatus(int status) {
        if (status == 404 || status == 410)
            return Kind::NotFound;
        if (status == 409)
            return Kind::Conflict;
        if (status == 429)
            return Kind::RateLimited;
        if (status >= 500 && status <= 599)
            return Kind::ServerError;
        return Kind::Refused;
    }

private:
    QString m_message;
    QByteArray m_utf8;
    Kind m_kind;
    int m_status;
    std::optional<std::chrono::seconds> m_retryAfter;
};

// The service could not be reached, the connection broke (refused, name resolution, TLS, cut), or
// the answer was not usable as an answer (larger than the limit).
class TransportError : public ApiException {
public:
    explicit TransportError(const std::string& message, Kind kind = Kind::Transport, int status = 0)
        : ApiException(kind, QString::fromStdString(message), status) {}
    explicit TransportError(const char* message) : TransportError(std::string(message)) {}
    explicit TransportError(const QString& message, Kind kind = Kind::Transport, int status = 0)
        : ApiException(kind, message, status) {}
};

// Nothing arrived (no byte in either direction) within the request's time limit.
class TimeoutError : public TransportError {
public:
    explicit TimeoutError(const QString& message) : TransportError(message, Kind::Timeout) {}
};

// The answer was larger than the limit for it; the request was aborted before the answer was held.
class AnswerTooLargeError : public TransportError {
public:
    using TransportError::TransportError;
};

// A request to a plain-http URL whose host is not the local machine: refused before anything is sent,
// so that credentials never travel in the clear to another machine. A kind of transport failure.
class InsecureConnectionError : public TransportError {
public:
    using TransportError::TransportError;
};

// The answer of a request arrived after the session it was sent under had ended (signed out, or
// signed in as someone else). The answer was dropped; nothing of it reaches the newer session.
class SessionEndedError : public ApiException {
public:
    SessionEndedError()
        : ApiException(Kind::SessionEnded, QStringLiteral("The session this request belonged to has ended")) {
    }
};

// A success answer that is not valid JSON, not validly encoded, or not of the shape the caller needs.
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The session tokens could not be stored protected (no keyring and no writable key file, or the
// preferences file cannot be written). The tokens were not kept.
class TokenProtectionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Text form of any failure, for diagnostic lines: the message of an ApiException, else what().
inline QString failureText(const std::exception& e) {
    if (const auto* api = dynamic_cast<const ApiException*>(&e))
        return api->message();
    return QString::fromUtf8(e.what());
}

// The user-facing text of any failure: the service's message for a refused request, the sentence of a
// failure without an answer, else the failure's own text. Controllers and screen models show failures
// only through this.
QString failureMessage(std::exception_ptr failure);
