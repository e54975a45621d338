/*
 * Backs the update dialog. QML sets the release through the setters, and each real change emits
 * releaseChanged and stateChanged. start either hands the release page to the browser when
 * _canInstallDirectly says no, or downloads and installs through UpdateService. That path reports
 * progress, status and error text through stateChanged. m_platform and m_openUrl default to the
 * system versions.
 */
#include "update/updatedialogmodel.h"

#include "platform/launch.h"
#include "ui/screenmodel.h"

#include <QPointer>
#include <QUrl>

UpdateDialogModel::UpdateDialogModel(QObject* parent)
    : QObject(parent), m_platform(UpdatePlatform::system()), m_openUrl(&launchUrl) {}

#define TARVEN_SETTER(name, member, type)                                                                    \
    void UpdateDialogModel::name(type value) {                                                               \
        if (member == value)                                                                                 \
            return;                                                                                          \
        member = value;                                                                                      \
        emit releaseChanged();                                                                               \
        emit stateChanged();                                                                                 \
    }
TARVEN_SETTER(setLatestVersion, m_latestVersion, const QString&)
TARVEN_SETTER(setReleaseNotes, m_releaseNotes, const QString&)
TARVEN_SETTER(setIsMandatory, m_isMandatory, bool)
TARVEN_SETTER(setDownloadUrl, m_downloadUrl, const QString&)
TARVEN_SETTER(setUpdateUrl, m_updateUrl, const QString&)
TARVEN_SETTER(setDownloadSignature, m_downloadSignature, const QString&)
#undef TARVEN_SETTER

QString UpdateDialogModel::_sizeLabel(qint64 bytes) {
    if (bytes <= 0)
        return {};
    // Mebibytes with one decimal: 1572864 bytes give "1.5 MB". Zero or negative sizes give empty
    // text.
    return QString::number(double(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

void UpdateDialogModel::start() {
    _start();
}

QCoro::Task<> UpdateDialogModel::_start() {
    // A second press while a download runs is ignored.
    if (m_downloading)
        co_return;
    if (!_canInstallDirectly()) {
        // The release page goes to the browser; only web addresses are handed over.
        const QUrl page(m_updateUrl, QUrl::StrictMode);
        if (page.isValid())
            m_openUrl(page);
        co_return;
    }

    m_downloading = true;
    m_errorText.clear();
    m_progress = 0;
    m_statusText = QStringLiteral("Starting download…");
    emit stateChanged();

    // The model may be destroyed while the download is awaited, for example when the dialog
    // closes, so the callback and the code after the await check this pointer first.
    QPointer<UpdateDialogModel> self(this);
    const auto onProgress = [self](double fraction, qint64 received, qint64 total) {
        if (!self)
            return;
        self->m_progress = fraction;
        self->m_statusText = QStringLiteral("Downloading… ") + _sizeLabel(received);
        // With an unknown total (below 1), only the received size is shown.
        if (total >= 1)
            self->m_statusText += QStringLiteral(" of ") + _sizeLabel(total);
        emit self->stateChanged();
    };
    const std::optional<QString> signature =
        m_downloadSignature.isEmpty() ? std::nullopt : std::optional<QString>(m_downloadSignature);

    std::exception_ptr failure;
    try {
        co_await UpdateService::downloadAndInstall(m_downloadUrl, signature, onProgress, m_platform);
    } catch (...) {
        failure = std::current_exception();
    }
    // The dialog is gone, so there is nothing left to update.
    if (!self)
        co_return;
    if (failure) {
        // Cleared so the button can start another attempt; the error text comes from
        // failureMessage.
        m_downloading = false;
        m_errorText = failureMessage(failure);
        emit stateChanged();
        co_return;
    }
    // The application normally ends inside the installation; should it still run, say what happens.
    m_statusText = QStringLiteral("Opening the installer…");
    emit stateChanged();
}
