#pragma once

#include "platform/deeplinksource.h"

#include <QByteArray>
#include <QHash>

#include <optional>

class QLocalServer;
class QLocalSocket;

// Keeps one running copy of the application per user and delivers links to it. The first copy
// listens on a local socket that only its user can reach; a later copy hands its link (or an empty
// text, to bring the first copy to the front) to it and exits. Works the same on Windows, where the
// local socket is a named pipe.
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
    bool _handOver();
    void _onNewConnection();
    void _onReadable(QLocalSocket* socket);
    void _onDisconnected(QLocalSocket* socket);

    QString m_serverName;
    std::optional<QString> m_launchArgument;
    QLocalServer* m_server = nullptr;
    QHash<QLocalSocket*, QByteArray> m_pending;
};
