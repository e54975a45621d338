// The signature check of release archives and the reading of public keys. Input:
// "<signature text>\n<public key list>\n<digest bytes>". The digest is checked against a fixed key
// pair's own signature as well, which must verify while a changed digest must not.
#include "update/updatesignature.h"

#include "fuzzinput.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const UpdateSignature::KeyPair pair = UpdateSignature::generateKeyPair();
    static const QList<QByteArray> keys{pair.publicKey};

    FuzzInput input(data, size);
    const std::string_view signatureLine = input.line();
    const std::string_view keyLine = input.line();
    const std::string_view digestText = input.rest();
    const QString signature = QString::fromUtf8(signatureLine.data(), qsizetype(signatureLine.size()));
    const QString keyText = QString::fromUtf8(keyLine.data(), qsizetype(keyLine.size()));
    const QByteArray digest(digestText.data(), qsizetype(digestText.size()));

    (void)UpdateSignature::verify(digest, signature, keys);
    try {
        const QList<QByteArray> parsed = UpdateSignature::parsePublicKeys(keyText);
        for (const QByteArray& key : parsed)
            check(key.size() == UpdateSignature::publicKeySize);
        (void)UpdateSignature::verify(digest, signature, parsed);
    } catch (const std::invalid_argument&) {
    }

    if (digest.size() == UpdateSignature::digestSize) {
        const QString own = UpdateSignature::sign(pair.privateKeyPem, digest);
        check(UpdateSignature::verify(digest, own, keys));
        QByteArray changed = digest;
        changed[0] = char(changed[0] ^ 1);
        check(!UpdateSignature::verify(changed, own, keys));
    }
    return 0;
}
