#pragma once

#include "auth/accountscreenmodel.h"

// View model of the screen that sets a new password after a reset link was opened. Only one
// submission runs at a time: the screen hides its button while busy.
class ResetPasswordScreenModel : public AccountScreenModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    static constexpr int minimumLength = 6;

    explicit ResetPasswordScreenModel(QObject* parent = nullptr);

    bool busy() const { return m_busy; }

    // Sends the new password exactly as typed, after the local length check.
    Q_INVOKABLE void submit(const QString& newPassword);

signals:
    void busyChanged();

private:
    QCoro::Task<> _submit(QString newPassword);
    void _setBusy(bool busy);

    bool m_busy = false;
};
