#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Splits a fuzz input into its leading lines and the rest, so that seed files stay readable:
// "line 1\nline 2\n...rest".
class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size)
        : m_rest(reinterpret_cast<const char*>(data), size) {}

    // The text up to the next line break (not included), or all that is left when there is none.
    std::string_view line() {
        const std::size_t end = m_rest.find('\n');
        const std::string_view taken = m_rest.substr(0, end);
        m_rest = end == std::string_view::npos ? std::string_view() : m_rest.substr(end + 1);
        return taken;
    }
    std::string_view rest() const { return m_rest; }

private:
    std::string_view m_rest;
};
