/*
 * Writes outgoing mails as RFC 5322 .eml files into an owner-only directory. prepare() checks the
 * recipient and header text, builds the headers and a CRLF body, and writes them to a hidden
 * ".part" file synced to disk; the returned PendingMail owns that file until publish() renames it
 * to its final name and announces it, or until discard() or its destructor deletes it. This split
 * lets a caller write the mail before committing related state and publish it afterwards; send()
 * does both at once. probe() checks that the directory accepts a write of a given size.
 */
#include "server/mail/outbox.h"

#include "server/auth/crypto.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace tarven::server::mail {

namespace {

// Day and month names are fixed English, since the RFC 5322 form does not follow the locale the
// way strftime's %a and %b do.
std::string rfc5322Date(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d +0000", days[tm.tm_wday], tm.tm_mday,
                  months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::string fileStamp(long long millis) {
    std::time_t t = static_cast<std::time_t>(millis / 1000);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    char ms[8];
    // The milliseconds are zero-padded to three digits, e.g. 7 becomes "007".
    std::snprintf(ms, sizeof ms, "%03d", static_cast<int>(millis % 1000));
    return std::string(buf) + "-" + ms;
}

// Normalises line ends to CRLF, as RFC 5322 wants them.
std::string crlf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 32);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // CRLF and a lone CR both become one CRLF, and a bare LF becomes CRLF: "a\r\nb\nc\rd"
        // becomes "a\r\nb\r\nc\r\nd".
        if (c == '\r') {
            out += "\r\n";
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

bool isHeaderSafe(std::string_view text) {
    for (unsigned char c : text) {
        // Refusing CR and LF keeps a value from starting a new header line inside the mail.
        if (c < 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

} // namespace

bool isValidEmailAddress(std::string_view address) {
    // A syntax check only: 3 to 254 bytes, exactly one '@' with 1 to 64 bytes before it, a domain
    // without a leading or trailing dot or "..", and no space, control byte or listed punctuation.
    if (address.size() < 3 || address.size() > 254)
        return false;
    auto at = address.find('@');
    if (at == std::string_view::npos || at == 0 || at > 64 ||
        address.find('@', at + 1) != std::string_view::npos)
        return false;
    std::string_view domain = address.substr(at + 1);
    if (domain.empty() || domain.front() == '.' || domain.back() == '.' ||
        domain.find("..") != std::string_view::npos)
        return false;
    for (unsigned char c : address) {
        // Characters such as '<' and '>' would break the <address> form used in the To and
        // Reply-To lines.
        if (c <= 0x20 || c == 0x7F || std::strchr("<>(),;:\"[]\\", c) != nullptr)
            return false;
    }
    return true;
}

Outbox::Outbox(std::filesystem::path directory, std::string from, std::ostream& announce)
    : m_directory(std::move(directory)), m_from(std::move(from)), m_announce(announce) {
    // The sender goes unquoted into every From line, so it is checked once here; the directory
    // then becomes owner-only, replacing any existing permissions.
    if (!isHeaderSafe(m_from))
        throw std::invalid_argument("the sender address contains control characters");
    std::filesystem::create_directories(m_directory);
    std::filesystem::permissions(m_directory, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
}

PendingMail Outbox::prepare(const Message& message) {
    if (!isValidEmailAddress(message.to))
        throw std::invalid_argument("refusing to mail an invalid address");
    if (!isHeaderSafe(message.subject) || !isHeaderSafe(message.kind))
        throw std::invalid_argument("mail header text contains control characters");

    // One clock reading feeds both the Date header and the file name, so they agree.
    const auto nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    const std::time_t now = static_cast<std::time_t>(nowMs / 1000);
    std::string text;
    text += "From: " + m_from + "\r\n";
    text += "To: <" + message.to + ">\r\n";
    // An invalid reply address is left out rather than refused.
    if (!message.replyTo.empty() && isValidEmailAddress(message.replyTo))
        text += "Reply-To: <" + message.replyTo + ">\r\n";
    text += "Subject: " + message.subject + "\r\n";
    text += "Date: " + rfc5322Date(now) + "\r\n";
    text += "Message-ID: <" + auth::newUuid() + "@tarven-server>\r\n";
    text += "MIME-Version: 1.0\r\n";
    text += "Content-Type: text/plain; charset=utf-8\r\n";
    text += "Content-Transfer-Encoding: 8bit\r\n";
    text += "X-Tarven-Kind: " + message.kind + "\r\n";
    text += "\r\n";
    text += crlf(message.body);
    // The mail always ends with a line break, whatever the body ends with.
    if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0)
        text += "\r\n";

    // Names sort in the order the mails were written: time, then a running number.
    static std::atomic<unsigned> counter{0};
    char sequence[16];
    std::snprintf(sequence, sizeof sequence, "%06u", counter++ % 1000000);
    const std::string name =
        fileStamp(nowMs) + "-" + sequence + "-" + message.kind + "-" + auth::randomToken(6) + ".eml";
    PendingMail pending;
    pending.m_final = m_directory / name;
    // The leading dot and the .part suffix keep the unfinished file apart from the .eml files
    // until publish renames it.
    pending.m_temporary = m_directory / ("." + name + ".part");
    writeFile(pending.m_temporary, text);
    // Ownership is set only after writeFile succeeded; on its failure there is no file left for
    // the PendingMail to remove.
    pending.m_outbox = this;
    pending.m_announcement =
        "mail: " + message.kind + " mail to " + message.to + " written to " + pending.m_final.string();
    return pending;
}

void Outbox::probe(std::size_t bytes) {
    const std::filesystem::path path = m_directory / ("." + auth::randomToken(9) + ".probe");
    // A full disk or a missing permission shows up here as MailUnavailable, and the probe file is
    // removed afterwards.
    writeFile(path, std::string(bytes, ' '));
    ::unlink(path.c_str());
}

std::filesystem::path Outbox::send(const Message& message) {
    return prepare(message).publish();
}

void Outbox::writeFile(const std::filesystem::path& path, const std::string& text) {
    // O_EXCL refuses an existing file, so no mail is ever overwritten; mode 0600 keeps it readable
    // by the owner only.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw MailUnavailable("cannot create a mail in " + m_directory.string() + ": " +
                              std::strerror(errno));
    std::size_t written = 0;
    int error = 0;
    while (written < text.size()) {
        ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        // An interrupted write is retried; a write of zero bytes is treated as a full disk
        // (ENOSPC).
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    // The data must be on disk before the change it announces is committed.
    if (error == 0 && ::fdatasync(fd) != 0 && errno != EINVAL)
        error = errno;
    // A close error is reported too, but only when no earlier error was kept.
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        ::unlink(path.c_str());
        throw MailUnavailable("cannot write a mail in " + m_directory.string() + ": " + std::strerror(error));
    }
}

void Outbox::announce(const std::string& line) {
    // The lock keeps lines from concurrent publishes whole; endl flushes each one.
    std::lock_guard lock(m_mutex);
    m_announce << line << std::endl;
}

PendingMail::PendingMail(PendingMail&& other) noexcept
    : m_outbox(std::exchange(other.m_outbox, nullptr)), m_temporary(std::move(other.m_temporary)),
      m_final(std::move(other.m_final)), m_announcement(std::move(other.m_announcement)) {}

PendingMail& PendingMail::operator=(PendingMail&& other) noexcept {
    if (this != &other) {
        // A file this object still owns is deleted before it takes over another.
        discard();
        m_outbox = std::exchange(other.m_outbox, nullptr);
        m_temporary = std::move(other.m_temporary);
        m_final = std::move(other.m_final);
        m_announcement = std::move(other.m_announcement);
    }
    return *this;
}

PendingMail::~PendingMail() {
    discard();
}

std::filesystem::path PendingMail::publish() {
    if (!m_outbox)
        throw std::logic_error("no pending mail");
    // Ownership is dropped before the rename, so after success or failure the destructor leaves
    // the file alone and a second publish throws logic_error.
    Outbox* outbox = std::exchange(m_outbox, nullptr);
    // A rename within one directory is atomic, so the final name holds either nothing or the whole
    // mail.
    if (::rename(m_temporary.c_str(), m_final.c_str()) != 0) {
        int error = errno;
        ::unlink(m_temporary.c_str());
        throw MailUnavailable("cannot publish " + m_final.string() + ": " + std::strerror(error));
    }
    outbox->announce(m_announcement);
    return m_final;
}

void PendingMail::discard() {
    // Only a mail still owned is deleted; after publish or a move this does nothing.
    if (m_outbox) {
        m_outbox = nullptr;
        ::unlink(m_temporary.c_str());
    }
}

} // namespace tarven::server::mail
