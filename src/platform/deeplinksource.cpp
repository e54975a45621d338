#include "platform/deeplinksource.h"

#include <QMetaMethod>

std::optional<QUrl> DeepLinkSource::parseLink(const QString& text) {
    if (text.isEmpty())
        return std::nullopt;
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

void DeepLinkSource::deliver(const QUrl& link) {
    if (isSignalConnected(QMetaMethod::fromSignal(&DeepLinkSource::linkReceived)) && m_kept.isEmpty()) {
        emit linkReceived(link);
        return;
    }
    m_kept.append(link);
}

void DeepLinkSource::connectNotify(const QMetaMethod& signal) {
    // Handed over on the next turn of the event loop, after the receiver's own wiring has finished
    // (the launch link goes first).
    if (signal == QMetaMethod::fromSignal(&DeepLinkSource::linkReceived) && !m_kept.isEmpty())
        QMetaObject::invokeMethod(this, &DeepLinkSource::_deliverKept, Qt::QueuedConnection);
}

void DeepLinkSource::_deliverKept() {
    while (!m_kept.isEmpty() && isSignalConnected(QMetaMethod::fromSignal(&DeepLinkSource::linkReceived)))
        emit linkReceived(m_kept.takeFirst());
}
