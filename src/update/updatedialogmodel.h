#pragma once

#include "update/updateservice.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

// State of one update dialog: the offered release (set when the dialog is created) and the running
// download. Created by UpdateDialog.qml and gone with it, so a download that ends after the dialog
// closed shows nothing.
class UpdateDialogModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString latestVersion READ latestVersion WRITE setLatestVersion NOTIFY releaseChanged)
    Q_PROPERTY(QString releaseNotes READ releaseNotes WRITE setReleaseNotes NOTIFY releaseChanged)
    Q_PROPERTY(bool isMandatory READ isMandatory WRITE setIsMandatory NOTIFY releaseChanged)
    Q_PROPERTY(QString downloadUrl READ downloadUrl WRITE setDownloadUrl NOTIFY releaseChanged)
    Q_PROPERTY(QString updateUrl READ updateUrl WRITE setUpdateUrl NOTIFY releaseChanged)
    Q_PROPERTY(
        QString downloadSignature READ downloadSignature WRITE setDownloadSignature NOTIFY releaseChanged)
    Q_PROPERTY(bool downloading READ downloading NOTIFY stateChanged)
    Q_PROPERTY(double progress READ progress NOTIFY stateChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY stateChanged)
    // The dialog may be closed with Escape or a click outside: not mandatory and not downloading.
    Q_PROPERTY(bool canClose READ canClose NOTIFY stateChanged)

public:
    explicit UpdateDialogModel(QObject* parent = nullptr);

    QString latestVersion() const { return m_latestVersion; }
    void setLatestVersion(const QString& value);
    QString releaseNotes() const { return m_releaseNotes; }
    void setReleaseNotes(const QString& value);
    bool isMandatory() const { return m_isMandatory; }
    void setIsMandatory(bool value);
    QString downloadUrl() const { return m_downloadUrl; }
    void setDownloadUrl(const QString& value);
    QString updateUrl() const { return m_updateUrl; }
    void setUpdateUrl(const QString& value);
    QString downloadSignature() const { return m_downloadSignature; }
    void setDownloadSignature(const QString& value);

    bool downloading() const { return m_downloading; }
    double progress() const { return m_progress; }
    QString statusText() const { return m_statusText; }
    QString errorText() const { return m_errorText; }
    bool hasError() const { return !m_errorText.isEmpty(); }
    bool canClose() const { return !m_isMandatory && !m_downloading; }

    // A download address is present and not empty.
    bool _canInstallDirectly() const { return !m_downloadUrl.isEmpty(); }
    // "12.3 MB" (one decimal, 1 MB = 1048576 bytes); empty for 0 or less.
    Q_INVOKABLE static QString _sizeLabel(qint64 bytes);

    // "UPDATE NOW" and "TRY AGAIN": opens the release page when there is no download address,
    // otherwise downloads, verifies and installs.
    Q_INVOKABLE void start();
    QCoro::Task<> _start();

    // Services used by the installation and for opening the release page (tests replace them).
    void setPlatform(UpdatePlatform platform) { m_platform = std::move(platform); }
    void setOpenUrl(std::function<bool(const QUrl&)> openUrl) { m_openUrl = std::move(openUrl); }

signals:
    void releaseChanged();
    void stateChanged();

private:
    QString m_latestVersion;
    QString m_releaseNotes;
    bool m_isMandatory = false;
    QString m_downloadUrl;
    QString m_updateUrl;
    QString m_downloadSignature;

    bool m_downloading = false;
    double m_progress = 0;
    QString m_statusText;
    QString m_errorText;

    UpdatePlatform m_platform;
    std::function<bool(const QUrl&)> m_openUrl;
};
