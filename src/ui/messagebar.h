#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The transient bar at the bottom of the window: one short text with a kind (its colour), shown for
// four seconds. It belongs to the application root, not to a screen, so a message shown just before a
// screen switch stays visible on the next screen. A new message replaces the one on display.
class MessageBar : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(Kind kind READ kind NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)

public:
    enum class Kind { Neutral, Error, Information, Success, Registration };
    Q_ENUM(Kind)

    static constexpr int displayMs = 4000;

    // Not default-constructible, so that QML takes the engine's bar from create().
    explicit MessageBar(QObject* parent);

    // The engine's message bar (created on first use and owned by the engine).
    static MessageBar* of(QQmlEngine* engine);
    static MessageBar* create(QQmlEngine* engine, QJSEngine*);

    QString text() const { return m_text; }
    Kind kind() const { return m_kind; }
    bool shown() const { return m_shown; }

    Q_INVOKABLE void show(const QString& text, MessageBar::Kind kind = Kind::Neutral);
    Q_INVOKABLE void hide();

signals:
    void changed();

private:
    QString m_text;
    Kind m_kind = Kind::Neutral;
    bool m_shown = false;
    QTimer m_timer;
};
