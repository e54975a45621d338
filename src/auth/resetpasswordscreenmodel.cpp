/*
 * Sends a new password through the controller; a busy flag is raised for the whole request and
 * lowered on every outcome that leaves the model alive.
 */
#include "auth/resetpasswordscreenmodel.h"

ResetPasswordScreenModel::ResetPasswordScreenModel(QObject* parent) : AccountScreenModel(parent) {}

void ResetPasswordScreenModel::_setBusy(bool busy) {
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

void ResetPasswordScreenModel::submit(const QString& newPassword) {
    // A press while a request runs is ignored.
    if (!auth() || m_busy)
        return;
    // size() counts UTF-16 units: "abcde" (5) is refused without a request, while "abcdef" (6) is
    // sent.
    if (newPassword.size() < minimumLength) {
        _show(QStringLiteral("Password must be at least 6 characters"), MessageBar::Kind::Neutral);
        return;
    }
    _submit(newPassword);
}

QCoro::Task<> ResetPasswordScreenModel::_submit(QString newPassword) {
    QPointer<ResetPasswordScreenModel> self(this);
    _setBusy(true);
    std::optional<QString> message;
    bool refused = false;
    try {
        message = co_await auth()->confirmPasswordReset(std::move(newPassword));
        // A message means the service refused or no reset was in progress.
        refused = message.has_value();
    } catch (...) {
        logScreenFailure(QStringLiteral("Error: "), std::current_exception());
        // The model may be gone by now; the guard keeps _setBusy off a deleted object.
        if (self)
            self->_setBusy(false);
        co_return;
    }
    if (!self)
        co_return;
    if (refused)
        _show(QStringLiteral("Error: ") + *message, MessageBar::Kind::Error);
    else
        _show(QStringLiteral("Password updated successfully!"), MessageBar::Kind::Success);
    _setBusy(false);
}
