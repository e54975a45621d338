/*
 * Shared plumbing for screen models. messages falls back to the engine's bar while none is set or
 * the set one was deleted. If the model has no QML engine either, _show does nothing. setBusy and
 * setMessages emit only on a real change.
 */
#include "ui/screenmodel.h"

#include "api/apiexception.h"

#include <QLoggingCategory>
#include <QQmlEngine>

ScreenModel::ScreenModel(QObject* parent) : QObject(parent) {}

MessageBar* ScreenModel::messages() const {
    // The QPointer reads null once the assigned bar is destroyed, which brings the fallback back.
    return m_messages ? m_messages.data() : MessageBar::of(qmlEngine(this));
}

void ScreenModel::setMessages(MessageBar* messages) {
    if (m_messages == messages)
        return;
    m_messages = messages;
    emit messagesChanged();
}

void ScreenModel::setBusy(bool busy) {
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

void ScreenModel::_show(const QString& text, MessageBar::Kind kind) {
    if (MessageBar* bar = messages())
        bar->show(text, kind);
}

void ScreenModel::_showFailure(const QString& prefix, std::exception_ptr failure) {
    _show(prefix + failureMessage(failure), MessageBar::Kind::Error);
}

void logFailure(const QLoggingCategory& category, const QString& prefix, std::exception_ptr failure) {
    qCWarning(category).noquote() << prefix + failureMessage(failure);
}
