#include "api/apiclient.h"
#include "app/controllerscope.h"
#include "app/resetlinks.h"
#include "platform/linkscheme.h"
#include "platform/singleinstance.h"

#include <QCoroTask>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLocale>
#include <QLoggingCategory>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(TarvenHoursPlugin)

Q_LOGGING_CATEGORY(lcStartup, "tarven.startup")

namespace {

void bringToFront(QQmlApplicationEngine& engine) {
    if (engine.rootObjects().isEmpty())
        return;
    if (auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst())) {
        window->show();
        window->raise();
        window->requestActivate();
    }
}

} // namespace

int main(int argc, char* argv[]) {
    // Diagnostic lines go to stderr as they are written, so that each starts with its own prefix.
    qSetMessagePattern(QStringLiteral("%{message}"));

    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("tarven-hours"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Tarven Hours"));
    QGuiApplication::setApplicationVersion(QStringLiteral(TARVEN_APP_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("tarven-hours"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/MaterialIcons-Regular.ttf"));

    // A link opened while the application runs reaches the running copy, which keeps the session.
    const QStringList arguments = QGuiApplication::arguments();
    std::optional<QString> launchArgument;
    if (arguments.size() > 1)
        launchArgument = arguments.at(1);
    SingleInstanceLinkSource links(SingleInstanceLinkSource::defaultServerName(), launchArgument);
    if (!links.claim())
        return 0;
    registerLinkScheme(QGuiApplication::applicationFilePath());

    ApiClient& api = ApiClient::instance();
    try {
        QCoro::waitFor(api.loadTokens());
    } catch (const std::exception& e) {
        qCWarning(lcStartup).noquote() << QStringLiteral("Load tokens error: ") + failureText(e);
    }

    AuthController auth(api);
    auth.init();

    ResetLinks::_wirePasswordResetLinks(auth, links);

    ControllerScope scope(api, auth);
    QQmlApplicationEngine engine;
    scope.installInto(engine);
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QObject::connect(&links, &DeepLinkSource::activationRequested, &engine,
                     [&engine] { bringToFront(engine); });
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/TarvenHours/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    return app.exec();
}
