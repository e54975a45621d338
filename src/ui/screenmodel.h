#pragma once

#include "api/apiexception.h" // failureMessage
#include "ui/messagebar.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <exception>

class QLoggingCategory;

// Common base of the per-screen view models: a `busy` flag for the work the screen started and the
// message bar it reports to. A model is created by its QML screen and lives exactly as long as it, so
// a coroutine that checks a QPointer to the model after each await shows nothing once the screen is
// gone.
class ScreenModel : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // The message bar to report to; the engine's own when not set.
    Q_PROPERTY(MessageBar* messages READ messages WRITE setMessages NOTIFY messagesChanged)

public:
    explicit ScreenModel(QObject* parent = nullptr);

    bool busy() const { return m_busy; }
    MessageBar* messages() const;
    void setMessages(MessageBar* messages);

signals:
    void busyChanged();
    void messagesChanged();

protected:
    void setBusy(bool busy);
    // Shows `text` in the message bar.
    void _show(const QString& text, MessageBar::Kind kind);
    // Shows `prefix` followed by the failure's user-facing text, in red.
    void _showFailure(const QString& prefix, std::exception_ptr failure);

    // Sets busy for the lifetime of the guard and clears it on every path out, if the model still
    // exists: `auto guard = busyGuard();` at the top of a coroutine.
    class BusyGuard {
    public:
        explicit BusyGuard(ScreenModel* model) : m_model(model) { m_model->setBusy(true); }
        BusyGuard(const BusyGuard&) = delete;
        BusyGuard& operator=(const BusyGuard&) = delete;
        ~BusyGuard() {
            if (m_model)
                m_model->setBusy(false);
        }

    private:
        QPointer<ScreenModel> m_model;
    };
    BusyGuard busyGuard() { return BusyGuard(this); }

private:
    QPointer<MessageBar> m_messages;
    bool m_busy = false;
};

// Writes one diagnostic line: `prefix` followed by the failure's text. Never shown to the user.
void logFailure(const QLoggingCategory& category, const QString& prefix, std::exception_ptr failure);
