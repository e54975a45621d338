#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <stdexcept>

// A request that the service refused (status outside 200..299). `message` is the text shown to the
// user; it is also the exception's text form.
class ApiException : public std::exception {
public:
    explicit ApiException(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString& message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// The service could not be reached or the connection broke (refused, name resolution, TLS, cut).
class TransportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A request to a plain-http URL whose host is not the local machine: refused before anything is sent,
// so that credentials never travel in the clear to another machine. A kind of transport failure.
class InsecureConnectionError : public TransportError {
public:
    using TransportError::TransportError;
};

// A success answer that is not valid JSON, not validly encoded, or not of the shape the caller needs.
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Text form of any failure, for diagnostic lines: the message of an ApiException, else what().
inline QString failureText(const std::exception& e) {
    if (const auto* api = dynamic_cast<const ApiException*>(&e))
        return api->message();
    return QString::fromUtf8(e.what());
}
