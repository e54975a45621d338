#pragma once

#include "platform/filedialogservice.h"

#include <QPointer>

class QQmlEngine;
class QQuickWindow;

// File dialogs of Qt Quick Dialogs, shown inside the application's window (their own Material style
// on Linux, the native dialog where the platform has one). A save over an existing file asks first.
class QuickFileDialogService final : public FileDialogService {
public:
    // Shown in `window`, created by `engine`. Without them, the first QML window of the application
    // is used at the time a dialog opens.
    explicit QuickFileDialogService(QQmlEngine* engine = nullptr, QQuickWindow* window = nullptr);

    QCoro::Task<std::optional<QString>> saveFile(QString title, QString suggestedName,
                                                 QStringList nameFilters, QByteArray bytes) override;
    QCoro::Task<std::optional<QByteArray>> openFile(QString title, QStringList nameFilters) override;

private:
    struct Host {
        QQmlEngine* engine = nullptr;
        QQuickWindow* window = nullptr;
    };
    Host host() const;
    // Shows the file dialog; the chosen local path or none when cancelled.
    QCoro::Task<std::optional<QString>> choose(bool save, QString title, QString suggestedName,
                                               QStringList nameFilters, QString folder);
    QCoro::Task<bool> confirmReplace(QString path);

    QPointer<QQmlEngine> m_engine;
    QPointer<QQuickWindow> m_window;
};
