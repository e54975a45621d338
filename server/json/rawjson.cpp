/*
 * Compacts a JSON text in one streaming pass: the library's SAX parser calls a Compactor for every
 * token, and the Compactor appends that token to the result text with separators it decides
 * itself, keeping a stack of Frames for the open containers. While writing, it refuses duplicate
 * keys and over-deep nesting, leaves out a dropped member, swaps in replacement text for named
 * top-level members, and records spans of values at the capture depth. compact() drives the parse
 * and clears the result on any failure, and appendQuoted() writes every key and string value.
 */
#include "server/json/rawjson.h"

#include <nlohmann/json.hpp>

#include <unordered_set>

namespace tarven::server::json {

namespace {

using Json = nlohmann::ordered_json;

// One open, written container: `first` decides whether a comma goes before the next member or
// element, `captureBegin` is where the container's own text starts so that it can be captured
// whole, and `keys` holds the member names seen so far for the duplicate check.
struct Frame {
    bool object = false;
    bool first = true;
    std::size_t captureBegin = std::string::npos;
    std::unordered_set<std::string> keys;
};

// SAX consumer that writes the compact text while the parser walks the input. The parser hands over
// the exact characters of every floating number, which is what keeps their spelling.
class Compactor {
public:
    Compactor(const CompactOptions& options, CompactResult& result) : m_options(options), m_result(result) {
        // One flag per replaceTopLevel entry, set once its text is written, so that endContainer
        // can append the entries the object lacked.
        m_replaced.assign(options.replaceTopLevel.size(), false);
    }

    std::string error;

    bool null() { return scalar("null"); }
    bool boolean(bool value) { return scalar(value ? "true" : "false"); }
    bool number_integer(Json::number_integer_t value) { return scalar(std::to_string(value)); }
    bool number_unsigned(Json::number_unsigned_t value) { return scalar(std::to_string(value)); }
    // `raw` is the input's exact characters, so 1.50 comes out as 1.50 and not as 1.5.
    bool number_float(Json::number_float_t, const Json::string_t& raw) { return scalar(raw); }
    bool string(Json::string_t& value) {
        if (skipValue())
            return true;
        std::size_t begin = beginValue();
        appendQuoted(m_result.text, value);
        endValue(begin);
        return true;
    }
    bool binary(Json::binary_t&) {
        error = "binary values are not JSON";
        return false;
    }

    bool start_object(std::size_t) { return startContainer(true); }
    bool start_array(std::size_t) { return startContainer(false); }
    bool end_object() { return endContainer(); }
    bool end_array() { return endContainer(); }

    bool key(Json::string_t& key) {
        // Keys inside a skipped container are neither written nor checked for duplicates.
        if (m_skipLevel > 0)
            return true;
        Frame& frame = m_stack.back();
        // The check is per object frame, so {"a":1,"b":{"a":2}} passes but {"a":1,"a":2} fails.
        if (!frame.keys.insert(key).second) {
            error = "duplicate key \"" + key + "\"";
            return false;
        }
        const int keyDepth = static_cast<int>(m_stack.size());
        // Every value written until the next top-level key belongs to this member, and endValue
        // tags its captures with it.
        if (keyDepth == 1)
            m_topKey = key;
        // The key is never written and frame.first is left as it was, so no stray comma appears;
        // with dropKeyDepth 1 and dropKey "id", {"id":7,"n":1} becomes {"n":1}.
        if (keyDepth == m_options.dropKeyDepth && key == m_options.dropKey) {
            m_skipNext = true;
            return true;
        }
        if (keyDepth == 1) {
            // The replacement text is written verbatim after the key, and m_skipNext drops the
            // sent value; no capture span is recorded for the replacement.
            for (std::size_t i = 0; i < m_options.replaceTopLevel.size(); ++i) {
                if (m_options.replaceTopLevel[i].first == key) {
                    writeKey(frame, key);
                    m_result.text += m_options.replaceTopLevel[i].second;
                    m_replaced[i] = true;
                    m_skipNext = true;
                    return true;
                }
            }
        }
        writeKey(frame, key);
        m_pendingKey = true;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        std::string text = e.what();
        // Drop the library's "[json.exception.parse_error.101] " prefix; the rest reads well.
        if (auto pos = text.find("] "); !text.empty() && text.front() == '[' && pos != std::string::npos)
            text.erase(0, pos + 2);
        error = text;
        return false;
    }

private:
    // True while the current value belongs to a member that is being left out or replaced.
    bool skipValue() {
        if (m_skipLevel > 0)
            return true;
        // m_skipNext is consumed by the first value after a dropped or replaced key, so only that
        // one value is skipped.
        if (m_skipNext) {
            m_skipNext = false;
            return true;
        }
        return false;
    }

    void writeKey(Frame& frame, const std::string& key) {
        if (!frame.first)
            m_result.text += ',';
        frame.first = false;
        appendQuoted(m_result.text, key);
        m_result.text += ':';
    }

    // Writes the separator before a value and returns where the value starts.
    std::size_t beginValue() {
        // After a key the colon is already written, so no comma goes here; an empty stack means
        // the top-level value, which needs no separator.
        if (m_pendingKey) {
            m_pendingKey = false;
        } else if (!m_stack.empty()) {
            Frame& frame = m_stack.back();
            if (!frame.first)
                m_result.text += ',';
            frame.first = false;
        }
        return m_result.text.size();
    }

    void endValue(std::size_t begin) {
        // With captureDepth 2 and {"logs":[1.0,{"a":2}]}, both 1.0 and {"a":2} end with two frames
        // open and are captured under "logs"; the inner 2 ends with three open and is not.
        if (static_cast<int>(m_stack.size()) == m_options.captureDepth)
            m_result.captures.push_back({m_topKey, begin, m_result.text.size()});
    }

    bool scalar(const std::string& text) {
        if (skipValue())
            return true;
        std::size_t begin = beginValue();
        m_result.text += text;
        endValue(begin);
        return true;
    }

    bool startContainer(bool object) {
        // Skipped containers count too, so a dropped member cannot hide deep nesting; with
        // maxDepth 32, the 33rd open container fails.
        if (static_cast<int>(m_stack.size() + m_skipLevel) >= m_options.maxDepth) {
            error = "nested deeper than " + std::to_string(m_options.maxDepth) + " levels";
            return false;
        }
        // A skipped container only raises m_skipLevel; it gets no frame and none of its text is
        // written.
        if (m_skipLevel > 0 || m_skipNext) {
            m_skipNext = false;
            ++m_skipLevel;
            return true;
        }
        std::size_t begin = beginValue();
        m_result.text += object ? '{' : '[';
        Frame frame;
        frame.object = object;
        frame.captureBegin = begin;
        m_stack.push_back(std::move(frame));
        return true;
    }

    bool endContainer() {
        if (m_skipLevel > 0) {
            --m_skipLevel;
            return true;
        }
        Frame& frame = m_stack.back();
        // Only when the top-level object closes are missing replacements appended after the sent
        // members, in option order: replacing "id" with "\"x\"" turns {"a":1} into
        // {"a":1,"id":"x"}.
        if (frame.object && m_stack.size() == 1) {
            for (std::size_t i = 0; i < m_options.replaceTopLevel.size(); ++i) {
                if (!m_replaced[i]) {
                    writeKey(frame, m_options.replaceTopLevel[i].first);
                    m_result.text += m_options.replaceTopLevel[i].second;
                    m_replaced[i] = true;
                }
            }
        }
        m_result.text += frame.object ? '}' : ']';
        // The start is copied before pop_back destroys the frame; endValue then sees the parent's
        // depth, so the container is captured as one value at that depth.
        std::size_t begin = frame.captureBegin;
        m_stack.pop_back();
        endValue(begin);
        return true;
    }

    const CompactOptions& m_options;
    CompactResult& m_result;
    std::vector<Frame> m_stack;
    std::vector<bool> m_replaced;
    std::string m_topKey;
    bool m_pendingKey = false;
    bool m_skipNext = false;
    int m_skipLevel = 0;
};

} // namespace

bool compact(std::string_view input, const CompactOptions& options, CompactResult& result,
             std::string& error) {
    // The result is reset first so that captures from an earlier call never carry over.
    result = CompactResult{};
    result.text.reserve(input.size());
    Compactor compactor(options, result);
    bool ok = false;
    try {
        // The first flag makes the parse strict, so anything after the value fails; the last
        // leaves comments unaccepted, so they fail too.
        ok = Json::sax_parse(input.begin(), input.end(), &compactor, nlohmann::json::input_format_t::json,
                             true, false);
    } catch (const std::exception& e) {
        // An exception thrown inside the parse becomes the same false result as a parse error.
        compactor.error = e.what();
        ok = false;
    }
    if (!ok) {
        error = compactor.error.empty() ? std::string("not valid JSON") : compactor.error;
        // Callers never see partly written text or captures.
        result = CompactResult{};
        return false;
    }
    return true;
}

// Only the quote, the backslash and bytes below 0x20 are escaped; DEL and bytes from 0x80 up are
// copied as they are, so UTF-8 passes through unchanged.
void appendQuoted(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out += "\\u00";
                out += hex[(static_cast<unsigned char>(c) >> 4) & 0xF];
                out += hex[static_cast<unsigned char>(c) & 0xF];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

} // namespace tarven::server::json
