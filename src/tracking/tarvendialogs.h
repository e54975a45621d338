#pragma once

#include "worklogs/worklog.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQuickItem;
class WorkLogsController;

// Dialogs opened over a screen; each completes when its dialog has closed.
namespace TarvenDialogs {

// Opens the "ENTRY" dialog over the window of `context` (the calling screen): a new work log, or
// `editLog` to edit (read, never changed). The dialog belongs to the screen and goes with it.
QCoro::Task<> showManual(QQuickItem* context, std::optional<WorkLog::Json> editLog = std::nullopt);

} // namespace TarvenDialogs

// The tracking dialogs for QML: `TrackingDialogs.showManual(screen)` and
// `TrackingDialogs.editLog(screen, store, row, id)`. Nothing waits for them to close.
class TrackingDialogs : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit TrackingDialogs(QObject* parent = nullptr) : QObject(parent) {}

    // The "ENTRY" dialog for a new work log.
    Q_INVOKABLE void showManual(QQuickItem* context);
    // The "ENTRY" dialog for the store's record at `row`; `logId` confirms the row still holds that
    // record (the list may have been reloaded since it was drawn), else the record is found by id.
    Q_INVOKABLE void editLog(QQuickItem* context, WorkLogsController* store, int row, const QString& logId);
};
