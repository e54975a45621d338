#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarven::server::json {

// A value found at CompactOptions::captureDepth: where it sits in the compact text and the key of the
// top-level member that holds it.
struct CaptureSpan {
    std::string topKey;
    std::size_t begin = 0;
    std::size_t end = 0;
};

// Depths count from the top-level value (depth 0); the members of a top-level object are at depth 1,
// the elements of an array held by such a member at depth 2, and so on.
struct CompactOptions {
    // Containers nested deeper than this are refused, which keeps every later recursive walk shallow.
    int maxDepth = 32;
    // Members named dropKey of objects whose members sit at dropKeyDepth are left out.
    int dropKeyDepth = -1;
    std::string dropKey;
    // Values at this depth are recorded as CaptureSpans.
    int captureDepth = -1;
    // Top-level members whose value is replaced by the given JSON text, in place; a key the object
    // lacks is appended at its end. Only applies when the top-level value is an object.
    std::vector<std::pair<std::string, std::string>> replaceTopLevel;
};

struct CompactResult {
    std::string text;
    std::vector<CaptureSpan> captures;
};

// Re-writes a JSON text without insignificant white space while keeping everything else as it was
// sent: member order, and the spelling of every floating number (21.0 stays 21.0, 1.50 stays 1.50).
// Strings are re-escaped minimally. Duplicate keys in one object are refused, as are texts that are
// not JSON. Returns false and sets `error` to a readable reason on failure.
bool compact(std::string_view input, const CompactOptions& options, CompactResult& result,
             std::string& error);

// Appends `text` as a JSON string literal (quotes included). `text` must be valid UTF-8.
void appendQuoted(std::string& out, std::string_view text);

} // namespace tarven::server::json
