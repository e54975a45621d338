#pragma once

#include "api/apiclient.h"

#include <QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <memory>
#include <optional>

// The two display settings (currency symbol, 12/24-hour clock), loaded from the profile record after
// the main window's first frame and changed from the Profile tab.
//
// Overlapping operations: the screen must show the user's latest choice and the service must store it.
// So a load whose answer arrives after the user changed a setting (or while a change is still being
// stored) is ignored, and changes are stored one request at a time: a change made while a request is
// under way is sent when that request has finished (only the latest one, if several were made).
class ProfileController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("provided by the controller scope")
    Q_PROPERTY(QString currencySymbol READ currencySymbol NOTIFY changed)
    Q_PROPERTY(bool is24h READ is24h NOTIFY changed)
public:
    explicit ProfileController(ApiClient& api, QObject* parent = nullptr);

    // The client the settings go through (screens of the profile use it for the record too).
    ApiClient& api() const { return m_api; }
    QString currencySymbol() const { return m_currencySymbol; }
    bool is24h() const { return m_is24h; }

    // Starts loading the display settings from the profile record; not awaited by the caller.
    Q_INVOKABLE void loadProfile();
    // Shows the new settings at once and starts storing them; not awaited by the caller.
    Q_INVOKABLE void updateSettings(const QString& currencySymbol, bool is24h);

    // The same operations as tasks that end when the service has answered (for callers that wait).
    QCoro::Task<> loadProfileAsync();
    QCoro::Task<> updateSettingsAsync(QString currencySymbol, bool is24h);

signals:
    void changed();

private:
    struct Settings {
        QString currencySymbol;
        bool is24h = true;
    };
    // The saves of one session.
    struct SaveQueue {
        quint64 session = 0;
        bool storing = false;           // a PATCH is under way
        std::optional<Settings> unsent; // the latest change not yet sent
    };
    // The queue of the client's current session (a new one when the session changed).
    std::shared_ptr<SaveQueue> _queue();
    QCoro::Task<> _storeSettings(std::shared_ptr<SaveQueue> queue);

    ApiClient& m_api;
    QString m_currencySymbol = QStringLiteral("€");
    bool m_is24h = true;
    std::uint64_t m_changes = 0; // changes made by the user so far
    std::shared_ptr<SaveQueue> m_queue;
};
