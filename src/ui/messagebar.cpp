/*
 * One message bar per QML engine, stored as a dynamic property on the engine so that of and create
 * hand back the same object. show restarts a single-shot timer, so each new message gets the full
 * four seconds.
 */
#include "ui/messagebar.h"

#include <QQmlEngine>

namespace {
constexpr const char* engineProperty = "_tarvenMessageBar";
}

MessageBar::MessageBar(QObject* parent) : QObject(parent) {
    m_timer.setSingleShot(true);
    m_timer.setInterval(displayMs);
    connect(&m_timer, &QTimer::timeout, this, &MessageBar::hide);
}

MessageBar* MessageBar::of(QQmlEngine* engine) {
    if (!engine)
        return nullptr;
    auto* bar = qobject_cast<MessageBar*>(engine->property(engineProperty).value<QObject*>());
    if (!bar) {
        // Parented to the engine, so it is deleted with it.
        bar = new MessageBar(engine);
        QJSEngine::setObjectOwnership(bar, QJSEngine::CppOwnership);
        engine->setProperty(engineProperty, QVariant::fromValue(static_cast<QObject*>(bar)));
    }
    return bar;
}

// The QML singleton factory; it shares the bar that C++ reaches through of.
MessageBar* MessageBar::create(QQmlEngine* engine, QJSEngine*) {
    return of(engine);
}

void MessageBar::show(const QString& text, Kind kind) {
    m_text = text;
    m_kind = kind;
    m_shown = true;
    m_timer.start();
    emit changed();
}

void MessageBar::hide() {
    m_timer.stop();
    // Already hidden: the timer is stopped, but no changed is emitted.
    if (!m_shown)
        return;
    m_shown = false;
    emit changed();
}
