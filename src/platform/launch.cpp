/*
 * Opens an address in the default browser only when it is an absolute http or https address with a
 * host. Starts other programs detached with all three streams on the null device, and raises with
 * Qt's error text when a program cannot start.
 */
#include "platform/launch.h"

#include <QDesktopServices>
#include <QProcess>

#include <stdexcept>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

bool launchIsWebAddress(const QUrl& url) {
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

bool launchUrl(const QUrl& url) {
    if (!launchIsWebAddress(url))
        return false;
    return QDesktopServices::openUrl(url);
}

void launchDetached(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
#ifdef Q_OS_WIN
    // No console window of its own, not even for a moment.
    process.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments* args) { args->flags |= CREATE_NO_WINDOW; });
#endif
    if (!process.startDetached()) {
        const QString reason = process.errorString();
        throw std::runtime_error(QStringLiteral("Could not start %1: %2").arg(program, reason).toStdString());
    }
}
