/*
 * Registers the link scheme for the current user on Windows, and finds the launch link among the
 * program's arguments.
 */
#include "platform/linkscheme.h"

#ifdef Q_OS_WIN
#include <QDir>
#include <QSettings>

void registerLinkScheme(const QString& executable) {
    QSettings classes(QStringLiteral("HKEY_CURRENT_USER\\Software\\Classes\\") + QLatin1String(linkScheme),
                      QSettings::NativeFormat);
    // Under the per-user classes key, "Default" is the key's default value, and an empty "URL
    // Protocol" value marks the key as a URL scheme.
    classes.setValue(QStringLiteral("Default"), QStringLiteral("URL:Tarven Hours"));
    classes.setValue(QStringLiteral("URL Protocol"), QString());
    // The last %1 is inserted literally, giving e.g. "C:\App\app.exe" --link "%1"; the shell
    // replaces it with the link.
    classes.setValue(QStringLiteral("shell/open/command/Default"),
                     QStringLiteral("\"%1\" %2 \"%3\"")
                         .arg(QDir::toNativeSeparators(executable), QLatin1String(linkArgumentMarker),
                              QStringLiteral("%1")));
}
#else
void registerLinkScheme(const QString&) {}
#endif

// {"app", "--link", "x"} gives "x" unchecked; {"app", "<scheme>:/r"} gives the second argument,
// matched in any letter case; {"app"} gives none.
std::optional<QString> launchLink(const QStringList& arguments) {
    if (arguments.size() >= 3 && arguments.at(1) == QLatin1String(linkArgumentMarker))
        return arguments.at(2);
    // Launchers that pass the link alone (an older registration) still work, for links of the scheme.
    if (arguments.size() >= 2 &&
        arguments.at(1).startsWith(QLatin1String(linkScheme) + u':', Qt::CaseInsensitive))
        return arguments.at(1);
    return std::nullopt;
}
