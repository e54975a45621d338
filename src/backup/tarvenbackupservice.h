#pragma once

#include "api/apiclient.h"
#include "platform/filedialogservice.h"
#include "platform/shareservice.h"

#include <QCoroTask>
#include <QLoggingCategory>
#include <QString>

#include <memory>

Q_DECLARE_LOGGING_CATEGORY(lcBackup)

// Export and import of all work logs and the profile through an encrypted backup file. The password
// is used only to derive the key; it is never logged, kept or sent.
class BackupImplementation {
public:
    BackupImplementation(ApiClient& api, std::shared_ptr<FileDialogService> files,
                         std::shared_ptr<ShareService> share);

    // Without an access token returns at once. Fetches the work logs and the profile, encrypts the
    // document and offers it through the save dialog; when that is cancelled or fails, hands it to the
    // share function. A failure is logged ("Export error: ") and raised again.
    QCoro::Task<> exportData(QString password);
    // Reads a file chosen in the open dialog (cancelled: returns), decrypts and parses it, and without
    // an access token returns. Then sends the profile (without "id") and, after it was accepted, all
    // work logs (without "id") in one bulk import. A failure is logged ("Import error: ") and raised
    // again.
    QCoro::Task<> importData(QString password);

    static constexpr const char* saveTitle = "Save your Tarven Export:";
    static constexpr const char* openTitle = "Open your Tarven Export:";
    static constexpr const char* shareSubject = "Tarven Hours Backup";
    static constexpr const char* shareText = "Encrypted Data Backup";
    static constexpr const char* shareMimeType = "application/octet-stream";
    // Every file type; "*.*" would hide names without a dot on this system.
    static constexpr const char* allFilesFilter = "All Files (*)";

private:
    // The coroutines copy these before their first wait, so an instance may go away while they run.
    ApiClient* m_api;
    std::shared_ptr<FileDialogService> m_files;
    std::shared_ptr<ShareService> m_share;
};

// The application's entry points, forwarding to one BackupImplementation over the application's client,
// its file dialogs and its share function.
class TarvenBackupService {
public:
    static QCoro::Task<> exportData(QString password);
    static QCoro::Task<> importData(QString password);
    static BackupImplementation& instance();
};
