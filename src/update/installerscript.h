#pragma once

#include <QByteArray>
#include <QString>

// The installer scripts that replace the installed files once the application has ended. Both are
// written next to the downloaded archive and started as a detached process.
namespace InstallerScript {

// Script file names, in the archive's directory.
inline constexpr const char* powerShellFileName = "tarven_hours_update.ps1";
inline constexpr const char* shellFileName = "tarven_hours_update.sh";
// Name of the staging directory the archive is unpacked into.
inline constexpr const char* stagingName = "tarven_hours_update_files";

// `text` inside PowerShell single quotes: every single quote written twice.
QString powerShellQuoted(const QString& text);
// `text` inside POSIX shell single quotes: every single quote written as '\''.
QString shellQuoted(const QString& text);

// The Windows installer: 27 lines, UTF-8 without byte-order mark, each ended by LF. Waits (by process
// name, up to 30 s) for the application to end, unpacks the archive into %TEMP%, steps into a single
// top-level folder, copies over the installation directory, deletes the archive and starts the
// executable. Errors are ignored so that the application always starts again.
QByteArray powerShell(const QString& archive, const QString& installDir, const QString& executable);

// The POSIX shell installer for Linux, with the same steps: waits (by process id, up to 30 s) for the
// application to end; unpacks the archive into `staging` with `unzip` only when no entry is absolute
// or climbs out with "..", so nothing lands outside the staging directory; steps into a single
// top-level folder; copies over the installation directory; deletes the archive; starts the
// executable in place of the script.
QByteArray shell(const QString& archive, const QString& installDir, const QString& executable,
                 qint64 processId, const QString& staging);

} // namespace InstallerScript
