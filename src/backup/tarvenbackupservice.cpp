/*
 * Carries out backup export and import through the server client, file dialogs and share service
 * held by a BackupImplementation, and offers one process-wide instance built on the application's
 * defaults. Export fetches the records and the profile, builds and encrypts the document, and
 * falls back to sharing when no file was saved. Import opens, decrypts and parses a file, then
 * uploads the profile before the work logs. Both log any failure and rethrow it to the caller.
 */
#include "backup/tarvenbackupservice.h"

#include "backup/tarvenbackup.h"
#include "platform/filedialogquick.h"
#include "ui/screenmodel.h"
#include "worklogs/worklog.h"

#include <QDateTime>

#include <chrono>

Q_LOGGING_CATEGORY(lcBackup, "tarven.backup")

BackupImplementation::BackupImplementation(ApiClient& api, std::shared_ptr<FileDialogService> files,
                                           std::shared_ptr<ShareService> share)
    : m_api(&api), m_files(std::move(files)), m_share(std::move(share)) {}

QCoro::Task<> BackupImplementation::exportData(QString password) {
    ApiClient* api = m_api;
    std::shared_ptr<FileDialogService> files = m_files;
    std::shared_ptr<ShareService> share = m_share;
    // Checked before any request, so a signed-out export ends quietly without opening a file
    // dialog.
    if (!api->hasAccessToken())
        co_return;
    try {
        const std::vector<Json> logs = co_await api->getWorkLogs();
        const std::optional<Json> profile = co_await api->getProfile();
        // The name uses local time, while exported_at inside the document comes from the system
        // clock through WorkLog::writeDateTime.
        const QString name = TarvenBackup::fileName(profile, QDateTime::currentDateTime());
        const QString exportedAt = WorkLog::writeDateTime(std::chrono::system_clock::now());
        const QByteArray bytes =
            TarvenBackup::encrypt(TarvenBackup::buildDocument(logs, profile, exportedAt), password);

        std::optional<QString> saved;
        try {
            const QStringList filters(QString::fromLatin1(allFilesFilter));
            saved = co_await files->saveFile(QString::fromLatin1(saveTitle), name, filters, bytes);
        } catch (...) {
            // Whatever kept the file from being saved, the share function is the way out.
            logFailure(lcBackup(), QStringLiteral("Save dialog error: "), std::current_exception());
        }
        // No saved path, whether from a cancelled dialog or a caught exception, leads to sharing
        // the same bytes.
        if (!saved) {
            SharedFile file{bytes, QString::fromLatin1(shareMimeType), QString::fromLatin1(shareSubject),
                            QString::fromLatin1(shareText)};
            co_await share->share(std::move(file));
        }
    } catch (...) {
        logFailure(lcBackup(), QStringLiteral("Export error: "), std::current_exception());
        // Rethrown so that the caller can show the failure.
        throw;
    }
}

QCoro::Task<> BackupImplementation::importData(QString password) {
    ApiClient* api = m_api;
    std::shared_ptr<FileDialogService> files = m_files;
    try {
        const QStringList filters(QString::fromLatin1(allFilesFilter));
        const std::optional<QByteArray> content =
            co_await files->openFile(QString::fromLatin1(openTitle), filters);
        // A cancelled open dialog ends the import without an error.
        if (!content)
            co_return;
        // Decryption comes before the token check, so a wrong password is reported even when
        // signed out.
        Json document = TarvenBackup::parseDocument(TarvenBackup::decrypt(*content, password));
        if (!api->hasAccessToken())
            co_return;

        // A missing or null profile is skipped; any other non-object value fails the import before
        // any request is sent.
        if (auto profile = document.find("profile"); profile != document.end() && !profile->is_null()) {
            if (!profile->is_object())
                throw BackupFormatError(QStringLiteral("The backup's profile is not an object"));
            Json fields = std::move(*profile);
            fields.erase("id");
            co_await api->updateProfile(std::move(fields));
        }
        if (auto logs = document.find("work_logs"); logs != document.end() && !logs->is_null()) {
            if (!logs->is_array())
                throw BackupFormatError(QStringLiteral("The backup's work logs are not a list"));
            // Every record is checked and stripped of its id before the single bulk request, so
            // one bad record stops the whole list; the profile may already have been updated by
            // then.
            for (Json& log : *logs) {
                if (!log.is_object())
                    throw BackupFormatError(QStringLiteral("The backup's work logs are not all objects"));
                log.erase("id");
            }
            co_await api->bulkImportWorkLogs(std::move(*logs));
        }
    } catch (...) {
        logFailure(lcBackup(), QStringLiteral("Import error: "), std::current_exception());
        throw;
    }
}

BackupImplementation& TarvenBackupService::instance() {
    // A function-local static, built on the first call and shared by every later one.
    static BackupImplementation implementation(
        ApiClient::instance(), std::make_shared<QuickFileDialogService>(), ShareService::createDefault());
    return implementation;
}

QCoro::Task<> TarvenBackupService::exportData(QString password) {
    return instance().exportData(std::move(password));
}

QCoro::Task<> TarvenBackupService::importData(QString password) {
    return instance().importData(std::move(password));
}
