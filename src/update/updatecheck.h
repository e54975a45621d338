#pragma once

#include "api/apiclient.h"
#include "update/updatedescriptor.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class WorkLogsController;

// The main window's release check: asks the service for the latest release once the window has been
// drawn and offers a newer one in the update dialog. Used from QML as the singleton `UpdateCheck`.
class UpdateCheck : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit UpdateCheck(QObject* parent = nullptr);

    // Starts the check for the main window `window`, with the client of the session's store; not
    // awaited, never fails (a failure is one diagnostic line).
    Q_INVOKABLE void checkUpdate(QQuickItem* window, WorkLogsController* store);

    // The check itself: reads the descriptor, compares `installedVersion` with it, and opens the
    // dialog over `window` when a newer release exists and the window is still shown. Gives the
    // dialog it opened, or null.
    static QCoro::Task<QObject*> checkUpdate(ApiClient& api, QPointer<QQuickItem> window,
                                             QString installedVersion);

    // Opens the modal update dialog over `window` for the release; it is deleted when it closes.
    static QObject* openDialog(QQuickItem* window, const UpdateDescriptor& release);
};
