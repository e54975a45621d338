#pragma once

#include <filesystem>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>

namespace tarven::server::mail {

struct Message {
    std::string to;
    std::string replyTo; // optional
    std::string subject; // plain ASCII, no line breaks
    std::string body;    // UTF-8 text
    std::string kind;    // "verification", "password-reset", "support"
};

// The outbox cannot take a message now (disk full, folder not writable); nothing was left behind.
class MailUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Outbox;

// A message written completely under a hidden temporary name: publish() gives it its real name once
// the change it belongs to is committed; otherwise it is removed (discard() or the destructor).
class PendingMail {
public:
    PendingMail() = default;
    PendingMail(PendingMail&& other) noexcept;
    PendingMail& operator=(PendingMail&& other) noexcept;
    ~PendingMail();

    // Returns the final path.
    std::filesystem::path publish();
    void discard();
    explicit operator bool() const { return m_outbox != nullptr; }

private:
    friend class Outbox;
    Outbox* m_outbox = nullptr;
    std::filesystem::path m_temporary;
    std::filesystem::path m_final;
    std::string m_announcement;
};

// Delivers mail by writing each message as an RFC 5322 .eml file into one directory (readable only by
// its owner, since the messages carry one-time links) and announcing it with one line on `announce`.
// The line names the file but never the link inside it.
class Outbox {
public:
    Outbox(std::filesystem::path directory, std::string from, std::ostream& announce);

    // Writes the message completely (flushed to disk) under a temporary name; throws MailUnavailable
    // when it cannot, leaving no file behind.
    PendingMail prepare(const Message& message);
    // Writes and removes a file of `bytes` bytes: fails like prepare() would, for answers that must
    // not reveal whether a message was written.
    void probe(std::size_t bytes);
    // prepare() and publish() at once; returns the path of the written file.
    std::filesystem::path send(const Message& message);

    const std::filesystem::path& directory() const { return m_directory; }

private:
    friend class PendingMail;
    void writeFile(const std::filesystem::path& path, const std::string& text);
    void announce(const std::string& line);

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
