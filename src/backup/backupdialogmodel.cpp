/*
 * Runs the backup dialog: it holds the export or import mode that picks the title and button
 * texts, and it checks the password length. On submit it builds a BackupImplementation from the
 * session's client and the given or platform file-dialog and share services, then starts a
 * coroutine it does not wait for. The coroutine holds the implementation by shared pointer and the
 * model and refresh signal by QPointer, so it finishes after the dialog is destroyed and only its
 * message and finished() are skipped.
 */
#include "backup/backupdialogmodel.h"

#include "backup/tarvenbackupservice.h"
#include "platform/filedialogquick.h"
#include "worklogs/tarvenrefresh.h"
#include "worklogs/worklogscontroller.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

BackupDialogModel::BackupDialogModel(QObject* parent) : ScreenModel(parent) {}

BackupDialogModel::~BackupDialogModel() = default;

void BackupDialogModel::setExportMode(bool exportMode) {
    if (m_exportMode == exportMode)
        return;
    m_exportMode = exportMode;
    emit exportModeChanged();
}

QString BackupDialogModel::title() const {
    return m_exportMode ? QStringLiteral("EXPORT ENCRYPTED DATA") : QStringLiteral("IMPORT ENCRYPTED DATA");
}

QString BackupDialogModel::actionText() const {
    return m_exportMode ? QStringLiteral("EXPORT") : QStringLiteral("IMPORT");
}

void BackupDialogModel::setWorkLogs(WorkLogsController* workLogs) {
    if (m_workLogs == workLogs)
        return;
    m_workLogs = workLogs;
    emit workLogsChanged();
}

bool BackupDialogModel::acceptsPassword(const QString& password) {
    return password.size() >= minimumPasswordLength;
}

void BackupDialogModel::setPlatform(std::shared_ptr<FileDialogService> files,
                                    std::shared_ptr<ShareService> share) {
    m_files = std::move(files);
    m_share = std::move(share);
}

std::shared_ptr<BackupImplementation> BackupDialogModel::implementation() {
    // With no session store and no injected services, the process-wide service is reused; the
    // no-op deleter keeps the shared pointer from deleting that static object.
    if (!m_workLogs && !m_files && !m_share)
        return std::shared_ptr<BackupImplementation>(&TarvenBackupService::instance(),
                                                     [](BackupImplementation*) {});
    ApiClient& api = m_workLogs ? m_workLogs->api() : ApiClient::instance();
    std::shared_ptr<FileDialogService> files = m_files;
    if (!files) {
        // Shown in the window of this dialog (a popup is no item: its visual parent leads there).
        QQuickWindow* window = nullptr;
        // Walks up the QObject parents until one yields a window: a QQuickItem directly, or any
        // other object through its "parent" property when that holds an item.
        for (QObject* object = parent(); object && !window; object = object->parent()) {
            if (auto* item = qobject_cast<QQuickItem*>(object))
                window = item->window();
            else if (auto* visualParent = object->property("parent").value<QQuickItem*>())
                window = visualParent->window();
        }
        // When no window was found, the file dialog service is built with no engine and no window.
        files = window ? std::make_shared<QuickFileDialogService>(qmlEngine(this), window)
                       : std::make_shared<QuickFileDialogService>();
    }
    std::shared_ptr<ShareService> share = m_share ? m_share : ShareService::createDefault();
    return std::make_shared<BackupImplementation>(api, std::move(files), std::move(share));
}

bool BackupDialogModel::submit(const QString& password) {
    if (!acceptsPassword(password))
        return false;
    // accepted() is emitted before the operation starts, so the dialog closes before any file
    // dialog opens.
    emit accepted();
    QPointer<TarvenRefresh> refresh = m_workLogs ? m_workLogs->refreshSignal() : nullptr;
    // The returned task is discarded and runs on its own; the model goes in as a QPointer so the
    // coroutine can tell later whether it still exists.
    run(implementation(), m_exportMode, password, this, refresh);
    return true;
}

QCoro::Task<> BackupDialogModel::run(std::shared_ptr<BackupImplementation> implementation, bool exportMode,
                                     QString password, QPointer<BackupDialogModel> model,
                                     QPointer<TarvenRefresh> refresh) {
    std::exception_ptr failure;
    try {
        if (exportMode)
            co_await implementation->exportData(std::move(password));
        else
            co_await implementation->importData(std::move(password));
    } catch (...) {
        failure = std::current_exception();
    }
    // The refresh fires only after a successful import, whether or not the model still exists.
    if (!failure && !exportMode && refresh)
        refresh->fire();
    if (!model)
        co_return;
    if (failure)
        model->_showFailure(QStringLiteral("Action failed: "), failure);
    else
        model->_show(exportMode ? QStringLiteral("Backup shared!") : QStringLiteral("Data imported!"),
                     MessageBar::Kind::Success);
    emit model->finished(!failure);
}
