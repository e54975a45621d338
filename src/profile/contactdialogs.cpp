/*
 * Builds the contact dialog from its QML component inside the window that shows the given context.
 * It then hands the dialog's model the client and the user record, and opens it.
 */
#include "profile/contactdialogs.h"

#include "profile/contactdialogmodel.h"

#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

Q_LOGGING_CATEGORY(lcContactDialog, "tarven.profile.contact")

namespace TarvenDialogs {

QObject* showContact(QObject* context, ApiClient& api, std::optional<Json> user) {
    QQmlEngine* engine = context ? qmlEngine(context) : nullptr;
    // A window context is used directly; an item context is replaced by the window it is shown in.
    QQuickWindow* window = qobject_cast<QQuickWindow*>(context);
    if (auto* item = qobject_cast<QQuickItem*>(context))
        window = item->window();
    if (!engine || !window)
        return nullptr;

    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/qt/qml/TarvenHours/ContactDialog.qml")));
    QObject* dialog = component.createWithInitialProperties(
        {{QStringLiteral("parent"), QVariant::fromValue(window->contentItem())}}, engine->rootContext());
    if (!dialog) {
        for (const QQmlError& error : component.errors())
            qCWarning(lcContactDialog).noquote() << error.toString();
        return nullptr;
    }
    dialog->setParent(window->contentItem());
    // C++ ownership keeps the QML garbage collector from deleting the dialog; it is deleted only
    // through deleteLater when it closes.
    QJSEngine::setObjectOwnership(dialog, QJSEngine::CppOwnership);
    if (auto* model = dialog->property("model").value<ContactDialogModel*>())
        model->setup(&api, std::move(user));
    QObject::connect(dialog, SIGNAL(closed()), dialog, SLOT(deleteLater()));
    QMetaObject::invokeMethod(dialog, "open");
    return dialog;
}

} // namespace TarvenDialogs
