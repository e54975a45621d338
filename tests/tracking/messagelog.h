#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Collects the warnings written through Qt logging while it lives (they are still printed), so that a
// test can check the exact diagnostic lines.
class MessageLog {
public:
    MessageLog() {
        s_current = this;
        m_previous = qInstallMessageHandler(&MessageLog::handler);
    }
    ~MessageLog() {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    MessageLog(const MessageLog&) = delete;
    MessageLog& operator=(const MessageLog&) = delete;

    QStringList warnings() const { return m_warnings; }
    // The warnings that start with `prefix`.
    QStringList startingWith(const QString& prefix) const {
        QStringList out;
        for (const QString& line : m_warnings)
            if (line.startsWith(prefix))
                out << line;
        return out;
    }
    void clear() { m_warnings.clear(); }

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (s_current && type == QtWarningMsg)
            s_current->m_warnings << message;
        if (s_current && s_current->m_previous)
            s_current->m_previous(type, context, message);
    }

    static inline MessageLog* s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    QStringList m_warnings;
};
