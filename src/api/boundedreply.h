#pragma once

#include <QByteArray>
#include <QCoroTask>

#include <chrono>
#include <functional>

class QNetworkReply;

// Limits every request of the client obeys, so that nothing waits forever and no answer is held whole
// when it is larger than anything the application can use.
struct RequestLimits {
    // The request fails when no byte moves (sent or received) for this long, from the moment it starts.
    std::chrono::milliseconds idleTimeout{30000};
    // The answer body may not be larger than this (0: no limit, for downloads that stream to a sink).
    qint64 maxAnswerBytes = 16 * 1024 * 1024;
    // The work-log list is the one answer that grows with the account: about 230 bytes per log, so
    // 100,000 logs are some 23 MB. It gets its own, larger bound (about 580,000 logs).
    qint64 maxWorkLogListBytes = 128 * 1024 * 1024;

    static constexpr std::chrono::milliseconds defaultIdleTimeout{30000};
    static constexpr qint64 defaultMaxAnswerBytes = 16 * 1024 * 1024;
};

// Waits for `reply` to finish while holding it to `limits`, and gives the answer body. With a `sink`,
// each piece of the body goes to the sink as it arrives and the result is empty (downloads); the time
// limit then counts arriving bytes as progress.
//
// Raises TimeoutError when nothing moved for the time limit and AnswerTooLargeError when the announced
// or received body exceeds the size limit; the reply is aborted in both cases. Other outcomes (HTTP
// status, network errors) are left on the reply for the caller to read. The reply is not deleted.
QCoro::Task<QByteArray> readBounded(QNetworkReply* reply, RequestLimits limits,
                                    std::function<void(const QByteArray&)> sink = {});
