#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

// Where links that open the application come from: the link it was launched with, and the links
// delivered while it runs. A link delivered before anything listens to linkReceived (while the
// application is still starting) is kept and handed over, in order, once a receiver is connected.
class DeepLinkSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The link the application was launched with; none when there was none or when it is not a URI.
    virtual QCoro::Task<std::optional<QUrl>> initialLink() = 0;

    // A link text as the operating system delivers it: none when it is empty or not a URI.
    static std::optional<QUrl> parseLink(const QString& text);

signals:
    // One per link delivered while the application runs; an invalid URL stands for a text that was
    // not a URI.
    void linkReceived(const QUrl& link);
    // Another launch of the application asked this one to come to the front.
    void activationRequested();

protected:
    // Emits linkReceived now, or keeps the link until a receiver is connected.
    void deliver(const QUrl& link);
    void connectNotify(const QMetaMethod& signal) override;

private:
    void _deliverKept();

    QList<QUrl> m_kept;
};
