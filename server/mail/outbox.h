#pragma once

#include <filesystem>
#include <mutex>
#include <ostream>
#include <string>

namespace tarven::server::mail {

struct Message {
    std::string to;
    std::string replyTo; // optional
    std::string subject; // plain ASCII, no line breaks
    std::string body;    // UTF-8 text
    std::string kind;    // "verification", "password-reset", "support"
};

// Delivers mail by writing each message as an RFC 5322 .eml file into one directory (readable only by
// its owner, since the messages carry one-time links) and announcing it with one line on `announce`.
// The line names the file but never the link inside it.
class Outbox {
public:
    Outbox(std::filesystem::path directory, std::string from, std::ostream& announce);

    // Returns the path of the written file; throws std::runtime_error when it cannot be written.
    std::filesystem::path send(const Message& message);

    const std::filesystem::path& directory() const { return m_directory; }

private:
    std::filesystem::path m_directory;
    std::string m_from;
    std::ostream& m_announce;
    std::mutex m_mutex;
};

// True for an address that is safe to put into a mail header and plausible as an e-mail address:
// one "@", a non-empty local part (up to 64 bytes) and a domain, no white space, no control
// characters and none of the characters that structure a header (<>(),;:"[]\).
bool isValidEmailAddress(std::string_view address);

} // namespace tarven::server::mail
