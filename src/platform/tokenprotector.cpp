/*
 * Chooses the token protector for the build's platform: DPAPI on Windows, and elsewhere sealing
 * given two key sources, the Secret Service keyring first and the per-user key file second.
 */
#include "platform/tokenprotector.h"

#ifdef Q_OS_WIN
#include "platform/windows/dpapitokenprotector.h"
#else
#include "platform/linux/sealedtokenprotector.h"
#include "platform/linux/sealingkeys.h"
#endif

std::unique_ptr<TokenProtector> createPlatformTokenProtector() {
#ifdef Q_OS_WIN
    return std::make_unique<DpapiTokenProtector>();
#else
    std::vector<std::unique_ptr<SealingKeySource>> sources;
    sources.push_back(std::make_unique<KeyringKeySource>());
    sources.push_back(std::make_unique<KeyFileKeySource>(KeyFileKeySource::defaultPath()));
    return std::make_unique<SealedTokenProtector>(std::move(sources));
#endif
}
