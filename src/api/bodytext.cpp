/*
 * Maps a Content-Type header to one of three charsets and decodes body bytes with it. bodyCharset
 * parses the header's parameters and decodeBodyText switches on its result. UTF-8 and US-ASCII
 * reject invalid bytes. Latin-1 accepts every byte.
 */
#include "api/bodytext.h"

#include <QList>
#include <QStringDecoder>

#include <stdexcept>

namespace {

// Registered names and aliases of the three known character sets, lower case.
constexpr const char* utf8Names[] = {"utf-8", "csutf8"};
constexpr const char* latin1Names[] = {"iso-8859-1", "iso_8859-1:1987", "iso-ir-100", "iso_8859-1", "latin1",
                                       "l1",         "ibm819",          "cp819",      "csisolatin1"};
constexpr const char* asciiNames[] = {
    "us-ascii", "iso-ir-6", "ansi_x3.4-1968", "ansi_x3.4-1986", "iso_646.irv:1991", "iso646-us", "us",
    "ibm367",   "cp367",    "csascii",        "ascii"};

// Exact byte comparison. The caller lower-cases and unquotes the value first, so the name lists
// must stay lower case.
template <std::size_t N> bool named(const QByteArray& name, const char* const (&names)[N]) {
    for (const char* candidate : names)
        if (name == candidate)
            return true;
    return false;
}

} // namespace

BodyCharset bodyCharset(const QByteArray& contentType) {
    // Part 0 is the media type and the rest are parameters. For example, 'Application/JSON;
    // Charset="UTF-8"' gives media type application/json and the value "UTF-8". That becomes
    // utf-8, then Utf8.
    const QList<QByteArray> parts = contentType.split(';');
    const QByteArray mediaType = parts.value(0).trimmed().toLower();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray parameter = parts[i].trimmed();
        const qsizetype equals = parameter.indexOf('=');
        // Parameters without '=' or with another name are skipped.
        if (equals < 0 || parameter.left(equals).trimmed().toLower() != "charset")
            continue;
        QByteArray value = parameter.mid(equals + 1).trimmed();
        // Quotes are stripped only when both ends carry one. A lone '"' stays, which makes the
        // name unknown.
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        value = value.toLower();
        if (named(value, utf8Names))
            return BodyCharset::Utf8;
        if (named(value, latin1Names))
            return BodyCharset::Latin1;
        if (named(value, asciiNames))
            return BodyCharset::Ascii;
        // The first charset parameter decides. An unknown one yields Latin1 even for
        // application/json, since the media type is not consulted here.
        return BodyCharset::Latin1; // an unknown charset
    }
    // Reached only when no charset parameter exists. An empty header gives an empty media type and
    // so Latin1.
    return mediaType == "application/json" ? BodyCharset::Utf8 : BodyCharset::Latin1;
}

std::string decodeBodyText(const QByteArray& contentType, const QByteArray& body) {
    switch (bodyCharset(contentType)) {
    case BodyCharset::Utf8: {
        // Stateless: a sequence cut off at the end is an error too. A leading byte order mark is kept as
        // a character rather than silently dropped.
        QStringDecoder decoder(QStringConverter::Utf8,
                               QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
        const QString text = decoder.decode(body);
        if (decoder.hasError())
            throw std::runtime_error("invalid UTF-8 in the body");
        return text.toStdString();
    }
    case BodyCharset::Ascii:
        // Any byte above 0x7f fails. Otherwise the bytes are already valid UTF-8 and are returned
        // unchanged.
        for (const char c : body)
            if (static_cast<unsigned char>(c) > 0x7f)
                throw std::runtime_error("invalid US-ASCII in the body");
        return body.toStdString();
    case BodyCharset::Latin1:
        break;
    }
    // Latin-1 maps each byte to the code point of the same value, so this path never throws. For
    // example, byte 0xE9 becomes the two UTF-8 bytes C3 A9.
    return QString::fromLatin1(body).toStdString();
}
