#pragma once

#include "platform/shareservice.h"

#include <QString>

#include <chrono>

// Shares through the desktop's mail composer: the bytes go into a file readable only by the user
// (0600, in a 0700 folder under the user's runtime directory, which the system empties at logout), and
// `xdg-email --subject S --body T --attach FILE` opens a new message with it attached. The file has to
// outlive this call, since the composer reads it later; each share replaces the files of earlier ones.
class XdgEmailShareService final : public ShareService {
public:
    explicit XdgEmailShareService(QString program = QStringLiteral("xdg-email"), QString directory = {},
                                  std::chrono::milliseconds limit = std::chrono::seconds(60));
    QCoro::Task<> share(SharedFile file) override;

    // <runtime dir>/tarven-hours-share (falls back to the temporary directory).
    static QString defaultDirectory();
    // Name given to the attachment, after its type.
    static QString attachmentName(const QString& mimeType);

private:
    QString m_program;
    QString m_directory;
    std::chrono::milliseconds m_limit;
};
