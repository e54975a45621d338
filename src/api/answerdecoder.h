#pragma once

#include <QByteArray>

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>

// The decoding of one answer of the service, apart from the client so that it can be exercised on any
// bytes without a network (ApiClient::_decode is this function).
//
// A status outside 200..299 raises ApiException: its message is the body's "message" member (else its
// "error" member) when the body decodes to a JSON object holding a text there, otherwise "HTTP <status>";
// `retryAfter` gives the wait of a 429 or 503. A success body is decoded strictly with the charset of
// `contentType`: no text gives none, a JSON text gives its value, anything else raises FormatError.
std::optional<nlohmann::ordered_json> decodeAnswer(int status, const QByteArray& contentType,
                                                   const QByteArray& body, const QByteArray& retryAfter = {});

// The wait a Retry-After header asks for, in whole seconds; none for anything but a non-negative number
// (an HTTP date is not used by the service).
std::optional<std::chrono::seconds> parseRetryAfter(const QByteArray& value);
