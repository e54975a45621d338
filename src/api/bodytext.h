#pragma once

#include <QByteArray>

#include <string>

// The character set of an answer body, from its Content-Type header: the charset parameter when it names
// UTF-8, ISO-8859-1 or US-ASCII (registered names and aliases, case ignored); UTF-8 for application/json
// without a charset; ISO-8859-1 for anything else (a missing header, another media type, an unknown
// charset).
enum class BodyCharset { Utf8, Latin1, Ascii };
BodyCharset bodyCharset(const QByteArray& contentType);

// The body as UTF-8 text, decoded strictly with the charset of its Content-Type: bytes that are invalid
// in that charset raise std::runtime_error instead of being replaced.
std::string decodeBodyText(const QByteArray& contentType, const QByteArray& body);
