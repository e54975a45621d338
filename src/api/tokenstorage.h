#pragma once

#include <QCoroTask>
#include <QHash>
#include <QString>

#include <optional>

// The preferences entries that hold the session tokens. Implementations keep the values protected
// at rest; the in-memory one serves tests that do not look at the disk.
class TokenStorage {
public:
    virtual ~TokenStorage() = default;
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;
};

class MemoryTokenStorage final : public TokenStorage {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override {
        auto it = values.constFind(key);
        co_return it == values.cend() ? std::nullopt : std::optional<QString>(*it);
    }
    QCoro::Task<> write(QString key, QString value) override {
        values.insert(key, value);
        co_return;
    }
    QCoro::Task<> remove(QString key) override {
        values.remove(key);
        co_return;
    }
    QHash<QString, QString> values;
};
