#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarven::server::auth {

// Initialises libsodium once; every function here calls it.
void initCrypto();

// A random secret of `bytes` bytes in URL-safe base64 without padding (43 characters for 32 bytes).
std::string randomToken(std::size_t bytes = 32);
// Lower-case hex SHA-256 of the text: how tokens are kept at rest.
std::string sha256Hex(std::string_view text);
// A random (version 4) UUID text.
std::string newUuid();
// Encrypts `plain` with a key derived from `secret` (a random token of ours): only a holder of the
// secret can read it back. Returns base64 text.
std::string sealWithSecret(std::string_view secret, std::string_view plain);
// The text sealed with `secret`, or nothing when `sealed` was not made with it.
std::optional<std::string> openWithSecret(std::string_view secret, std::string_view sealed);
// Compares two texts in time independent of where they differ.
bool equalConstantTime(std::string_view a, std::string_view b);

// Password hashing with argon2id. The defaults follow the OWASP recommendation (19 MiB, 2 passes,
// one lane). A limit on hashes running at once keeps memory bounded under a burst of sign-ins.
class PasswordHasher {
public:
    static constexpr std::uint64_t defaultOps = 2;
    static constexpr std::size_t defaultMemoryKiB = 19 * 1024;

    PasswordHasher(std::uint64_t ops, std::size_t memoryKiB, unsigned maxParallel);
    ~PasswordHasher();

    std::string hash(std::string_view password) const;
    bool verify(const std::string& storedHash, std::string_view password) const;
    // True when the stored hash was made with other parameters than the current ones.
    bool needsRehash(const std::string& storedHash) const;
    // Spends the time of one verification on a fixed hash, so that an unknown e-mail address is
    // answered as slowly as a wrong password.
    void burnVerification(std::string_view password) const;

private:
    struct Gate;
    std::uint64_t m_ops;
    std::size_t m_memoryBytes;
    std::unique_ptr<Gate> m_gate;
    std::string m_dummyHash;
};

} // namespace tarven::server::auth
