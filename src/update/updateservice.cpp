/*
 * Downloads a release archive, checks its Ed25519 signature and hands it to a detached installer
 * script that takes over after the application has ended. downloadAndInstall drives the whole
 * path. _destinationFile picks the archive's path, which outside Windows is inside a private
 * per-user folder. _download streams the reply to disk while hashing it with SHA-256,
 * UpdateSignature::verify checks that digest, and _installWindows or _installLinux writes the
 * script next to the archive, starts it and ends the process. Every operating-system effect goes
 * through the UpdatePlatform passed in, so tests can replace each one. Failures are thrown:
 * UpdateError carries text meant for the user, std::runtime_error carries technical detail.
 */
#include "update/updateservice.h"

#include "platform/launch.h"
#include "platform/process.h"
#include "update/installerscript.h"
#include "update/updatelogging.h"
#include "update/updatesignature.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <coroutine>
#include <memory>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// No progress for this long ends the download (the connection is taken as broken).
constexpr int stalledTransferMs = 30000;
// The largest chunk taken from the reply per read; each chunk is written, hashed and reported to
// the progress callback before the next one is read.
constexpr qint64 pieceSize = 64 * 1024;

// Resumes the awaiting coroutine once the reply has data to read or has finished. The resumption is
// queued, so the coroutine never runs (and never deletes the reply) inside the reply's own signal.
struct DataOrEnd {
    QNetworkReply* reply;

    // Does not suspend when data is already buffered or the reply has ended, because neither
    // signal would be emitted again for a state that already holds.
    bool await_ready() const { return reply->bytesAvailable() > 0 || reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> waiter) {
        // Both connections share this state, so whichever signal comes first resumes the coroutine
        // exactly once and cuts both links; a queued call for the other signal that still arrives
        // finds `fired` set and does nothing.
        struct Shared {
            bool fired = false;
            QMetaObject::Connection data, end;
        };
        auto shared = std::make_shared<Shared>();
        // Captures the shared state by value, so it outlives await_suspend and lives as long as
        // either connection does.
        auto resume = [shared, waiter] {
            if (shared->fired)
                return;
            shared->fired = true;
            QObject::disconnect(shared->data);
            QObject::disconnect(shared->end);
            waiter.resume();
        };
        shared->data =
            QObject::connect(reply, &QNetworkReply::readyRead, reply, resume, Qt::QueuedConnection);
        shared->end = QObject::connect(reply, &QNetworkReply::finished, reply, resume, Qt::QueuedConnection);
    }
    void await_resume() const {}
};

// Failures of reaching the server at all (no network, refused, unknown host, no answer).
bool isSocketFailure(QNetworkReply::NetworkError error) {
    // Lets the caller tell "server unreachable" and "download interrupted" apart from protocol and
    // HTTP failures, which keep Qt's own error text.
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return true;
    default:
        return false;
    }
}

// Turns UpdateService's UTF-8 message constants into the QString that UpdateError takes.
QString text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Uses backslash separators on Windows, for the paths written into the PowerShell script and its
// command line.
QString nativePath(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// Any failure to open, a short write or a failed flush throws std::runtime_error naming the path,
// so the callers never go on to start the installer.
void writeScript(const QString& path, const QByteArray& content, QFileDevice::Permissions permissions) {
    QFile file(path);
    file.remove(); // a fresh file, never one that someone else prepared
    // The permissions argument takes effect when open creates the file, which is why the old file
    // is removed first.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, permissions) ||
        file.write(content) != content.size() || !file.flush())
        throw std::runtime_error(
            QStringLiteral("Cannot write the installer %1: %2").arg(path, file.errorString()).toStdString());
    file.close();
}

// Waits at least `delay` (a precise timer: a coarse one may fire a little early).
QCoro::Task<> waitAtLeast(std::chrono::milliseconds delay) {
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(delay);
    // QCoro's own timer awaiter: awaiting the private timeout signal through qCoro(signal) binds a
    // reference to a null QPrivateSignal (undefined behaviour the sanitizer run reports).
    co_await timer;
}

} // namespace

// Each service is a separate lambda over the platform layer, so a test can replace any one of them
// and keep the others; the public keys are parsed again on every call.
UpdatePlatform UpdatePlatform::system() {
    UpdatePlatform platform;
#ifdef Q_OS_WIN
    platform.installer = Installer::PowerShell;
#else
    platform.installer = Installer::Shell;
#endif
    platform.temporaryDirectory = [] {
        return QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    };
    platform.executablePath = [] { return processExecutablePath(); };
    platform.processId = [] { return ::processId(); };
    platform.startDetached = [](const QString& program, const QStringList& arguments) {
        launchDetached(program, arguments);
    };
    platform.exit = [](int code) { processExit(code); };
    platform.publicKeys = UpdateSignature::buildPublicKeys();
    return platform;
}

QCoro::Task<> UpdateService::downloadAndInstall(QString address, std::optional<QString> signature,
                                                UpdateProgress progress, UpdatePlatform platform) {
    // The file name comes from the address's path; for example, a path ending in /rel/app.zip
    // gives app.zip in the chosen folder.
    const QString archive = co_await _destinationFile(_fileNameFor(address), platform);
    // The digest covers exactly the bytes written to the archive, so the signature check below
    // applies to the very file handed to the installer.
    const QByteArray digest = co_await _download(address, archive, std::move(progress));

    // Nothing unsigned is ever unpacked: without a key in the build, or with a missing or wrong
    // signature, the archive goes and the installation stops here.
    if (platform.publicKeys.isEmpty())
        qCWarning(lcUpdate) << "Update archive rejected: this build has no key to verify updates with";
    else if (!signature || signature->isEmpty())
        qCWarning(lcUpdate) << "Update archive rejected: the release carries no signature";
    // verify also returns false for an empty key list and for a missing signature, which becomes
    // an empty text here. All three rejections therefore end in this one branch; the warnings only
    // tell them apart in the log.
    if (!UpdateSignature::verify(digest, signature.value_or(QString()), platform.publicKeys)) {
        if (!platform.publicKeys.isEmpty() && signature && !signature->isEmpty())
            qCWarning(lcUpdate) << "Update archive rejected: the signature does not match";
        // The rejected archive is deleted before the error is thrown.
        QFile::remove(archive);
        throw UpdateError(text(notVerifiedText));
    }

    // The branch follows the platform's installer kind, not the build's operating system, so tests
    // can exercise either path.
    if (platform.installer == UpdatePlatform::Installer::PowerShell)
        co_await _installWindows(archive, platform);
    else
        co_await _installLinux(archive, platform);
}

// Works on the percent-encoded path, so escapes such as %20 stay encoded in the name. For example,
// the path /a/b/app.zip splits into a, b and app.zip and gives app.zip, while an empty path or a
// path of only slashes gives update.zip.
QString UpdateService::_fileNameFor(const QString& address) {
    const QString path = QUrl(address).path(QUrl::FullyEncoded);
    const QStringList pieces = path.split(u'/', Qt::SkipEmptyParts);
    if (pieces.isEmpty() || pieces.constLast().isEmpty())
        return QStringLiteral("update.zip");
    return pieces.constLast();
}

QCoro::Task<QString> UpdateService::_destinationFile(QString fileName, UpdatePlatform platform) {
    QString directory = platform.temporaryDirectory();
#ifndef Q_OS_WIN
    // The temporary directory is shared by all users here: keep the archive and the installer in a
    // folder only this user can enter, so nobody can swap the archive between its check and its
    // installation.
    const uid_t uid = ::getuid();
    // The folder name carries the user id, so each user gets a separate folder; for example, uid
    // 1000 gives tarven_hours_update-1000.
    directory += QStringLiteral("/tarven_hours_update-%1").arg(uid);
    const QByteArray native = QFile::encodeName(directory);
    // EEXIST is accepted because the folder may remain from an earlier run; the lstat check below
    // then decides whether the existing folder can be used.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error(QStringLiteral("Cannot create %1").arg(directory).toStdString());
    struct stat info {};
    // lstat does not follow symbolic links, so a link placed under this name fails S_ISDIR. The
    // folder must also belong to this user and grant no group or other permission bits (mode & 077
    // must be 0).
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != uid ||
        (info.st_mode & 077) != 0)
        throw std::runtime_error(
            QStringLiteral("The folder %1 is not private to this user").arg(directory).toStdString());
#endif
    co_return QDir(directory).filePath(fileName);
}

QCoro::Task<QByteArray> UpdateService::_download(QString address, QString destination,
                                                 UpdateProgress progress) {
    // A client of its own, gone with this download whatever the outcome.
    auto* network = new QNetworkAccessManager;
    // A QPointer, so the cleanup sees null if the reply has already been destroyed.
    QPointer<QNetworkReply> reply;
    QFile file(destination);
    // Runs on every exit, including a throw and the destruction of a suspended coroutine. It
    // closes the file, cuts the reply's signal connections, aborts any transfer still running and
    // defers deletion of the reply and the client to the event loop.
    const auto cleanup = qScopeGuard([&] {
        file.close();
        if (reply) {
            reply->disconnect();
            reply->abort();
            reply->deleteLater();
        }
        network->deleteLater();
    });

    QNetworkRequest request{QUrl(address)};
    // Redirects are followed only when they do not go from HTTPS to plain HTTP, and for at most
    // five hops.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    // Aborts after 30 s without any bytes moving, not after 30 s in total.
    request.setTransferTimeout(stalledTransferMs);
    reply = network->get(request);

    QCryptographicHash hash(QCryptographicHash::Sha256);
    bool started = false; // the answer's status was 200 and the file is open
    qint64 received = 0;
    qint64 total = 0;
    while (true) {
        co_await DataOrEnd{reply};
        // The status is read once, at the first wakeup that has it; an invalid status on an
        // unfinished reply means the headers are still pending, so the loop waits again.
        if (!started) {
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (!status.isValid()) {
                if (!reply->isFinished())
                    continue;
                // No answer at all.
                if (isSocketFailure(reply->error()))
                    throw UpdateError(text(unreachableText));
                throw std::runtime_error(reply->errorString().toStdString());
            }
            // Any status other than 200 is refused; for example, a 404 gives the message ending
            // "(error 404)".
            if (status.toInt() != 200)
                throw UpdateError(text(notDownloadedText).arg(status.toInt()));
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            // A missing or negative Content-Length gives total 0, meaning the length is unknown:
            // progress then reports a fraction of 0, and the length checks after the loop are
            // skipped.
            total = length.isValid() ? qMax<qint64>(0, length.toLongLong()) : 0;
            // The file is opened only after a 200 answer, so an error page never creates or
            // truncates the archive.
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                throw std::runtime_error(QStringLiteral("Cannot write the update file %1: %2")
                                             .arg(destination, file.errorString())
                                             .toStdString());
            started = true;
        }
        // Drains everything already buffered before awaiting again, because readyRead is not
        // emitted again for data that is still unread.
        while (reply->bytesAvailable() > 0) {
            const QByteArray piece = reply->read(pieceSize);
            if (piece.isEmpty())
                break;
            if (file.write(piece) != piece.size())
                throw std::runtime_error(QStringLiteral("Cannot write the update file %1: %2")
                                             .arg(destination, file.errorString())
                                             .toStdString());
            hash.addData(piece);
            received += piece.size();
            if (progress)
                progress(total < 1 ? 0.0 : double(received) / double(total), received, total);
        }
        // Leaves only when the reply has ended and nothing is left to read, so data that arrived
        // together with the finished signal is still written and hashed.
        if (reply->isFinished() && reply->bytesAvailable() == 0)
            break;
    }
    file.close();

    const QNetworkReply::NetworkError error = reply->error();
    if (error != QNetworkReply::NoError) {
        // The answer had begun: a connection that broke off or stalled before the announced length is
        // an interrupted download; other failures keep their own text.
        if (isSocketFailure(error) && total >= 1 && received < total)
            throw UpdateError(text(interruptedText));
        if (isSocketFailure(error) && received == 0)
            throw UpdateError(text(unreachableText));
        throw std::runtime_error(reply->errorString().toStdString());
    }
    // A reply that ended without an error but short of its Content-Length also counts as
    // interrupted.
    if (total >= 1 && received < total)
        throw UpdateError(text(interruptedText));
    // The 32-byte SHA-256 digest of the written bytes, the size verify requires.
    co_return hash.result();
}

QCoro::Task<> UpdateService::_installWindows(QString archive, UpdatePlatform platform) {
    const QFileInfo executable(platform.executablePath());
    const QString exePath = nativePath(executable.absoluteFilePath());
    const QString installDir = nativePath(executable.absolutePath());
    // The script is placed in the archive's folder under InstallerScript's fixed name, and
    // writeScript replaces any older copy there.
    const QString script = nativePath(QFileInfo(archive).absolutePath() + u'/' +
                                      QLatin1String(InstallerScript::powerShellFileName));
    writeScript(script, InstallerScript::powerShell(nativePath(archive), installDir, exePath),
                QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // "-ExecutionPolicy Bypass" lets the script run whatever execution policy the machine sets,
    // and "-File" runs it.
    platform.startDetached(QStringLiteral("powershell.exe"),
                           {QStringLiteral("-NoProfile"), QStringLiteral("-ExecutionPolicy"),
                            QStringLiteral("Bypass"), QStringLiteral("-WindowStyle"),
                            QStringLiteral("Hidden"), QStringLiteral("-File"), script});
    // Waits at least exitDelay (300 ms by default) after the start, then ends the application with
    // code 0.
    co_await waitAtLeast(platform.exitDelay);
    platform.exit(0);
}

QCoro::Task<> UpdateService::_installLinux(QString archive, UpdatePlatform platform) {
    // Checked before anything is written or started, so a missing unzip leaves the application
    // running and shows the user a message they can act on.
    if (QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty())
        throw UpdateError(text(noUnzipText));
    const QFileInfo executable(platform.executablePath());
    const QString directory = QFileInfo(archive).absolutePath();
    const QString script = directory + u'/' + QLatin1String(InstallerScript::shellFileName);
    // The staging path lies in the same folder as the archive and the script, so outside Windows
    // it is inside the private per-user folder.
    const QString staging = directory + u'/' + QLatin1String(InstallerScript::stagingName);
    writeScript(script,
                InstallerScript::shell(QFileInfo(archive).absoluteFilePath(), executable.absolutePath(),
                                       executable.absoluteFilePath(), platform.processId(), staging),
                QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    platform.startDetached(QStringLiteral("/bin/sh"), {script});
    co_await waitAtLeast(platform.exitDelay);
    platform.exit(0);
}
