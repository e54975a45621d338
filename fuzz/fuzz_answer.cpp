// The answer decoder of the request core. Input: "<status>\n<Content-Type>\n<Retry-After>\n<body>".
#include "api/answerdecoder.h"
#include "api/apiexception.h"
#include "fuzzinput.h"

#include <charconv>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const std::string_view statusText = input.line();
    int status = 0;
    std::from_chars(statusText.data(), statusText.data() + statusText.size(), status);
    const std::string_view contentType = input.line();
    const std::string_view retryAfter = input.line();
    const std::string_view body = input.rest();
    const auto bytes = [](std::string_view text) { return QByteArray(text.data(), qsizetype(text.size())); };

    // Every outcome is a value, none, a FormatError for a success answer or an ApiException carrying the
    // status for any other; anything else escapes and ends the run.
    try {
        const std::optional<nlohmann::ordered_json> value =
            decodeAnswer(status, bytes(contentType), bytes(body), bytes(retryAfter));
        if (status < 200 || status > 299)
            std::abort(); // a refused answer must raise
        if (value)
            (void)value->dump();
    } catch (const ApiException& e) {
        if (status >= 200 && status <= 299)
            std::abort();
        if (e.status() != status || (e.retryAfter() && e.retryAfter()->count() < 0))
            std::abort();
    } catch (const FormatError&) {
        if (status < 200 || status > 299)
            std::abort();
    }
    return 0;
}
