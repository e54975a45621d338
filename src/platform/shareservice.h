#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <memory>
#include <stdexcept>

// One file handed to the system's share function: bytes held in memory, without a file name of their
// own (the platform names its copy).
struct SharedFile {
    QByteArray bytes;
    QString mimeType;
    QString subject;
    QString text;
};

// The share function could not be used or reported a failure.
class ShareError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The system's share function. share() returns once the platform took the file over; it raises
// ShareError when sharing is unavailable or fails.
class ShareService {
public:
    virtual ~ShareService() = default;
    virtual QCoro::Task<> share(SharedFile file) = 0;

    // The platform's share function: on Linux the desktop's mail composer (xdg-email).
    static std::shared_ptr<ShareService> createDefault();
};
