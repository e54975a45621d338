/*
 * Turns a QNetworkReply into an awaitable body, guarded by an idle timer and a size cap. Signal
 * handlers on the reply share a ReadState with the coroutine. They restart the timer on traffic,
 * collect or forward data, and abort the reply with timedOut or tooLarge set. After the reply
 * finishes, the coroutine drains what remains and turns those flags into exceptions.
 */
#include "api/boundedreply.h"

#include "api/apiexception.h"

#include <QCoroNetworkReply>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace {

// Held through a shared_ptr so the handlers owned by the reply and the coroutine frame see the
// same flags, whichever lasts longer.
struct ReadState {
    QByteArray body;
    qint64 received = 0;
    bool timedOut = false;
    bool tooLarge = false;
};

// Limit in seconds with three significant digits: 30000 ms gives "30", 1500 ms gives "1.5".
QString seconds(std::chrono::milliseconds limit) {
    const double s = double(limit.count()) / 1000.0;
    return QString::number(s, 'g', 3);
}

} // namespace

QCoro::Task<QByteArray> readBounded(QNetworkReply* reply, RequestLimits limits,
                                    std::function<void(const QByteArray&)> sink) {
    auto state = std::make_shared<ReadState>();
    const qint64 maxBytes = limits.maxAnswerBytes;

    // The timer and the connections belong to the reply, so they go with it whatever happens here.
    auto* idle = new QTimer(reply);
    idle->setSingleShot(true);
    idle->setInterval(limits.idleTimeout);
    QObject::connect(idle, &QTimer::timeout, reply, [reply, state] {
        state->timedOut = true;
        reply->abort();
    });
    // Restarts the timer only while it runs, so traffic after finished has stopped it does not
    // re-arm it.
    const auto progress = [idle] {
        if (idle->isActive())
            idle->start();
    };
    const auto tooLarge = [reply, state] {
        state->tooLarge = true;
        reply->abort();
    };
    // Takes what has arrived: to the sink, or into the body while it stays within the limit.
    const auto take = [reply, state, sink, maxBytes, tooLarge] {
        // After an abort, further pieces are ignored, so nothing more is counted or passed on.
        if (state->timedOut || state->tooLarge)
            return;
        const QByteArray piece = reply->readAll();
        if (piece.isEmpty())
            return;
        state->received += piece.size();
        // The piece that crosses the limit is counted, then dropped. With a 16 MiB cap, a body of
        // exactly 16 MiB passes and one byte more aborts.
        if (maxBytes > 0 && state->received > maxBytes) {
            tooLarge();
            return;
        }
        if (sink)
            sink(piece);
        else
            state->body += piece;
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, state, maxBytes, tooLarge] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // Fails on the announced length before any body arrives. The tooLarge guard keeps a
        // repeated metadata change from aborting twice.
        if (maxBytes > 0 && length.isValid() && length.toLongLong() > maxBytes && !state->tooLarge)
            tooLarge();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [take, progress] {
        progress();
        take();
    });
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, progress);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, progress);
    QObject::connect(reply, &QNetworkReply::finished, idle, &QTimer::stop);

    // The QPointer shows whether the reply still exists after the await, so take() is not called
    // on a deleted reply.
    QPointer<QNetworkReply> watched(reply);
    if (!reply->isFinished()) {
        idle->start();
        co_await reply;
    }
    // Drains bytes still buffered when finished came without a final readyRead.
    if (watched)
        take();
    // A timeout is reported ahead of an oversized answer when both flags are set.
    if (state->timedOut)
        throw TimeoutError(
            QStringLiteral("The service did not answer within %1 s").arg(seconds(limits.idleTimeout)));
    if (state->tooLarge)
        throw AnswerTooLargeError(QStringLiteral("The service's answer is larger than %1 MiB")
                                      .arg(double(maxBytes) / (1024.0 * 1024.0), 0, 'g', 4));
    co_return std::move(state->body);
}
