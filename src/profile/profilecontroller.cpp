#include "profile/profilecontroller.h"

#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcProfile, "tarven.profile")

ProfileController::ProfileController(ApiClient& api, QObject* parent) : QObject(parent), m_api(api) {}

void ProfileController::loadProfile() {
    loadProfileAsync();
}

void ProfileController::updateSettings(const QString& currencySymbol, bool is24h) {
    updateSettingsAsync(currencySymbol, is24h);
}

QCoro::Task<> ProfileController::loadProfileAsync() {
    if (!m_api.hasAccessToken())
        co_return;
    QPointer<ProfileController> self(this);
    const std::uint64_t changesBefore = m_changes;
    const bool storingBefore = _queue()->storing;
    try {
        const std::optional<Json> record = co_await m_api.getProfile();
        if (!self || !record)
            co_return;
        // The user changed a setting while this load was under way, or a change was still being
        // stored when it started (the service may have answered with the older value): the screen
        // already shows the latest choice and the service is being given it.
        if (storingBefore || m_changes != changesBefore)
            co_return;

        const QString oldSymbol = m_currencySymbol;
        const auto currency = record->find("currency");
        if (currency == record->end() || currency->is_null())
            m_currencySymbol = QStringLiteral("€");
        else if (currency->is_string())
            m_currencySymbol = QString::fromStdString(currency->get<std::string>());
        else
            throw FormatError("currency is not a text");

        const auto clock = record->find("is_24h");
        if (clock == record->end() || clock->is_null()) {
            m_is24h = true;
        } else if (clock->is_boolean()) {
            m_is24h = clock->get<bool>();
        } else {
            // The symbol read before stays; screens are told so that they show what is held.
            if (m_currencySymbol != oldSymbol)
                emit changed();
            throw FormatError("is_24h is not a boolean");
        }
        emit changed();
    } catch (const std::exception& e) {
        if (self)
            qCWarning(lcProfile).noquote() << QStringLiteral("Load settings error: ") + failureText(e);
    } catch (...) {
        if (self)
            qCWarning(lcProfile).noquote() << QStringLiteral("Load settings error: unknown error");
    }
}

QCoro::Task<> ProfileController::updateSettingsAsync(QString currencySymbol, bool is24h) {
    if (!m_api.hasAccessToken())
        co_return;
    m_currencySymbol = currencySymbol;
    m_is24h = is24h;
    ++m_changes;
    emit changed();

    const std::shared_ptr<SaveQueue> queue = _queue();
    queue->unsent = Settings{currencySymbol, is24h};
    if (queue->storing)
        co_return; // the request under way sends this change when it has finished
    co_await _storeSettings(queue);
}

std::shared_ptr<ProfileController::SaveQueue> ProfileController::_queue() {
    if (!m_queue || m_queue->session != m_api.sessionEpoch()) {
        m_queue = std::make_shared<SaveQueue>();
        m_queue->session = m_api.sessionEpoch();
    }
    return m_queue;
}

QCoro::Task<> ProfileController::_storeSettings(std::shared_ptr<SaveQueue> queue) {
    QPointer<ProfileController> self(this);
    queue->storing = true;
    // Stops when the session ends: what is left unsent belonged to it.
    while (self && queue->unsent && queue->session == m_api.sessionEpoch()) {
        const Settings settings = *queue->unsent;
        queue->unsent.reset();
        Json body = Json::object();
        body["currency"] = settings.currencySymbol.toStdString();
        body["is_24h"] = settings.is24h;
        try {
            co_await m_api.updateProfile(std::move(body));
        } catch (const std::exception& e) {
            qCWarning(lcProfile).noquote() << QStringLiteral("Save settings error: ") + failureText(e);
        } catch (...) {
            qCWarning(lcProfile).noquote() << QStringLiteral("Save settings error: unknown error");
        }
    }
    queue->storing = false;
}
