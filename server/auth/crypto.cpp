/*
 * Wraps libsodium for the server's secrets: random URL-safe tokens, SHA-256 hex digests, version 4
 * UUIDs, constant-time comparison, text sealed under a key derived from a token, and argon2id
 * password hashing. Each free function except equalConstantTime calls initCrypto first, and
 * PasswordHasher calls it in its constructor, so callers need no setup step. PasswordHasher sends
 * each hash and verify through a counting gate that caps how many run at once. It also keeps a
 * hash of a random value, so that burnVerification costs as much as a real check.
 */
#include "server/auth/crypto.h"

#include <sodium.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace tarven::server::auth {

void initCrypto() {
    static std::once_flag once;
    // When sodium_init fails the lambda throws, and std::call_once then leaves the flag unset, so
    // the next call tries again. A result of 1 means the library was already initialised, and it
    // passes.
    std::call_once(once, [] {
        if (sodium_init() < 0)
            throw std::runtime_error("libsodium could not be initialised");
    });
}

std::string randomToken(std::size_t bytes) {
    initCrypto();
    std::vector<unsigned char> raw(bytes);
    randombytes_buf(raw.data(), raw.size());
    // The encoded length includes a terminating NUL, and resizing to the first NUL drops it: 32
    // random bytes become 43 characters, 16 bytes become 22.
    std::string out(sodium_base64_ENCODED_LEN(bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
    sodium_bin2base64(out.data(), out.size(), raw.data(), raw.size(),
                      sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    out.resize(out.find('\0'));
    sodium_memzero(raw.data(), raw.size());
    return out;
}

namespace {
void sealKey(std::string_view secret, unsigned char* key) {
    static constexpr std::string_view context = "tarven-server sealed successor";
    crypto_generichash_state state;
    // This is a keyless generic hash sized to a secretbox key. Hashing the fixed context before
    // the secret keeps this key apart from any other hash of the same secret.
    crypto_generichash_init(&state, nullptr, 0, crypto_secretbox_KEYBYTES);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(context.data()), context.size());
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(secret.data()), secret.size());
    crypto_generichash_final(&state, key, crypto_secretbox_KEYBYTES);
}
} // namespace

std::string sealWithSecret(std::string_view secret, std::string_view plain) {
    initCrypto();
    unsigned char key[crypto_secretbox_KEYBYTES];
    sealKey(secret, key);
    // The box holds the random nonce first, then the MAC and ciphertext that crypto_secretbox_easy
    // writes, and openWithSecret reads the nonce back from the same place. Sealing 5 bytes gives
    // 24 + 16 + 5 = 45 bytes, which encode to 60 base64 characters.
    std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
    randombytes_buf(box.data(), crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), box.data(),
                          key);
    sodium_memzero(key, sizeof key);
    std::string out(sodium_base64_ENCODED_LEN(box.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), box.data(), box.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.find('\0'));
    return out;
}

std::optional<std::string> openWithSecret(std::string_view secret, std::string_view sealed) {
    initCrypto();
    std::vector<unsigned char> box(sealed.size());
    std::size_t length = 0;
    // Decoded bytes never outnumber the base64 characters, so the input size is room enough. A box
    // shorter than nonce plus MAC cannot come from sealWithSecret, even for empty text, and it
    // would underflow the size computed below.
    if (sodium_base642bin(box.data(), box.size(), sealed.data(), sealed.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        length < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return std::nullopt;
    unsigned char key[crypto_secretbox_KEYBYTES];
    sealKey(secret, key);
    std::string plain(length - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    int rc = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                        box.data() + crypto_secretbox_NONCEBYTES,
                                        length - crypto_secretbox_NONCEBYTES, box.data(), key);
    sodium_memzero(key, sizeof key);
    // A nonzero result means the MAC did not match, either because the secret differs or because
    // the text was altered. The caller cannot tell which.
    if (rc != 0)
        return std::nullopt;
    return plain;
}

std::string sha256Hex(std::string_view text) {
    initCrypto();
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    char hex[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return std::string(hex, crypto_hash_sha256_BYTES * 2);
}

std::string newUuid() {
    initCrypto();
    unsigned char b[16];
    randombytes_buf(b, sizeof b);
    // Sets the version nibble to 4 and the top variant bits to 10, as random UUIDs require; all
    // other bits stay random.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    char hex[33];
    sodium_bin2hex(hex, sizeof hex, b, sizeof b);
    std::string h(hex, 32);
    return h.substr(0, 8) + '-' + h.substr(8, 4) + '-' + h.substr(12, 4) + '-' + h.substr(16, 4) + '-' +
           h.substr(20);
}

bool equalConstantTime(std::string_view a, std::string_view b) {
    // Only the contents are compared in constant time; texts of different lengths return at once.
    if (a.size() != b.size())
        return false;
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// A counting gate (std::counting_semaphore needs a compile-time maximum we do not want to fix).
struct PasswordHasher::Gate {
    // A limit of zero becomes 1, so acquire can never wait forever.
    explicit Gate(unsigned n) : free(n == 0 ? 1 : n) {}
    void acquire() {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return free > 0; });
        --free;
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            ++free;
        }
        cv.notify_one();
    }
    std::mutex mutex;
    std::condition_variable cv;
    unsigned free;

    struct Hold {
        explicit Hold(Gate& g) : gate(g) { gate.acquire(); }
        ~Hold() { gate.release(); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        Gate& gate;
    };
};

PasswordHasher::PasswordHasher(std::uint64_t ops, std::size_t memoryKiB, unsigned maxParallel)
    : m_ops(ops), m_memoryBytes(memoryKiB * 1024), m_gate(std::make_unique<Gate>(maxParallel)) {
    initCrypto();
    // m_memoryBytes is memoryKiB × 1024, so the default 19 × 1024 KiB is 19,922,944 bytes. Values
    // under the library minimum are refused here rather than on the first hash.
    if (m_ops < crypto_pwhash_argon2id_OPSLIMIT_MIN || m_memoryBytes < crypto_pwhash_argon2id_MEMLIMIT_MIN)
        throw std::invalid_argument(
            "password hash parameters are below the argon2id minimum (1 pass, 8 KiB)");
    // The random value is unknown to anyone, so burnVerification runs a full verification with the
    // current parameters and practically never matches. The gate must already exist here, and
    // building a hasher costs one hash.
    m_dummyHash = hash(randomToken(16));
}

PasswordHasher::~PasswordHasher() = default;

std::string PasswordHasher::hash(std::string_view password) const {
    char out[crypto_pwhash_STRBYTES];
    Gate::Hold hold(*m_gate);
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), m_ops, m_memoryBytes,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw std::runtime_error("password hashing ran out of memory");
    return std::string(out);
}

bool PasswordHasher::verify(const std::string& storedHash, std::string_view password) const {
    Gate::Hold hold(*m_gate);
    // Verification uses the parameters stored in the hash text itself, so hashes made with older
    // settings still verify; needsRehash tells when to replace them.
    return crypto_pwhash_str_verify(storedHash.c_str(), password.data(), password.size()) == 0;
}

bool PasswordHasher::needsRehash(const std::string& storedHash) const {
    // The library returns -1 for a text it cannot parse, and that also counts as needing a rehash.
    return crypto_pwhash_str_needs_rehash(storedHash.c_str(), m_ops, m_memoryBytes) != 0;
}

void PasswordHasher::burnVerification(std::string_view password) const {
    (void)verify(m_dummyHash, password);
}

} // namespace tarven::server::auth
