#include "platform/printdialog.h"

#include "platform/printpreview.h"

#include <QCoroSignal>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include <memory>

QCoro::Task<> PrintDialog::showPrintDialog(QString documentName, Producer producer) {
    QQuickItem* host = m_host;
    QQmlEngine* engine = host ? qmlEngine(host) : nullptr;
    if (!engine || !host->window())
        throw PrintError("The print dialog has no window.");

    // The model belongs to this operation; the dialog only shows it. When the dialog goes away with
    // its window, the operation ends as if it had been cancelled.
    auto model = std::make_unique<PrintPreviewModel>(documentName, std::move(producer));
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/qt/qml/TarvenHours/PrintPreviewDialog.qml")));
    QObject* dialog = component.createWithInitialProperties(
        {{QStringLiteral("model"), QVariant::fromValue(model.get())},
         {QStringLiteral("parent"), QVariant::fromValue(host->window()->contentItem())}},
        qmlContext(host));
    if (!dialog)
        throw PrintError(component.errorString().toStdString());
    QPointer<QObject> guard(dialog);
    dialog->setParent(host->window()->contentItem());
    QObject::connect(dialog, &QObject::destroyed, model.get(), &PrintPreviewModel::cancel);
    QMetaObject::invokeMethod(dialog, "open");

    // The dialog is deleted later (this may run inside one of its own handlers); its bindings read
    // the model until then, so the model goes with it.
    auto dispose = [&guard, &model] {
        if (guard) {
            model.release()->setParent(guard);
            QMetaObject::invokeMethod(guard, "close");
            guard->deleteLater();
        }
    };
    try {
        co_await model->load();
    } catch (...) {
        dispose();
        throw;
    }
    if (!model->isFinished())
        co_await qCoro(model.get(), &PrintPreviewModel::finished);
    dispose();
}
