/*
 * Hands a file to the desktop's mail composer. share() looks the program up on PATH and prepares
 * an owner-only folder. It then writes the bytes there under a fixed name and runs the program
 * with subject, body and attachment arguments, waiting for it to end within m_limit. Every stage
 * that fails raises ShareError. The folder comes from the constructor or from defaultDirectory(),
 * and the written file is left in place after share() returns.
 */
#include "platform/linux/sharexdgemail.h"

#include <QCoroProcess>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <memory>

// An empty directory argument selects defaultDirectory(). m_limit bounds both the start and the
// run of the composer in share().
XdgEmailShareService::XdgEmailShareService(QString program, QString directory,
                                           std::chrono::milliseconds limit)
    : m_program(std::move(program)),
      m_directory(directory.isEmpty() ? defaultDirectory() : std::move(directory)), m_limit(limit) {}

QString XdgEmailShareService::defaultDirectory() {
    // The runtime location is empty when the system does not define one; then the temporary
    // directory serves as the base.
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty())
        base = QDir::tempPath();
    return base + QStringLiteral("/tarven-hours-share");
}

// Every MIME type gives the same name, so each share writes to the same path as the one before.
QString XdgEmailShareService::attachmentName(const QString& mimeType) {
    Q_UNUSED(mimeType)
    return QStringLiteral("Tarven Hours Backup.tarven");
}

QCoro::Task<> XdgEmailShareService::share(SharedFile file) {
    // A missing program would otherwise only show as a start that never comes.
    const QString program = QStandardPaths::findExecutable(m_program);
    if (program.isEmpty())
        throw ShareError("no mail composer to share the file with (xdg-email not available)");

    // ownerOnly is mode 0600; adding ExeOwner for the folder gives 0700, which a directory needs
    // to be entered.
    constexpr auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // Neither mkpath nor setPermissions is checked on its own; the test on the folder below
    // decides whether both worked.
    QDir().mkpath(m_directory);
    QFile::setPermissions(m_directory, ownerOnly | QFileDevice::ExeOwner);
    const QFileInfo folder(m_directory);
    // Rejects a path that is not a directory, or a folder still readable by group or others (e.g.
    // one whose mode could not be changed).
    if (!folder.isDir() || folder.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther))
        throw ShareError("cannot prepare a private folder for the shared file");

    const QString path = m_directory + QLatin1Char('/') + attachmentName(file.mimeType);
    // Removed first because NewOnly below refuses an existing file; the new file then always gets
    // the 0600 mode instead of keeping an older file's mode.
    QFile::remove(path);
    {
        QFile out(path);
        // Created 0600 before any byte is written, so the bytes are never readable by others.
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnly) ||
            out.write(file.bytes) != file.bytes.size() || !out.flush())
            throw ShareError("cannot write the shared file");
    }

    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
    process->setArguments({QStringLiteral("--utf8"), QStringLiteral("--subject"), file.subject,
                           QStringLiteral("--body"), file.text, QStringLiteral("--attach"), path});
    // All three standard streams go to the null device, so the composer never waits on input or
    // writes into a pipe nobody reads.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    auto coProcess = qCoro(*process);
    // Fails when the program cannot be started within m_limit.
    if (!co_await coProcess.start(QIODevice::ReadOnly, m_limit))
        throw ShareError("no mail composer to share the file with (xdg-email not available)");
    // On timeout the child is killed and given up to 1000 ms to exit before the error is raised.
    if (!co_await coProcess.waitForFinished(m_limit)) {
        process->kill();
        process->waitForFinished(1000);
        throw ShareError("the mail composer did not answer");
    }
    // A crash, or a normal exit with a nonzero code, counts as failure; the exit code is included
    // in the message.
    if (process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0)
        throw ShareError("the mail composer failed (xdg-email exit code " +
                         std::to_string(process->exitCode()) + ")");
}
