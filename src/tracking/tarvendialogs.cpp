/*
 * Opens the "ENTRY" dialog and hands its model the record to edit. The coroutine ends only when
 * the dialog object is destroyed. editLog finds the record first by the row it was drawn at and
 * then by id, so a reloaded list still opens the right log.
 */
#include "tracking/tarvendialogs.h"

#include "tracking/dialoglogging.h"
#include "tracking/manualentrymodel.h"
#include "worklogs/worklogscontroller.h"

#include <QCoroSignal>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace TarvenDialogs {

QCoro::Task<> showManual(QQuickItem* context, std::optional<WorkLog::Json> editLog) {
    // A null context has no engine; it is checked before qmlEngine is asked.
    QQmlEngine* engine = context ? qmlEngine(context) : nullptr;
    if (!engine || !context->window()) {
        qCWarning(lcDialogs) << "Manual entry: no screen to open the dialog on";
        co_return;
    }
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/qt/qml/TarvenHours/ManualEntryDialog.qml")));
    QObject* dialog = component.beginCreate(qmlContext(context));
    if (!dialog) {
        qCWarning(lcDialogs).noquote()
            << "Manual entry: cannot create the dialog:" << component.errorString();
        co_return;
    }
    // The dialog belongs to the screen: it goes when the screen goes, and is deleted once closed.
    // Parented before completion, so that it finds the screen's window (and its overlay).
    dialog->setParent(context);
    component.completeCreate();
    // Kept out of the JavaScript collector's reach; the parent and deleteLater decide its
    // lifetime.
    QQmlEngine::setObjectOwnership(dialog, QQmlEngine::CppOwnership);
    // A string-based connect, because `closed` is a signal declared in QML and not known to C++ at
    // compile time.
    QObject::connect(dialog, SIGNAL(closed()), dialog, SLOT(deleteLater()));
    // Without an `entry` model the dialog still opens, just without begin being called.
    if (auto* model = dialog->property("entry").value<ManualEntryModel*>())
        model->begin(editLog);
    // Guards against awaiting `destroyed` on a dialog that is already gone by the time open
    // returns.
    QPointer<QObject> watched(dialog);
    QMetaObject::invokeMethod(dialog, "open");
    if (watched)
        co_await qCoro(dialog, &QObject::destroyed);
}

} // namespace TarvenDialogs

void TrackingDialogs::showManual(QQuickItem* context) {
    // The task is started and not awaited.
    TarvenDialogs::showManual(context);
}

void TrackingDialogs::editLog(QQuickItem* context, WorkLogsController* store, int row, const QString& logId) {
    if (!store)
        return;
    const auto& logs = store->logs();
    const WorkLog::Json* found = nullptr;
    // Fast path: the row is used only if it still holds that id. After a reload it may hold
    // another log, and the search below runs instead.
    if (row >= 0 && static_cast<std::size_t>(row) < logs.size() &&
        WorkLog::idText(logs[static_cast<std::size_t>(row)]) == logId)
        found = &logs[static_cast<std::size_t>(row)];
    for (std::size_t i = 0; !found && i < logs.size(); ++i)
        if (WorkLog::idText(logs[i]) == logId)
            found = &logs[i];
    if (!found) {
        qCWarning(lcDialogs).noquote() << QStringLiteral("Edit: the work log is no longer in the list");
        return;
    }
    // The record is copied into the coroutine's by-value parameter, so later reloads of the store
    // do not touch the dialog's copy.
    TarvenDialogs::showManual(context, *found);
}
