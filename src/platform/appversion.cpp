/*
 * Supplies the build's version text and its short label; text that is not a version number is
 * shown unchanged after "V ".
 */
#include "platform/appversion.h"

#include <QVersionNumber>

QString appVersion() {
    return QStringLiteral(TARVEN_APP_VERSION);
}

QString versionLabel(const QString& version) {
    const QVersionNumber number = QVersionNumber::fromString(version);
    if (number.isNull())
        return QStringLiteral("V ") + version;
    // "1.4.2" gives "V 1.4".
    return QStringLiteral("V %1.%2").arg(number.majorVersion()).arg(number.minorVersion());
}
