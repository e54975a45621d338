#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

// A failure of the update download or installation whose text is shown to the user as it is.
class UpdateError : public std::runtime_error {
public:
    explicit UpdateError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

// Receives (fraction received, 0 while the total is unknown; bytes received; total announced, 0 when
// unknown) after every piece of the download written to disk.
using UpdateProgress = std::function<void(double fraction, qint64 received, qint64 total)>;

// The operating-system services the installation uses. The system's by default; tests replace the
// executable, the process id, the detached start and the exit so that they never end the test
// runner.
struct UpdatePlatform {
    enum class Installer { PowerShell, Shell };

    Installer installer = Installer::Shell;
    std::function<QString()> temporaryDirectory;
    std::function<QString()> executablePath;
    std::function<qint64()> processId;
    // Starts a detached process; raises when it cannot be started.
    std::function<void(const QString& program, const QStringList& arguments)> startDetached;
    // Ends the application with the code; never returns in the real application.
    std::function<void(int code)> exit;
    std::chrono::milliseconds exitDelay{300};
    // Keys the archive must be signed with; empty: nothing can be installed.
    QList<QByteArray> publicKeys;

    // The running system's services: the PowerShell installer on Windows, the shell installer
    // elsewhere; the build's public keys.
    static UpdatePlatform system();
};

// Downloads a release archive, checks that it was signed by the publisher, and installs it with a
// detached installer script that runs after the application has ended. Holds no state.
class UpdateService {
public:
    static constexpr const char* notDownloadedText = "The update file could not be downloaded (error %1).";
    static constexpr const char* interruptedText =
        "The download was interrupted. Please check your connection and try again.";
    static constexpr const char* unreachableText =
        "Could not reach the update server. Please check your connection.";
    static constexpr const char* notVerifiedText =
        "The update file could not be verified and was not installed.";
    static constexpr const char* noUnzipText =
        "The update could not be installed: the program \"unzip\" is missing.";

    // Downloads `address` into the temporary directory, verifies `signature` (base64 Ed25519 over the
    // archive's SHA-256 digest) against the platform's keys, deleting the archive when it fails, and
    // starts the installer, which ends the application. Raises on failure; the application then keeps
    // running.
    static QCoro::Task<> downloadAndInstall(QString address, std::optional<QString> signature,
                                            UpdateProgress progress,
                                            UpdatePlatform platform = UpdatePlatform::system());

    // The last non-empty piece of the address's path, or "update.zip".
    static QString _fileNameFor(const QString& address);
    // The archive's full path: in the temporary directory on Windows (which is per user there); in a
    // private 0700 folder of this user inside it elsewhere, where the temporary directory is shared.
    static QCoro::Task<QString> _destinationFile(QString fileName, UpdatePlatform platform);
    // Streams the address into `destination` with its own HTTP client and gives the SHA-256 digest of
    // what was written.
    static QCoro::Task<QByteArray> _download(QString address, QString destination, UpdateProgress progress);
    // Writes the PowerShell installer next to the archive, starts it hidden and detached, waits the
    // exit delay and ends the application with code 0.
    static QCoro::Task<> _installWindows(QString archive, UpdatePlatform platform);
    // The same with the POSIX shell installer, started with /bin/sh.
    static QCoro::Task<> _installLinux(QString archive, UpdatePlatform platform);
};
