#include "platform/singleinstance.h"

#include "platform/peerowner.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QStandardPaths>

Q_LOGGING_CATEGORY(lcLinks, "tarven.links")

namespace {
constexpr int handOverTimeoutMs = 2000;
// A running copy that is busy (starting, or a named pipe whose instances are all in use) may take a
// while to accept: try this often before giving up.
constexpr int connectAttempts = 5;
} // namespace

SingleInstanceLinkSource::SingleInstanceLinkSource(QString serverName, std::optional<QString> launchArgument,
                                                   QObject* parent)
    : DeepLinkSource(parent), m_serverName(std::move(serverName)),
      m_launchArgument(std::move(launchArgument)) {}

SingleInstanceLinkSource::~SingleInstanceLinkSource() = default;

QString SingleInstanceLinkSource::defaultServerName() {
#ifdef Q_OS_WIN
    QString user = qEnvironmentVariable("USERNAME");
    return QStringLiteral("tarven-hours-") + user;
#else
    // The runtime directory belongs to the user alone (mode 0700), so no other account can listen
    // under this name and receive a reset link meant for this user.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    const QString dir = runtime.isEmpty() ? QDir::tempPath() : runtime;
    return dir + QStringLiteral("/tarven-hours.sock");
#endif
}

bool SingleInstanceLinkSource::claim() {
    switch (_handOver()) {
    case HandOver::Delivered:
        return false;
    case HandOver::Unresponsive:
        // Alive but not answering: it keeps its channel, and this launch does not start a second copy.
        qCWarning(lcLinks) << "Link channel error: the running Tarven Hours does not answer; try again";
        return false;
    case HandOver::Foreign:
        // Someone else holds the name: run, but without a channel of our own rather than talk to it.
        qCWarning(lcLinks)
            << "Link channel error: the channel is held by another user; links are not received";
        return true;
    case HandOver::NoneRunning:
        break;
    }
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstanceLinkSource::_onNewConnection);
    if (!m_server->listen(m_serverName)) {
        // Nobody answered above (refused, or no such socket), so what is in the way is a socket left
        // behind by a copy that crashed.
        QLocalServer::removeServer(m_serverName);
        if (!m_server->listen(m_serverName))
            qCWarning(lcLinks).noquote() << QStringLiteral("Link channel error: ") + m_server->errorString();
    }
    return true;
}

bool SingleInstanceLinkSource::isListening() const {
    return m_server && m_server->isListening();
}

SingleInstanceLinkSource::HandOver SingleInstanceLinkSource::_handOver() {
    QLocalSocket socket;
    for (int attempt = 0;; ++attempt) {
        socket.connectToServer(m_serverName);
        if (socket.waitForConnected(handOverTimeoutMs))
            break;
        const QLocalSocket::LocalSocketError error = socket.error();
        if (error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError)
            return HandOver::NoneRunning; // no copy, or the socket of one that has gone
        socket.abort();
        if (attempt + 1 >= connectAttempts)
            return HandOver::Unresponsive;
    }
    if (!peerIsCurrentUser(socket)) {
        socket.abort();
        return HandOver::Foreign;
    }
    socket.write(m_launchArgument.value_or(QString()).toUtf8());
    socket.flush();
    if (socket.bytesToWrite() > 0)
        socket.waitForBytesWritten(handOverTimeoutMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(handOverTimeoutMs);
    qCInfo(lcLinks) << "Tarven Hours is already running; handed over to it";
    return HandOver::Delivered;
}

void SingleInstanceLinkSource::_onNewConnection() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        m_pending.insert(socket, {});
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { _onReadable(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { _onDisconnected(socket); });
        if (socket->bytesAvailable() > 0)
            _onReadable(socket);
        if (socket->state() == QLocalSocket::UnconnectedState)
            _onDisconnected(socket);
    }
}

void SingleInstanceLinkSource::_onReadable(QLocalSocket* socket) {
    auto it = m_pending.find(socket);
    if (it == m_pending.end())
        return;
    it->append(socket->readAll());
    if (it->size() > maxLinkBytes) {
        qCWarning(lcLinks) << "Link channel error: a delivered link is too long; ignored";
        m_pending.erase(it);
        socket->abort();
        socket->deleteLater();
    }
}

void SingleInstanceLinkSource::_onDisconnected(QLocalSocket* socket) {
    auto it = m_pending.find(socket);
    if (it == m_pending.end())
        return;
    it->append(socket->readAll());
    const QString text = QString::fromUtf8(*it);
    m_pending.erase(it);
    socket->deleteLater();
    emit activationRequested();
    if (!text.isEmpty())
        deliver(parseLink(text).value_or(QUrl()));
}

QCoro::Task<std::optional<QUrl>> SingleInstanceLinkSource::initialLink() {
    co_return m_launchArgument ? parseLink(*m_launchArgument) : std::nullopt;
}
