#pragma once

#include "platform/deeplinksource.h"

#include <QByteArray>
#include <QHash>

#include <optional>

class QLocalServer;
class QLocalSocket;

// Keeps one running copy of the application per user and delivers links to it. The first copy
// listens on a local socket that only its user can reach; a later copy hands its link (or an empty
// text, to bring the first copy to the front) to it and exits. A copy that does not accept in time is
// left alone (never displaced while it lives), and a link is handed only to a listener that runs as
// the same user. Works the same on Windows, where the local socket is a named pipe created for the
// current user only.
class SingleInstanceLinkSource : public DeepLinkSource {
    Q_OBJECT
public:
    // Links longer than this are not links the application can use; the connection is dropped.
    static constexpr qsizetype maxLinkBytes = 64 * 1024;

    // `launchArgument`: the first command-line argument, if any.
    SingleInstanceLinkSource(QString serverName, std::optional<QString> launchArgument,
                             QObject* parent = nullptr);
    ~SingleInstanceLinkSource() override;

    // The per-user name of the local socket (a path in the user's runtime directory on Linux).
    static QString defaultServerName();

    // If a copy is already listening, hands it the launch argument and returns false: the caller
    // exits. Otherwise starts listening and returns true.
    bool claim();
    bool isListening() const;

    QCoro::Task<std::optional<QUrl>> initialLink() override;

private:
    enum class HandOver {
        Delivered,    // a copy of this user took the link
        NoneRunning,  // nobody listens (a socket left behind by a crash is in the way at most)
        Unresponsive, // a copy listens but did not accept in time: it is alive and keeps the channel
        Foreign       // the listener runs as another user: it gets nothing
    };
    HandOver _handOver();
    void _onNewConnection();
    void _onReadable(QLocalSocket* socket);
    void _onDisconnected(QLocalSocket* socket);

    QString m_serverName;
    std::optional<QString> m_launchArgument;
    QLocalServer* m_server = nullptr;
    QHash<QLocalSocket*, QByteArray> m_pending;
};
