#pragma once

#include "api/apiclient.h"
#include "asyncrun.h"
#include "fakebackend.h"

#include <memory>

// A client with in-memory token storage talking to a fresh fake backend, counting unauthorized-hook
// calls and recording what the tokens were when the hook ran.
struct ClientFixture {
    FakeBackend backend;
    MemoryTokenStorage* storage = nullptr; // owned by the client
    std::unique_ptr<ApiClient> client;
    int hookCalls = 0;
    bool tokensClearedAtHook = false;

    explicit ClientFixture(const QString& access = {}, const QString& refresh = {}) {
        auto memory = std::make_unique<MemoryTokenStorage>();
        storage = memory.get();
        if (!access.isEmpty())
            storage->values.insert(QString::fromLatin1(ApiClient::accessTokenKey), access);
        if (!refresh.isEmpty())
            storage->values.insert(QString::fromLatin1(ApiClient::refreshTokenKey), refresh);
        client = std::make_unique<ApiClient>(backend.baseUrl(), std::move(memory));
        run(client->loadTokens());
        client->setOnUnauthorized([this] {
            ++hookCalls;
            tokensClearedAtHook =
                !client->accessToken() && !client->refreshToken() && storage->values.isEmpty();
        });
    }

    std::optional<QString> stored(const char* key) const {
        auto it = storage->values.constFind(QString::fromLatin1(key));
        return it == storage->values.cend() ? std::nullopt : std::optional<QString>(*it);
    }
};

// The kind of the ApiException a task ended with (Refused when it ended otherwise).
template <typename T> ApiException::Kind kindOf(const Outcome<T>& outcome) {
    try {
        if (outcome.error)
            std::rethrow_exception(outcome.error);
    } catch (const ApiException& e) {
        return e.kind();
    } catch (...) {
    }
    return ApiException::Kind::Refused;
}

inline QString q(const char* text) {
    return QString::fromUtf8(text);
}
inline QByteArray dumped(const std::optional<Json>& json) {
    return json ? QByteArray::fromStdString(json->dump()) : QByteArray("<none>");
}
