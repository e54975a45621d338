#pragma once

#include "ui/screenmodel.h"
#include "worklogs/worklogscontroller.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

class BackupImplementation;
class FileDialogService;
class ShareService;
class TarvenRefresh;

// View model of the backup dialog: checks the password's length and runs the export or the import.
// The operation outlives the dialog: it finishes and (after an import) fires the refresh signal even
// when the screen that opened it is gone; only its message is then dropped.
class BackupDialogModel : public ScreenModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool exportMode READ exportMode WRITE setExportMode NOTIFY exportModeChanged)
    Q_PROPERTY(QString title READ title NOTIFY exportModeChanged)
    Q_PROPERTY(QString actionText READ actionText NOTIFY exportModeChanged)
    // The signed-in session's store: its client does the requests and its refresh signal is fired after
    // an import. Without one, the application's client and refresh signal are used.
    Q_PROPERTY(WorkLogsController* workLogs READ workLogs WRITE setWorkLogs NOTIFY workLogsChanged)

public:
    static constexpr int minimumPasswordLength = 8;

    explicit BackupDialogModel(QObject* parent = nullptr);
    ~BackupDialogModel() override;

    bool exportMode() const { return m_exportMode; }
    void setExportMode(bool exportMode);
    QString title() const;
    QString actionText() const;
    WorkLogsController* workLogs() const { return m_workLogs; }
    void setWorkLogs(WorkLogsController* workLogs);

    // True for a password that may be used: 8 or more UTF-16 code units, blanks counted.
    Q_INVOKABLE static bool acceptsPassword(const QString& password);
    // The action button: does nothing and gives false for a password that is too short. Otherwise
    // emits accepted() (the dialog closes) and then starts the export or import with the password as
    // typed.
    Q_INVOKABLE bool submit(const QString& password);

    // The file dialogs and share function to use instead of the platform's (tests).
    void setPlatform(std::shared_ptr<FileDialogService> files, std::shared_ptr<ShareService> share);

signals:
    void exportModeChanged();
    void workLogsChanged();
    void accepted();
    // The operation ended (after its message, if any): for tests and screens that wait for it.
    void finished(bool ok);

private:
    std::shared_ptr<BackupImplementation> implementation();
    static QCoro::Task<> run(std::shared_ptr<BackupImplementation> implementation, bool exportMode,
                             QString password, QPointer<BackupDialogModel> model,
                             QPointer<TarvenRefresh> refresh);

    bool m_exportMode = true;
    QPointer<WorkLogsController> m_workLogs;
    std::shared_ptr<FileDialogService> m_files;
    std::shared_ptr<ShareService> m_share;
};
