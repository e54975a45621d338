/*
 * Shows Qt Quick file dialogs and replace confirmations built from inline QML, and awaits them
 * from coroutines. create() builds each dialog in the window that host() picks and gives it a
 * DialogRelay child; the coroutine awaits that relay's finished signal. Once the outcome and any
 * selected file have been read, the dialog is deleted later. saveFile loops over choose() and
 * confirmReplace() until the user picks a free path or agrees to replace, then writes through
 * writePrivateFile. openFile runs choose() once and reads the whole file.
 */
#include "platform/filedialogquick.h"

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QUrl>

namespace {

// Turns the dialog's outcome into one typed signal that a coroutine can await.
class DialogRelay : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    // The single outcome that choose() and confirmReplace() await: true for accept or Yes.
    void finished(bool accepted);
public slots:
    void finish(bool accepted) {
        // Only the first report is forwarded, so an awaiting coroutine resumes once even if the
        // QML side signals more than once.
        if (m_done)
            return;
        m_done = true;
        emit finished(accepted);
    }

private:
    bool m_done = false;
};

// The QML object declares its own finished signal, so accept and reject both reach C++ through the
// one connection made in create().
const char* const fileDialogSource = R"(
import QtQuick
import QtQuick.Dialogs
FileDialog {
    signal finished(bool accepted)
    onAccepted: finished(true)
    onRejected: finished(false)
}
)";

// Yes gives true; No, or closing the dialog, gives false.
const char* const replaceDialogSource = R"(
import QtQuick
import QtQuick.Dialogs
MessageDialog {
    signal finished(bool accepted)
    title: "Confirm Save As"
    buttons: MessageDialog.Yes | MessageDialog.No
    onButtonClicked: function(button, role) { finished(button === MessageDialog.Yes) }
    onRejected: finished(false)
}
)";

struct Created {
    QObject* dialog = nullptr;
    DialogRelay* relay = nullptr;
};

Created create(QQmlEngine* engine, QQuickWindow* window, const char* source) {
    QQmlComponent component(engine);
    // The URL only gives the component a base location; the QML itself comes from `source`.
    component.setData(QByteArray(source), QUrl(QStringLiteral("qrc:/tarven/filedialog.qml")));
    QObject* dialog = component.create();
    if (!dialog)
        throw FileDialogError("the file dialog cannot be shown: " + component.errorString().toStdString());
    // Kept under C++ ownership so the QML garbage collector cannot delete the dialog while a
    // coroutine still awaits it. The window, as parent, deletes it together with itself.
    QQmlEngine::setObjectOwnership(dialog, QQmlEngine::CppOwnership);
    dialog->setParent(window);
    dialog->setProperty("parentWindow", QVariant::fromValue(window));
    auto* relay = new DialogRelay(dialog);
    // A string-based connection, because finished(bool) exists only in the QML object's
    // meta-object and in no C++ header.
    QObject::connect(dialog, SIGNAL(finished(bool)), relay, SLOT(finish(bool)));
    return {dialog, relay};
}

// Documents when it exists as a folder, otherwise the home folder.
QString startFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

} // namespace

QuickFileDialogService::QuickFileDialogService(QQmlEngine* engine, QQuickWindow* window)
    : m_engine(engine), m_window(window) {}

// Uses the engine and window given at construction while both are alive; the QPointer members
// become null once they are destroyed. Otherwise uses the first visible top-level QQuickWindow
// that has a QML engine.
QuickFileDialogService::Host QuickFileDialogService::host() const {
    if (m_engine && m_window)
        return {m_engine, m_window};
    const auto windows = QGuiApplication::topLevelWindows();
    for (QWindow* candidate : windows)
        if (auto* window = qobject_cast<QQuickWindow*>(candidate))
            if (QQmlEngine* engine = qmlEngine(window); engine && window->isVisible())
                return {engine, window};
    throw FileDialogError("no window to show the file dialog in");
}

QCoro::Task<std::optional<QString>> QuickFileDialogService::choose(bool save, QString title,
                                                                   QString suggestedName,
                                                                   QStringList nameFilters, QString folder) {
    // host() and create() raise FileDialogError before anything is shown, and the error leaves the
    // returned task.
    const Host where = host();
    Created created = create(where.engine, where.window, fileDialogSource);
    QObject* dialog = created.dialog;
    dialog->setProperty("title", title);
    dialog->setProperty("fileMode", save ? 2 : 0); // FileDialog.SaveFile : FileDialog.OpenFile
    dialog->setProperty("nameFilters", nameFilters);
    dialog->setProperty("currentFolder", QUrl::fromLocalFile(folder));
    // Presetting folder/name fills in the name field. For example, folder "/home/u/Documents" and
    // name "b.json" give /home/u/Documents/b.json.
    if (!suggestedName.isEmpty())
        dialog->setProperty("selectedFile", QUrl::fromLocalFile(folder + QLatin1Char('/') + suggestedName));
    QMetaObject::invokeMethod(dialog, "open");
    const bool accepted = co_await qCoro(created.relay, &DialogRelay::finished);
    // Read before deleteLater, while the dialog is still alive. A URL that is not a local file
    // gives none, like a cancel.
    const QUrl chosen = dialog->property("selectedFile").toUrl();
    dialog->deleteLater();
    if (!accepted || !chosen.isLocalFile())
        co_return std::nullopt;
    co_return chosen.toLocalFile();
}

QCoro::Task<bool> QuickFileDialogService::confirmReplace(QString path) {
    const Host where = host();
    Created created = create(where.engine, where.window, replaceDialogSource);
    // Only the file name is shown, not the folder.
    created.dialog->setProperty(
        "text",
        QStringLiteral("%1 already exists. Do you want to replace it?").arg(QFileInfo(path).fileName()));
    QMetaObject::invokeMethod(created.dialog, "open");
    const bool replace = co_await qCoro(created.relay, &DialogRelay::finished);
    created.dialog->deleteLater();
    co_return replace;
}

QCoro::Task<std::optional<QString>> QuickFileDialogService::saveFile(QString title, QString suggestedName,
                                                                     QStringList nameFilters,
                                                                     QByteArray bytes) {
    // A name that this system cannot use for a file cannot be offered.
    if (suggestedName.contains(QLatin1Char('/')) || suggestedName.contains(QChar(0)))
        throw FileDialogError("the suggested file name is not valid here");
    // Each round of the loop reopens the dialog until the user cancels, picks a free path or
    // confirms a replacement.
    QString folder = startFolder();
    while (true) {
        // Example: the user picks /home/u/Documents/a.json, which exists, and answers No. The next
        // round opens in /home/u/Documents with a.json preset.
        std::optional<QString> path = co_await choose(true, title, suggestedName, nameFilters, folder);
        if (!path)
            co_return std::nullopt;
        // A new path is written without a question, an existing one only after Yes.
        // writePrivateFile raises FileDialogError on failure, and that error leaves this task.
        if (!QFileInfo::exists(*path) || co_await confirmReplace(*path)) {
            writePrivateFile(*path, bytes);
            co_return path;
        }
        // Not replaced: ask again, in the folder the user was in.
        folder = QFileInfo(*path).absolutePath();
        suggestedName = QFileInfo(*path).fileName();
    }
}

QCoro::Task<std::optional<QByteArray>> QuickFileDialogService::openFile(QString title,
                                                                        QStringList nameFilters) {
    // A file that cannot be opened gives none, the same as a cancel, so callers cannot tell the
    // two apart.
    std::optional<QString> path = co_await choose(false, title, {}, nameFilters, startFolder());
    if (!path)
        co_return std::nullopt;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        co_return std::nullopt;
    co_return file.readAll();
}

#include "filedialogquick.moc"
