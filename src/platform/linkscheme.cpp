#include "platform/linkscheme.h"

#ifdef Q_OS_WIN
#include <QDir>
#include <QSettings>

void registerLinkScheme(const QString& executable) {
    QSettings classes(QStringLiteral("HKEY_CURRENT_USER\\Software\\Classes\\") + QLatin1String(linkScheme),
                      QSettings::NativeFormat);
    classes.setValue(QStringLiteral("Default"), QStringLiteral("URL:Tarven Hours"));
    classes.setValue(QStringLiteral("URL Protocol"), QString());
    classes.setValue(
        QStringLiteral("shell/open/command/Default"),
        QStringLiteral("\"%1\" \"%2\"").arg(QDir::toNativeSeparators(executable), QStringLiteral("%1")));
}
#else
void registerLinkScheme(const QString&) {}
#endif
