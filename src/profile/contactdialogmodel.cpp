/*
 * Sends the contact-support ticket from the dialog's model and reports the outcome in its message
 * bar. Nothing is shown when the dialog was dismissed or the model destroyed while the request
 * ran.
 */
#include "profile/contactdialogmodel.h"

ContactDialogModel::ContactDialogModel(QObject* parent) : ScreenModel(parent) {}

void ContactDialogModel::setup(ApiClient* api, std::optional<Json> user) {
    m_api = api;
    m_user = std::move(user);
}

void ContactDialogModel::send(const QString& name, const QString& message) {
    _send(name, message);
}

std::optional<QString> ContactDialogModel::ticketEmail(const std::optional<Json>& user) {
    if (!user || !user->is_object())
        return std::nullopt;
    const auto it = user->find("email");
    if (it == user->end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw FormatError("the account's e-mail address is not a text");
    return QString::fromStdString(it->get<std::string>());
}

QCoro::Task<> ContactDialogModel::_send(QString name, QString message) {
    // A send made while another one is busy is dropped, so repeated clicks do not send the ticket
    // twice.
    if (message.isEmpty() || busy() || m_dismissed || !m_api)
        co_return;
    QPointer<ContactDialogModel> self(this);
    auto guard = busyGuard();
    try {
        const std::optional<QString> email = ticketEmail(m_user);
        co_await m_api->createSupportTicket(email, std::move(message), std::move(name));
        // After the await the model may be gone; `self` is checked first, so `m_dismissed` is read
        // only on a live object.
        if (!self || m_dismissed)
            co_return;
        _show(QStringLiteral("Message sent! We will contact you soon."), MessageBar::Kind::Success);
        emit sent();
    } catch (...) {
        if (self && !m_dismissed)
            _showFailure(QStringLiteral("Error: "), std::current_exception());
    }
}
