/*
 * The release check. The QML entry point starts a coroutine and drops its task. The coroutine
 * fetches the descriptor, compares versions, confirms the window is still shown and opens the
 * dialog. Any exception in those steps is caught and logged, including FormatError from parsing
 * and openDialog's runtime errors. No failure reaches QML.
 */
#include "update/updatecheck.h"

#include "platform/appversion.h"
#include "ui/screenmodel.h"
#include "update/updatelogging.h"
#include "worklogs/worklogscontroller.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QVariantMap>

UpdateCheck::UpdateCheck(QObject* parent) : QObject(parent) {}

void UpdateCheck::checkUpdate(QQuickItem* window, WorkLogsController* store) {
    if (!window || !store)
        return;
    // The window goes in as a QPointer, so its deletion during the request is seen after the
    // await.
    checkUpdate(store->api(), QPointer<QQuickItem>(window), installedVersionText(appVersion()));
}

QCoro::Task<QObject*> UpdateCheck::checkUpdate(ApiClient& api, QPointer<QQuickItem> window,
                                               QString installedVersion) {
    try {
        const std::optional<Json> answer = co_await api.getLatestUpdate();
        // An empty answer means no dialog and no log line.
        if (!answer)
            co_return nullptr;
        const UpdateDescriptor release = UpdateDescriptor::fromJson(*answer);
        if (!_isUpdateAvailable(installedVersion, release.latestVersion))
            co_return nullptr;
        // Checked after the await: the window may have been deleted or hidden while the request
        // ran.
        if (!window || !window->isVisible())
            co_return nullptr;
        co_return openDialog(window, release);
    } catch (...) {
        logFailure(lcUpdate(), QStringLiteral("Update check failed: "), std::current_exception());
    }
    co_return nullptr;
}

QObject* UpdateCheck::openDialog(QQuickItem* window, const UpdateDescriptor& release) {
    QQmlEngine* engine = qmlEngine(window);
    // Thrown errors end in the caller's catch and become one log line.
    if (!engine)
        throw std::runtime_error("the main window has no QML engine");
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/qt/qml/TarvenHours/UpdateDialog.qml")));
    // Given at creation so QML bindings see them at once; missing optional texts become empty
    // strings.
    const QVariantMap properties{
        {QStringLiteral("parent"), QVariant::fromValue(window)},
        {QStringLiteral("latestVersion"), release.latestVersion},
        {QStringLiteral("releaseNotes"), release.releaseNotes.value_or(QString())},
        {QStringLiteral("isMandatory"), release.isMandatory},
        {QStringLiteral("downloadUrl"), release.downloadUrl.value_or(QString())},
        {QStringLiteral("updateUrl"), release.updateUrl},
        {QStringLiteral("downloadSignature"), release.downloadSignature.value_or(QString())},
    };
    QObject* dialog = component.createWithInitialProperties(properties, qmlContext(window));
    if (!dialog)
        throw std::runtime_error(component.errorString().toStdString());
    // Owned by the main window: it goes when the window goes (sign-out), and when it closes.
    dialog->setParent(window);
    // Shielded from the JavaScript collector; the parent and deleteLater decide its lifetime.
    QJSEngine::setObjectOwnership(dialog, QJSEngine::CppOwnership);
    // String-based, because `closed` is a QML signal unknown to C++ at compile time.
    QObject::connect(dialog, SIGNAL(closed()), dialog, SLOT(deleteLater()));
    QMetaObject::invokeMethod(dialog, "open");
    return dialog;
}
