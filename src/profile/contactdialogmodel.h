#pragma once

#include "api/apiclient.h"
#include "ui/screenmodel.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

// View model of the contact-support dialog: sends the name and the message as a support ticket with
// the e-mail address of the account that was signed in when the dialog opened. `busy` is the sending
// flag. Created by the dialog and gone with it.
class ContactDialogModel : public ScreenModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool sending READ busy NOTIFY busyChanged)

public:
    explicit ContactDialogModel(QObject* parent = nullptr);

    // The client to send through and the user record taken when the dialog opened.
    void setup(ApiClient* api, std::optional<Json> user);

    // Sends the ticket; an empty message does nothing (a message of spaces is sent).
    Q_INVOKABLE void send(const QString& name, const QString& message);
    // The dialog was closed: a send under way still completes, but shows nothing and closes nothing.
    Q_INVOKABLE void dismiss() { m_dismissed = true; }
    bool dismissed() const { return m_dismissed; }

    QCoro::Task<> _send(QString name, QString message);
    // The `email` member of the user record: none without a record or member (sent as null); a member
    // of another type than text is a failure.
    static std::optional<QString> ticketEmail(const std::optional<Json>& user);

signals:
    // The service accepted the ticket: the dialog closes.
    void sent();

private:
    QPointer<ApiClient> m_api;
    std::optional<Json> m_user;
    bool m_dismissed = false;
};
